// SPDX-License-Identifier: ISC

#include "key_fingerprint.h"
#include "run_program.h"
#include "test_signer.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace vali {

namespace {

// Runs the key-embedding build tool over good and bad public key files and judges it by its exit
// status, its error text and the C++ source it writes. The tests of the tool work in temporary
// directories of their own, fill them with copied, altered or hand-made keys, and search the
// generated source as text instead of compiling it. The last test stands apart: it calls
// key_fingerprint on the key built into the test program itself.
struct KeyCase {
    const char* why;
    std::vector<std::string> key_files;
    // Empty when the keys must be accepted; else what is said of the last file.
    std::string complaint;
};

// Expects LF line ends: a text that already had CR LF would come out with CR CR LF.
std::string with_crlf(const std::string& text)
{
    std::string changed;
    for (const char c : text)
        changed += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return changed;
}

TEST(EmbedPublicKey, AcceptsOnlyA1024BitRsaPublicKey)
{
    const std::string directory = make_temporary_directory();
    const std::string lf_key = read_file(key_path("test_key.pub.pem"));
    // Named as the original, so that the two must give the same source.
    write_file(directory + "/test_key.pub.pem", with_crlf(lf_key));
    write_file(directory + "/garbage.pem", "not a key\n");
    write_file(directory + "/copy.pem", lf_key);
    std::filesystem::create_directory(directory + "/elsewhere");
    // Another key under a name already in use. The tool compares keys before names, so two
    // differing keys are needed to reach the refusal over the name.
    write_file(directory + "/elsewhere/test_key.pub.pem", read_file(key_path("second_key.pub.pem")));
    write_file(directory + "/gen 1.pem", lf_key);
    const std::string test_key = key_path("test_key.pub.pem");
    const std::string second_key = key_path("second_key.pub.pem");

    // The tool takes files in order and stops at the first it refuses, so each refused list has
    // its bad file last. In the repeat cases the complaint also names the earlier file it clashes
    // with.
    const KeyCase cases[] = {
        {"a public key with LF line ends", {test_key}, ""},
        {"the same key with CR LF line ends", {directory + "/test_key.pub.pem"}, ""},
        {"a file that does not exist", {directory + "/missing.pem"}, "cannot be read"},
        {"a file that holds no key", {directory + "/garbage.pem"}, "holds no PEM public key"},
        {"a private key", {key_path("test_key.pem")}, "holds no PEM public key"},
        {"a 2048-bit RSA key", {key_path("rsa2048.pub.pem")}, "has a 2048-bit modulus"},
        {"an EC key", {key_path("ec.pub.pem")}, "is not an RSA key"},
        {"a file name with a space", {directory + "/gen 1.pem"}, "has a name that is not made of"},
        {"a 2048-bit RSA key after a good one", {test_key, key_path("rsa2048.pub.pem")}, "has a 2048-bit modulus"},
        {"an EC key after two good ones", {test_key, second_key, key_path("ec.pub.pem")}, "is not an RSA key"},
        {"a missing file after a good one", {test_key, directory + "/missing.pem"}, "cannot be read"},
        {"the same key in two files", {test_key, second_key, directory + "/copy.pem"},
            "holds the same key as " + test_key},
        {"the same key with other line ends", {directory + "/test_key.pub.pem", test_key},
            "holds the same key as " + directory + "/test_key.pub.pem"},
        {"the same file twice", {second_key, second_key}, "holds the same key as " + second_key},
        {"two keys whose files have one name", {test_key, directory + "/elsewhere/test_key.pub.pem"},
            "gives the key the same name, test_key.pub, as " + test_key},
    };
    const std::string output = directory + "/key.cpp";
    std::string first_generated;
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.why);
        // An accepted case leaves its source here, and the check that a refused list writes
        // nothing would then find it.
        unlink(output.c_str());
        std::vector<std::string> arguments{output};
        arguments.insert(arguments.end(), c.key_files.begin(), c.key_files.end());
        const ProgramResult result = run_program(EMBED_PUBLIC_KEY, arguments);
        if (c.complaint.empty()) {
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.err, "");
            const std::string generated = read_file(output);
            // Each line of the key is held with a CR LF end, whatever end it had.
            std::istringstream lines(lf_key);
            // getline drops the LF. The doubled backslashes look for the escapes as spelled in the
            // source, not for real CR and LF bytes.
            for (std::string line; std::getline(lines, line);)
                EXPECT_NE(generated.find("\"" + line + "\\r\\n\""), std::string::npos) << line;
            // The key is named after its file.
            EXPECT_NE(generated.find("{\"test_key.pub\", KEY_1_PEM"), std::string::npos);
            // The first accepted case sets the text that later ones must equal; this works because
            // their files share one name, which goes into the source.
            if (first_generated.empty())
                first_generated = generated;
            EXPECT_EQ(generated, first_generated);
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.err.find(c.key_files.back() + ": " + c.complaint), std::string::npos) << result.err;
            // The source is written only once every key has passed, so even good keys ahead of the
            // bad one leave no file.
            EXPECT_NE(access(output.c_str(), F_OK), 0) << "a refused list left a source behind";
        }
    }
    std::filesystem::remove_all(directory);
}

