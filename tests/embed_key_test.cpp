/*
 * Runs the key-embedding program on good and bad key files and checks its exit status, its
 * messages and the source it writes, then pins the fingerprint of the one key built into this
 * test. One output path serves all the cases, so it is removed before each run. The source made
 * from the first accepted key is kept, and a later accepted key must give the same text.
 */
#include "key_fingerprint.h"
#include "run_program.h"
#include "test_signer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <string>

namespace {

struct KeyCase {
    const char* why;
    std::string key_file;
    // Empty when the key must be accepted.
    std::string complaint;
};

TEST(EmbedPublicKey, AcceptsOnlyA1024BitRsaPublicKey)
{
    const std::string directory = make_temporary_directory();
    const std::string lf_key = read_file(key_path("test_key.pub.pem"));
    std::string crlf_key;
    // Puts a CR before each LF and copies other characters as they are, so the key file itself
    // must have LF ends: a CR already there would be doubled.
    for (const char c : lf_key)
        crlf_key += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Named as the original, so that the two must give the same source.
    write_file(directory + "/test_key.pub.pem", crlf_key);
    write_file(directory + "/garbage.pem", "not a key\n");

    const KeyCase cases[] = {
        {"a public key with LF line ends", key_path("test_key.pub.pem"), ""},
        {"the same key with CR LF line ends", directory + "/test_key.pub.pem", ""},
        {"a file that does not exist", directory + "/missing.pem", "cannot be read"},
        {"a file that holds no key", directory + "/garbage.pem", "holds no PEM public key"},
        {"a private key", key_path("test_key.pem"), "holds no PEM public key"},
        {"a 2048-bit RSA key", key_path("rsa2048.pub.pem"), "has a 2048-bit modulus"},
        {"an EC key", key_path("ec.pub.pem"), "is not an RSA key"},
    };
    const std::string output = directory + "/key.cpp";
    std::string first_generated;
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Without this, an accepted run that wrote nothing would pass on the source left by the
        // run before it.
        unlink(output.c_str());
        const ProgramResult result = run_program(EMBED_PUBLIC_KEY, {c.key_file, output});
        if (c.complaint.empty()) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            const std::string generated = read_file(output);
            // Each line of the key is held with a CR LF end, whatever end it had.
            std::istringstream lines(lf_key);
            for (std::string line; std::getline(lines, line);)
                EXPECT_NE(generated.find("\"" + line + "\\r\\n\""), std::string::npos) << line;
            // The key is named after its file.
            EXPECT_NE(generated.find("{\"test_key.pub\", PUBLIC_KEY_PEM"), std::string::npos);
            // The first accepted case is compared with itself; the comparison tells something from
            // the CR LF case on.
            if (first_generated.empty())
                first_generated = generated;
            EXPECT_EQ(generated, first_generated);
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.err.find(c.key_file + ": " + c.complaint), std::string::npos) << result.err;
        }
    }
    unlink(output.c_str());
    for (const char* name : {"/test_key.pub.pem", "/garbage.pem"})
        unlink((directory + name).c_str());
    rmdir(directory.c_str());
}

// What `openssl pkey -pubin -in tests/keys/test_key.pub.pem -outform DER | sha256sum` prints.
TEST(KeyFingerprint, IsTheSha256OfTheDerSubjectPublicKeyInfo)
{
    // An assertion, as the next line reads the first entry of the table.
    ASSERT_EQ(BUILTIN_KEY_COUNT, 1U);
    EXPECT_EQ(key_fingerprint(BUILTIN_KEYS[0]), "5b2828c00327f769596f35546d36097b2b85aa3a4cfc3990b1011e36b81ec856");
}

}
