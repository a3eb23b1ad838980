// SPDX-License-Identifier: ISC

// The signature check of a build holding three keys, in this order:
// test_key, second_key, e3_key.

#include "key_fingerprint.h"
#include "signature_check.h"
#include "test_signer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vali {

namespace {

// The one text behind the signatures here. Its digest, or a changed payload, is signed with
// different keys, and check() then shows both the answer and the position of the key that gave it.
// The second test pins the order of the built-in keys, on which those positions rest.
const std::string STREAM = "APEL001\r\nHFDTE150826\r\nB1015124712345N00823456EA0123401256\r\n";
const Bytes DIGEST = sha1(STREAM);

SignatureCheck check(const Bytes& signature)
{
    unsigned char digest[DIGEST_SIZE];
    std::copy_n(DIGEST.begin(), sizeof digest, digest);
    unsigned char bytes[SIGNATURE_SIZE] = {};
    // Does not stop on a wrong length, so the copy below is limited to the smaller size.
    EXPECT_EQ(signature.size(), sizeof bytes);
    std::copy_n(signature.begin(), std::min(signature.size(), sizeof bytes), bytes);
    return check_signature(digest, bytes);
}

// Works on its own copy, so DIGEST stays intact for the other cases. The result is 21 bytes long,
// the right digest first.
Bytes followed_by_zero(Bytes bytes)
{
    bytes.push_back(0x00);
    return bytes;
}

TEST(CheckSignatureUnderThreeKeys, TheKeyTheSignatureOpensUnderDecides)
{
    const Bytes other_digest = sha1(STREAM + "B\r\n");
    const struct {
        const char* why;
        Bytes signature;
        SignatureAnswer answer;
        // The position in the list of built-in keys, counted from 0, or -1 when the signature
        // opens under none of them.
        int key;
    } cases[] = {
        {"signed with the first key", sign_payload(DIGEST, key_path("test_key.pem")), SignatureAnswer::valid, 0},
        {"signed with the second key", sign_payload(DIGEST, key_path("second_key.pem")), SignatureAnswer::valid, 1},
        {"signed with the third key, whose exponent is 3", sign_payload(DIGEST, key_path("e3_key.pem")),
            SignatureAnswer::valid, 2},
        {"signed with a key outside the list", sign_payload(DIGEST, key_path("other_key.pem")),
            SignatureAnswer::wrong_key, -1},
        // The reason comes from the key that opened it, not from the first key.
        {"another stream's digest signed with the second key", sign_payload(other_digest, key_path("second_key.pem")),
            SignatureAnswer::other_digest, 1},
        {"the digest and further bytes signed with the third key",
            sign_payload(followed_by_zero(DIGEST), key_path("e3_key.pem")), SignatureAnswer::extra_payload, 2},
        {"128 bytes of FF, above every modulus", Bytes(SIGNATURE_SIZE, 0xFF), SignatureAnswer::wrong_key, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The answer alone would not show which key was used: the first three cases are all valid
        // and differ only in the key.
        const SignatureCheck result = check(c.signature);
        EXPECT_EQ(result.answer, c.answer);
        EXPECT_EQ(result.key, c.key);
    }
}

// The fingerprints are what `openssl pkey -pubin -in KEY.pem -outform DER | sha256sum` prints.
TEST(CheckSignatureUnderThreeKeys, TheKeysAreBuiltInInTheOrderGiven)
{
    const struct {
        const char* name;
        const char* fingerprint;
    } expected[] = {
        {"test_key.pub", "5b2828c00327f769596f35546d36097b2b85aa3a4cfc3990b1011e36b81ec856"},
        {"second_key.pub", "7fdd9c447b938ca0db6ec39c8213f6a2ba33d870e90c65532f07ccf6578a080d"},
        {"e3_key.pub", "01d890a1d01a9369e423fafa2a4eac3a891ed81809b02bbb563d20a969275a32"},
    };
    // Ends the test on a mismatch, because the loop below indexes both arrays with the same
    // counter and would run past the end of a shorter expected list.
    ASSERT_EQ(BUILTIN_KEY_COUNT, std::size(expected));
    for (std::size_t i = 0; i < BUILTIN_KEY_COUNT; ++i) {
        EXPECT_STREQ(BUILTIN_KEYS[i].name, expected[i].name);
        // The name is only a label. The fingerprint ties the position to the key itself, so two
        // keys exchanged under unchanged names would still fail.
        EXPECT_EQ(key_fingerprint(BUILTIN_KEYS[i]), expected[i].fingerprint) << expected[i].name;
    }
}

}

}