// The positions in `source` of the built-in key entries named `names`.
std::vector<std::size_t> entry_positions(const std::string& source, const std::vector<std::string>& names)
{
    std::vector<std::size_t> positions;
    positions.reserve(names.size());
    // The closing quote makes the match exact: the search for gen1 does not stop at gen10. A name
    // that is not found gives npos.
    for (const std::string& name : names)
        positions.push_back(source.find("{\"" + name + "\", KEY_"));
    return positions;
}

TEST(EmbedPublicKey, WritesEveryKeyInTheOrderGivenAndNoPath)
{
    const std::string first = make_temporary_directory();
    const std::string second = make_temporary_directory();
    // Not in alphabetical order, so a tool that sorted its keys would fail: e3_key would come
    // before second_key.
    const char* const files[] = {"second_key.pub.pem", "e3_key.pub.pem", "test_key.pub.pem"};
    std::vector<std::string> first_arguments{first + "/keys.cpp"};
    std::vector<std::string> second_arguments{second + "/keys.cpp"};
    for (const char* file : files) {
        first_arguments.push_back(key_path(file));
        write_file(second + "/" + file, read_file(key_path(file)));
        second_arguments.push_back(second + "/" + file);
    }
    const ProgramResult result = run_program(EMBED_PUBLIC_KEY, first_arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string generated = read_file(first + "/keys.cpp");

    const std::vector<std::size_t> positions
        = entry_positions(generated, {"second_key.pub", "e3_key.pub", "test_key.pub"});
    EXPECT_NE(positions[0], std::string::npos);
    EXPECT_LT(positions[0], positions[1]);
    EXPECT_LT(positions[1], positions[2]);
    for (const char* file : files) {
        std::istringstream lines(read_file(key_path(file)));
        for (std::string line; std::getline(lines, line);)
            EXPECT_NE(generated.find("\"" + line + "\\r\\n\""), std::string::npos) << file << ": " << line;
    }
    // The same keys from another folder give the same source, byte for byte.
    ASSERT_EQ(run_program(EMBED_PUBLIC_KEY, second_arguments).status, 0);
    EXPECT_EQ(read_file(second + "/keys.cpp"), generated);
    EXPECT_EQ(generated.find(TEST_KEY_DIR), std::string::npos);
    std::filesystem::remove_all(first);
    std::filesystem::remove_all(second);
}

// The DER SubjectPublicKeyInfo of an RSA key with a 128-byte modulus and
// exponent 65537, up to the modulus.
const Bytes RSA_1024_SPKI_PREFIX{0x30, 0x81, 0x9F, 0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01,
    0x01, 0x01, 0x05, 0x00, 0x03, 0x81, 0x8D, 0x00, 0x30, 0x81, 0x89, 0x02, 0x81, 0x81, 0x00};
const Bytes RSA_SPKI_EXPONENT_65537{0x02, 0x03, 0x01, 0x00, 0x01};

// A PEM public key with this modulus, written out by hand. The build step
// reads public keys only, so any odd 1024-bit number serves as a modulus.
std::string public_key_pem(const Bytes& modulus)
{
    Bytes der = RSA_1024_SPKI_PREFIX;
    // The prefix holds lengths fixed for a 128-byte modulus; another size would make malformed
    // DER.
    der.insert(der.end(), modulus.begin(), modulus.end());
    der.insert(der.end(), RSA_SPKI_EXPONENT_65537.begin(), RSA_SPKI_EXPONENT_65537.end());
    // 29 + 128 + 5 = 162 bytes of DER make 4 * 54 = 216 characters. The extra one is for the zero
    // byte EVP_EncodeBlock writes at the end; it returns the length without it, so the resize cuts
    // it off.
    std::string base64(4 * ((der.size() + 2) / 3) + 1, '\0');
    base64.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), der.data(), static_cast<int>(der.size()))));
    std::string pem = "-----BEGIN PUBLIC KEY-----\n";
    for (std::size_t start = 0; start < base64.size(); start += 64)
        pem += base64.substr(start, 64) + "\n";
    return pem + "-----END PUBLIC KEY-----\n";
}

