// SPDX-License-Identifier: ISC

#pragma once

#include "header_facts.h"

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vali {

constexpr int SIGNATURE_SIZE = 128;
constexpr int DIGEST_SIZE = 20;
constexpr int LINE_BUFFER_SIZE = 1024;
constexpr char OWN_L_PREFIX[] = "LPEL";
constexpr std::size_t OWN_L_PREFIX_LENGTH = sizeof(OWN_L_PREFIX) - 1;
// The three characters after the A of an A record.
constexpr std::size_t MAKER_CODE_LENGTH = 3;
constexpr char OWN_MAKER_CODE[] = "PEL";
static_assert(sizeof OWN_MAKER_CODE == MAKER_CODE_LENGTH + 1);

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

struct ValidationState {
    DigestContext digest_context{nullptr, &EVP_MD_CTX_free};
    unsigned char signature[SIGNATURE_SIZE];
    int signature_length = 0;
    // G records seen, whether or not they held digits.
    std::uint64_t g_records = 0;
    // The maker code of the first line when it is an A record; empty otherwise.
    char maker[MAKER_CODE_LENGTH + 1] = {};
    // Read from the first block, before the scan takes its lines.
    HeaderFacts facts;
};

// Starts the SHA-1 digest and empties the signature; false when libcrypto cannot.
bool start_validation(ValidationState& state);

// Finishes the digest of the signed content; false when libcrypto cannot.
bool finish_digest(ValidationState& state, unsigned char (&digest)[DIGEST_SIZE]);

}
