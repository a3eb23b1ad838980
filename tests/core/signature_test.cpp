// SPDX-License-Identifier: ISC

#include "signature_check.h"
#include "test_signer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace vali {

namespace {

// The text whose SHA-1 digest the cases below start from. Each case builds its own signature, out
// of that digest, an altered payload, a hand-made block or plain bytes, and the test passes it to
// check() with this same text. Since the text stays fixed, a different answer can come only from
// the signature.
const std::string STREAM = "APEL001\r\nHFDTE150826\r\nB1015124712345N00823456EA0123401256\r\n";

SignatureCheck check(const std::string& stream, const Bytes& signature)
{
    unsigned char digest[DIGEST_SIZE];
    const Bytes computed = sha1(stream);
    std::copy_n(computed.begin(), sizeof digest, digest);
    unsigned char bytes[SIGNATURE_SIZE] = {};
    // A wrong length is reported here but does not end the helper. The copy below therefore takes
    // the smaller of the two sizes, so it neither reads past a short signature nor writes past the
    // array. A short one keeps zero bytes at its end.
    EXPECT_EQ(signature.size(), sizeof bytes);
    std::copy_n(signature.begin(), std::min(signature.size(), sizeof bytes), bytes);
    return check_signature(digest, bytes);
}

Bytes concat(Bytes front, const Bytes& back)
{
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

// A type-1 block is 00 01, padding bytes of FF, 00, then the payload.
Bytes type1_block(std::size_t padding_length, const Bytes& payload)
{
    // With 105 padding bytes and a 20-byte digest the block has 2 + 105 + 1 + 20 = 128 bytes, the
    // size of a signature. A payload of another length needs the padding changed by as much.
    Bytes block{0x00, 0x01};
    block.insert(block.end(), padding_length, 0xFF);
    block.push_back(0x00);
    return concat(block, payload);
}

// Has to stay below STREAM: constants at this level are initialised in the order they are written.
const Bytes DIGEST = sha1(STREAM);
// DER of the SHA-1 AlgorithmIdentifier that a DigestInfo puts before the digest.
const Bytes SHA1_DIGEST_INFO_PREFIX{
    0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};

struct SchemeCase {
    const char* why;
    // Called when the test reaches the case, so the signing happens under the trace that names the
    // case and not while the program starts.
    std::function<Bytes()> signature;
    SignatureAnswer answer;
};

const SchemeCase SCHEME_CASES[] = {
    {"the bare digest signed with the built-in key's private half",
        [] { return sign_payload(DIGEST, key_path("test_key.pem")); }, SignatureAnswer::valid},
    {"the same block made by the raw private-key operation",
        [] { return sign_raw_block(type1_block(105, DIGEST), key_path("test_key.pem")); }, SignatureAnswer::valid},
    {"the digest wrapped in a DigestInfo",
        [] { return sign_payload(concat(SHA1_DIGEST_INFO_PREFIX, DIGEST), key_path("test_key.pem")); },
        SignatureAnswer::digestinfo},
    {"another key", [] { return sign_payload(DIGEST, key_path("other_key.pem")); }, SignatureAnswer::wrong_key},
    {"the digest of another stream", [] { return sign_payload(sha1(STREAM + "B\r\n"), key_path("test_key.pem")); },
        SignatureAnswer::other_digest},
    {"the digest followed by further bytes",
        [] {
            return sign_payload(concat(DIGEST, Bytes{0x00, 0x41}), key_path("test_key.pem"));
        },
        SignatureAnswer::extra_payload},
    {"all but the last digest byte",
        [] { return sign_payload(Bytes(DIGEST.begin(), DIGEST.end() - 1), key_path("test_key.pem")); },
        SignatureAnswer::bad_payload},
    {"an empty payload", [] { return sign_payload(Bytes{}, key_path("test_key.pem")); }, SignatureAnswer::bad_payload},
    {"a genuine signature with one bit flipped",
        [] {
            Bytes signature = sign_payload(DIGEST, key_path("test_key.pem"));
            // The length stays right, but the changed number no longer opens to a well-formed
            // block, so the answer is wrong_key and not one about the payload.
            signature[64] ^= 0x01;
            return signature;
        },
        SignatureAnswer::wrong_key},
    {"block type 2 around the digest",
        [] {
            Bytes block = type1_block(105, DIGEST);
            block[1] = 0x02;
            return sign_raw_block(block, key_path("test_key.pem"));
        },
        SignatureAnswer::wrong_key},
    {"a padding byte other than FF",
        [] {
            Bytes block = type1_block(105, DIGEST);
            // Index 40 lies inside the padding, which runs from 2 to 106, so the length and the 00
            // separator stay as they were.
            block[40] = 0xFE;
            return sign_raw_block(block, key_path("test_key.pem"));
        },
        SignatureAnswer::wrong_key},
    {"only seven padding bytes",
        [] {
            // The 98 zero bytes make up for the short padding: 2 + 7 + 1 + 20 + 98 = 128.
            Bytes payload(118 - DIGEST.size(), 0x00);
            return sign_raw_block(type1_block(7, concat(DIGEST, payload)), key_path("test_key.pem"));
        },
        SignatureAnswer::wrong_key},
    {"no zero byte after the padding",
        [] {
            // After 00 01 come 126 bytes of FF, so no separator marks where a payload would start.
            Bytes block(SIGNATURE_SIZE, 0xFF);
            block[0] = 0x00;
            block[1] = 0x01;
            return sign_raw_block(block, key_path("test_key.pem"));
        },
        SignatureAnswer::wrong_key},
    {"the modulus itself, not below the modulus", [] { return rsa_modulus(key_path("test_key.pub.pem")); },
        SignatureAnswer::wrong_key},
    {"128 bytes of FF, above the modulus", [] { return Bytes(SIGNATURE_SIZE, 0xFF); }, SignatureAnswer::wrong_key},
    {"the digest with its last byte changed",
        [] {
            Bytes changed = DIGEST;
            // The payload keeps its 20 bytes, which makes it a digest of something else and not a
            // bad payload.
            changed.back() ^= 0x01;
            return sign_payload(changed, key_path("test_key.pem"));
        },
        SignatureAnswer::other_digest},
    {"a DigestInfo followed by a byte is no DigestInfo",
        [] {
            // The prefix and the digest are 15 + 20 = 35 bytes. The 36th takes away the exact form
            // that gives the answer digestinfo.
            return sign_payload(concat(concat(SHA1_DIGEST_INFO_PREFIX, DIGEST), Bytes{0x00}), key_path("test_key.pem"));
        },
        SignatureAnswer::bad_payload},
    {"128 zero bytes", [] { return Bytes(SIGNATURE_SIZE, 0x00); }, SignatureAnswer::wrong_key},
};

TEST(CheckSignature, AcceptsOnlyTheBareDigestUnderTheBuiltInKey)
{
    for (const SchemeCase& c : SCHEME_CASES) {
        SCOPED_TRACE(c.why);
        const SignatureCheck result = check(STREAM, c.signature());
        EXPECT_EQ(result.answer, c.answer);
        // The key is named whenever the signature opened under it.
        EXPECT_EQ(result.key, c.answer == SignatureAnswer::wrong_key ? -1 : 0);
    }
}

}

}
