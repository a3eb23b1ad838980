// SPDX-License-Identifier: ISC

#include "run_program.h"
#include "test_signer.h"
#include "vali-pelmora.h"

#include <gtest/gtest.h>

#include <string>

namespace vali {

namespace {

// The fingerprint expected here is computed by the openssl and sha256sum tools, so the library is
// not measured against itself.
TEST(Keys, NamesTheBuiltInKeyAndItsFingerprint)
{
    ASSERT_EQ(vali_key_count(), 1);
    char name[64];
    // The length returned leaves out the zero byte: "test_key.pub" is 12 bytes.
    EXPECT_EQ(vali_key_name(0, name, sizeof name), 12);
    EXPECT_STREQ(name, "test_key.pub");

    // The key's path reaches the script as $0, so the shell does not split it or read it as script
    // text.
    const ProgramResult openssl = run_program(
        "/bin/sh", {"-c", "openssl pkey -pubin -in \"$0\" -outform DER | sha256sum", key_path("test_key.pub.pem")});
    ASSERT_EQ(openssl.status, 0);
    char fingerprint[VALI_FINGERPRINT_SIZE];
    EXPECT_EQ(vali_key_fingerprint(0, fingerprint, sizeof fingerprint), VALI_FINGERPRINT_SIZE - 1);
    // sha256sum prints 64 hex digits and then a file name, which substr drops.
    EXPECT_EQ(fingerprint, openssl.out.substr(0, 64));
}

// The test key is a real key as far as the library can tell: nothing says demonstration.
TEST(Keys, TellATestKeyFromTheDemonstrationKey)
{
    EXPECT_EQ(vali_key_is_demonstration(0), 0);
    EXPECT_EQ(vali_demonstration_build(), 0);
    for (const int index : {-1, 1, 16})
        EXPECT_EQ(vali_key_is_demonstration(index), VALI_ERROR_OUT_OF_RANGE);
}

TEST(Keys, RefuseAnIndexPastTheKeys)
{
    // This text shows that a refused call leaves the buffer as it was.
    char buffer[VALI_FINGERPRINT_SIZE] = "unchanged";
    for (const int index : {-1, 1, 16}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(vali_key_name(index, buffer, sizeof buffer), VALI_ERROR_OUT_OF_RANGE);
        EXPECT_EQ(vali_key_fingerprint(index, buffer, sizeof buffer), VALI_ERROR_OUT_OF_RANGE);
    }
    EXPECT_STREQ(buffer, "unchanged");
    EXPECT_EQ(vali_key_fingerprint(0, nullptr, 10), VALI_ERROR_NULL_ARGUMENT);
    // 64 bytes hold the digits but not their zero byte, so the buffer becomes empty while the
    // length needed is still returned.
    EXPECT_EQ(vali_key_fingerprint(0, buffer, 64), VALI_FINGERPRINT_SIZE - 1);
    EXPECT_STREQ(buffer, "");
}

}

}