TEST(EmbedPublicKey, TakesAtMostSixteenKeys)
{
    const std::string directory = make_temporary_directory();
    const Bytes modulus = rsa_modulus(key_path("test_key.pub.pem"));
    std::vector<std::string> arguments{directory + "/keys.cpp"};
    std::vector<std::string> names;
    for (unsigned char i = 1; i <= 17; ++i) {
        Bytes changed = modulus;
        // A byte in the middle leaves the top and lowest bits alone, so the number stays odd and
        // 1024 bits long. Starting i at 1 and changing a fresh copy of the modulus each time gives
        // 17 different keys, none refused as a repeat.
        changed[64] ^= i;
        names.push_back("gen" + std::to_string(i));
        arguments.push_back(directory + "/" + names.back() + ".pem");
        write_file(arguments.back(), public_key_pem(changed));
    }

    // The count is checked before any key is read, so the complaint is about the number of files,
    // not about one of them.
    const ProgramResult refused = run_program(EMBED_PUBLIC_KEY, arguments);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("17 key files given; at most 16"), std::string::npos) << refused.err;

    arguments.pop_back();
    names.pop_back();
    const ProgramResult accepted = run_program(EMBED_PUBLIC_KEY, arguments);
    ASSERT_EQ(accepted.status, 0) << accepted.err;
    const std::vector<std::size_t> positions = entry_positions(read_file(directory + "/keys.cpp"), names);
    EXPECT_NE(positions[0], std::string::npos);
    // The order is that of the arguments, not of the text: gen10 must follow gen9, though it would
    // sort before gen2.
    for (std::size_t i = 1; i < positions.size(); ++i)
        EXPECT_LT(positions[i - 1], positions[i]) << names[i];
    std::filesystem::remove_all(directory);
}

// What `openssl pkey -pubin -in tests/support/keys/test_key.pub.pem -outform DER | sha256sum` prints.
TEST(KeyFingerprint, IsTheSha256OfTheDerSubjectPublicKeyInfo)
{
    // The expected digest belongs to a single key, and a failed ASSERT leaves the test before the
    // index is used.
    ASSERT_EQ(BUILTIN_KEY_COUNT, 1U);
    EXPECT_EQ(key_fingerprint(BUILTIN_KEYS[0]), "5b2828c00327f769596f35546d36097b2b85aa3a4cfc3990b1011e36b81ec856");
}

}

}
