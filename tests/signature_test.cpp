/*
 * Checks verify_signature against a table of signatures for one fixed stream, of which just the
 * bare 20-byte SHA-1 digest in a type-1 block under test_key.pem may pass. Each table row holds a
 * function that makes its signature when called, so signing happens while the test runs and not
 * during static initialisation. The test hands the result to a helper, which hashes the stream
 * straight into a fresh ValidationState, fills in the signature fields and returns the verdict.
 */
#include "signature_check.h"
#include "test_signer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

// The digest covers these bytes exactly, the CR LF pairs included. DIGEST and verifies() both take
// the whole string, so they stay in step when it changes.
const std::string STREAM = "APEL001\r\nHFDTE150826\r\nB1015124712345N00823456EA0123401256\r\n";

bool verifies(const std::string& stream, const Bytes& signature)
{
    ValidationState state;
    start_validation(state);
    EXPECT_EQ(EVP_DigestUpdate(state.digest_context.get(), stream.data(), stream.size()), 1);
    // EXPECT_EQ records a wrong size but carries on, so the copy below takes the smaller of the
    // two sizes to stay inside state.signature.
    EXPECT_EQ(signature.size(), sizeof state.signature);
    std::copy_n(signature.begin(), std::min(signature.size(), sizeof state.signature), state.signature);
    state.signature_length = SIGNATURE_SIZE;
    return verify_signature(state);
}

Bytes concat(Bytes front, const Bytes& back)
{
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

// A type-1 block is 00 01, padding bytes of FF, 00, then the payload.
Bytes type1_block(std::size_t padding_length, const Bytes& payload)
{
    // The block must fill SIGNATURE_SIZE: 105 padding bytes and the 20-byte digest give 2 + 105 +
    // 1 + 20 = 128. Padding and payload therefore have to add up to 125.
    Bytes block{0x00, 0x01};
    block.insert(block.end(), padding_length, 0xFF);
    block.push_back(0x00);
    return concat(block, payload);
}

// Must stay below STREAM: objects in one file are initialised in the order of their definitions.
const Bytes DIGEST = sha1(STREAM);
// DER of the SHA-1 AlgorithmIdentifier that a DigestInfo puts before the digest.
const Bytes SHA1_DIGEST_INFO_PREFIX{
    0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};

struct SchemeCase {
    const char* why;
    std::function<Bytes()> signature;
    bool valid;
};

// The second row builds the first row's block by hand and must pass too, which shows that the
// later sign_raw_block rows fail for their altered bytes and not for the way they are signed.
const SchemeCase SCHEME_CASES[] = {
    {"the bare digest signed with the built-in key's private half",
        [] { return sign_payload(DIGEST, key_path("test_key.pem")); }, true},
    {"the same block made by the raw private-key operation",
        [] { return sign_raw_block(type1_block(105, DIGEST), key_path("test_key.pem")); }, true},
    {"the digest wrapped in a DigestInfo",
        [] { return sign_payload(concat(SHA1_DIGEST_INFO_PREFIX, DIGEST), key_path("test_key.pem")); }, false},
    {"another key", [] { return sign_payload(DIGEST, key_path("other_key.pem")); }, false},
    {"the digest of another stream", [] { return sign_payload(sha1(STREAM + "B\r\n"), key_path("test_key.pem")); },
        false},
    {"the digest followed by further bytes",
        [] {
            // The payload starts with the right 20 bytes but is 22 long, so comparing a prefix is
            // not enough to reject it.
            return sign_payload(concat(DIGEST, Bytes{0x00, 0x41}), key_path("test_key.pem"));
        },
        false},
    {"all but the last digest byte",
        [] { return sign_payload(Bytes(DIGEST.begin(), DIGEST.end() - 1), key_path("test_key.pem")); }, false},
    {"an empty payload", [] { return sign_payload(Bytes{}, key_path("test_key.pem")); }, false},
    {"a genuine signature with one bit flipped",
        [] {
            Bytes signature = sign_payload(DIGEST, key_path("test_key.pem"));
            signature[64] ^= 0x01;
            return signature;
        },
        false},
    {"block type 2 around the digest",
        [] {
            Bytes block = type1_block(105, DIGEST);
            block[1] = 0x02;
            return sign_raw_block(block, key_path("test_key.pem"));
        },
        false},
    {"a padding byte other than FF",
        [] {
            Bytes block = type1_block(105, DIGEST);
            // Index 40 lies within the padding, which fills indexes 2 to 106.
            block[40] = 0xFE;
            return sign_raw_block(block, key_path("test_key.pem"));
        },
        false},
    {"only seven padding bytes",
        [] {
            // 98 zero bytes after the digest make up for the short padding: 2 + 7 + 1 + 118 = 128.
            // PKCS #1 asks for at least eight padding bytes.
            Bytes payload(118 - DIGEST.size(), 0x00);
            return sign_raw_block(type1_block(7, concat(DIGEST, payload)), key_path("test_key.pem"));
        },
        false},
    {"no zero byte after the padding",
        [] {
            // FF runs to the last byte, so nothing marks where a payload would start.
            Bytes block(SIGNATURE_SIZE, 0xFF);
            block[0] = 0x00;
            block[1] = 0x01;
            return sign_raw_block(block, key_path("test_key.pem"));
        },
        false},
    {"the modulus itself, not below the modulus", [] { return rsa_modulus(key_path("test_key.pub.pem")); }, false},
    {"128 bytes of FF, above the modulus", [] { return Bytes(SIGNATURE_SIZE, 0xFF); }, false},
    {"128 zero bytes", [] { return Bytes(SIGNATURE_SIZE, 0x00); }, false},
};

TEST(VerifySignature, AcceptsOnlyTheBareDigestUnderTheBuiltInKey)
{
    for (const SchemeCase& c : SCHEME_CASES) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(verifies(STREAM, c.signature()), c.valid);
    }
}

}
