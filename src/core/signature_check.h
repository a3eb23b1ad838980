// SPDX-License-Identifier: ISC

#pragma once

#include "validation_state.h"

#include <cstddef>

namespace vali {

enum class SignatureAnswer {
    // The payload is exactly the digest.
    valid,
    // No built-in key opens the signature as a well-formed type-1 block.
    wrong_key,
    // The payload is a DER DigestInfo: the digest wrapped in an algorithm identifier.
    digestinfo,
    // The payload is the digest followed by further bytes.
    extra_payload,
    // The payload is neither 20 bytes nor one of the shapes above.
    bad_payload,
    // The payload is 20 bytes, but not the digest.
    other_digest,
    // No built-in key could be read.
    key_error,
};

struct SignatureCheck {
    SignatureAnswer answer = SignatureAnswer::wrong_key;
    // The built-in key the signature opened under; -1 when none.
    int key = -1;
    unsigned char payload[SIGNATURE_SIZE];
    std::size_t payload_length = 0;
};

// Opens `signature` under the built-in keys in turn and compares what the
// first one that opens it yields with `digest`.
SignatureCheck check_signature(
    const unsigned char (&digest)[DIGEST_SIZE], const unsigned char (&signature)[SIGNATURE_SIZE]);

}
