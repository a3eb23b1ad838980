// SPDX-License-Identifier: ISC

#include "deadline.h"
#include "run_program.h"
#include "sample_log.h"
#include "test_signer.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vali {

namespace {

using namespace std::string_literals;

// These are compared with all of standard output, line end included. The usage text and the
// missing file message are expected there as well, since expect_outcome wants standard error to be
// empty.
const std::string USAGE = "Usage: vali-pelmora <filename>\n";
const std::string NO_FILE = "File does not exist.\n";
const std::string FAILED = "check FAILED\n";
const std::string VALID = "VALID\n";

// Gives each test a temporary directory of its own. googletest builds a new fixture for every
// test, so tests may use the same file names without meeting each other's files.
class Validator : public testing::Test {
protected:
    void SetUp() override { directory = make_temporary_directory(); }
    void TearDown() override { std::filesystem::remove_all(directory); }

    // Returns the full path, so that a call can stand inside a table of cases where the path is
    // wanted.
    std::string file(const std::string& name, const std::string& bytes)
    {
        const std::string path = directory + "/" + name;
        write_file(path, bytes);
        return path;
    }

    std::string directory;
};

// Drops every CR, wherever it stands, which turns CR LF line ends into LF.
std::string lf_line_ends(const std::string& text)
{
    std::string changed;
    for (const char c : text)
        if (c != '\r')
            changed += c;
    return changed;
}

// The three checks are EXPECTs, so one failing case reports all that differs and the rest of its
// table still runs.
void expect_outcome(const ProgramResult& result, const std::string& out, int status)
{
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, status);
}

TEST_F(Validator, CommandLine)
{
    const std::string valid = file("valid.igc", signed_log(SAMPLE_STREAM));
    const std::string data = TEST_DATA_DIR;
    struct Case {
        const char* why;
        std::vector<std::string> arguments;
        const std::string& out;
        int status;
    };
    // The files are written while this table is built, before the first program runs. The changed
    // log swaps seven bytes for seven, so a single digit differs and no offset moves. The binary
    // junk is a literal with the s suffix because it holds zero bytes, at the first of which a
    // plain C string would end.
    const Case cases[] = {
        {"no argument", {}, USAGE, 1},
        {"two arguments, the first a valid log", {valid, valid}, USAGE, 1},
        {"three arguments", {valid, "x", "y"}, USAGE, 1},
        {"a path that does not exist", {directory + "/missing.igc"}, NO_FILE, 1},
        {"an empty path", {""}, NO_FILE, 1},
        {"a dash is a file name, not standard input", {"-"}, NO_FILE, 1},
        {"an empty file", {file("empty.igc", "")}, FAILED, 1},
        {"a valid log", {valid}, VALID, 0},
        {"the valid log with LF line ends", {file("lf.igc", lf_line_ends(read_file(valid)))}, VALID, 0},
        {"the log without its G records", {file("unsigned.igc", SAMPLE_STREAM)}, FAILED, 1},
        {"the log with a fix changed",
            {file("changed.igc", std::string(read_file(valid)).replace(SAMPLE_STREAM.find("0823470"), 7, "0823471"))},
            FAILED, 1},
        {"binary junk",
            {file("junk.igc",
                "\x7F"
                "ELF\x02\x01\x01\0\0G\xFF\r\n\x80"s)},
            FAILED, 1},
        {"a log signed by the openssl tool", {data + "/openssl_signed.igc"}, VALID, 0},
        {"the same signature on a log with one digit changed", {data + "/openssl_forgery.igc"}, FAILED, 1},
        {"a DigestInfo signature made by openssl dgst -sign", {data + "/openssl_digestinfo.igc"}, FAILED, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        expect_outcome(run_program(VALIDATOR_WITH_TEST_KEY, c.arguments), c.out, c.status);
    }
}

// Reserves the whole length first, so that 100 000 appends do not make the string grow again and
// again.
std::string repeated(const std::string& line, std::size_t count)
{
    std::string text;
    text.reserve(line.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        text += line;
    return text;
}

#ifdef _WIN32
const std::string NULL_DEVICE = "NUL";
#else
// Opens like a file but gives no bytes, so the verdict expected is that of an empty log, not that
// of a missing file.
const std::string NULL_DEVICE = "/dev/null";
#endif

TEST_F(Validator, HostileFiles)
{
    // The fixed seed gives the same 64 KiB on every run, so a failure can be repeated.
    std::mt19937 random(5);
    std::string junk(1 << 16, '\0');
    for (char& byte : junk)
        byte = static_cast<char>(random());
    const std::string valid = signed_log(SAMPLE_STREAM);
    struct Case {
        const char* why;
        std::string path;
        const std::string& out;
        int status;
    };
    // Two verdicts are told apart here: a path that opens as a file but holds no valid log FAILED,
    // while a directory counts as no file. The lone G lines after a signature add no signature
    // text, so that log stays VALID.
    const Case cases[] = {
        {"64 KiB of random bytes", file("junk.igc", junk), FAILED, 1},
        {"a 10 MiB line without a line end", file("long.igc", "B" + std::string(10 << 20, '7')), FAILED, 1},
        {"a 10 MiB line after the signature", file("long-after.igc", valid + std::string(10 << 20, '7')), FAILED, 1},
        {"nothing but G lines", file("g-only.igc", repeated("G" + std::string(64, 'A') + "\r\n", 2000)), FAILED, 1},
        {"100 000 lone G lines", file("lone-g.igc", repeated("G\r\n", 100000)), FAILED, 1},
        {"100 000 lone G lines after a signature", file("lone-g-after.igc", valid + repeated("G\n", 100000)), VALID, 0},
        // Linux opens a directory and Windows does not: the verdict is the same on both.
        {"a directory", directory, NO_FILE, 1},
        {"the null device", NULL_DEVICE, FAILED, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        expect_outcome(run_program(VALIDATOR_WITH_TEST_KEY, {c.path}), c.out, c.status);
    }
}

// A FIFO, a disk's free space and peak memory, a full device: Linux only.
#ifndef _WIN32

TEST_F(Validator, ReadsALogFromAFifo)
{
    // Opening or reading a FIFO can block for as long as the other end does nothing, so the test
    // runs under a time limit.
    const Deadline deadline(THREAD_TEST_SECONDS);
    const std::string fifo = directory + "/log.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Built before the thread starts and kept until after the join, because the thread reads it by
    // reference.
    const std::string log = signed_log(SAMPLE_STREAM);
    std::thread writer([&] {
        // Opening blocks until the validator opens the other end.
        const int fd = open(fifo.c_str(), O_WRONLY);
        // An ASSERT that fails in here leaves only the lambda, so the thread still ends and can be
        // joined.
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, log.data(), log.size()), static_cast<ssize_t>(log.size()));
        // Closing the last writing end is what gives the validator its end of file. Without it the
        // read would wait for more.
        close(fd);
    });
    const ProgramResult result
        = run_program(VALIDATOR_WITH_TEST_KEY, {fifo}, {}, std::chrono::seconds{PROGRAM_IN_THREAD_TEST_SECONDS});
    // The join comes before anything that may leave the test, since destroying a thread that is
    // still joinable ends the process.
    writer.join();
    expect_outcome(result, VALID, 0);
}

// Writes to `path` a signed log of `mebibytes` MiB of fixes, each MiB with a
// foreign L record; when `changed_at` is set, the byte there is changed after signing.
void write_large_log(const std::string& path, std::size_t mebibytes, std::size_t changed_at = 0)
{
    std::string chunk;
    std::string chunk_stream;
    // A fix is 39 bytes and the L record 21, so stopping within 64 bytes of 1 MiB leaves room for
    // one more fix and the record. The loop makes 26885 fixes, 1048515 bytes; with the L record
    // the chunk is 1048536 bytes, 40 short of 1 MiB.
    for (int i = 0; chunk.size() + 64 < (1 << 20); ++i) {
        // The time field starts at 100000 so that it has six digits in every fix and all fixes are
        // equally long.
        const std::string fix = "B10" + std::to_string(100000 + i % 90000) + "4712345N00823456EA0123401256\r\n";
        chunk += fix;
        chunk_stream += fix;
    }
    // Added to the file's chunk but not to chunk_stream, because this foreign record is not part
    // of what is signed.
    chunk += "LXYZNOTE:NOT SIGNED\r\n";
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> digest(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The hash is built up block by block, so a log of 1 GiB is never held in memory here. The
    // ASSERTs need a function that returns void, and they leave only this function, not the test
    // that called it.
    ASSERT_EQ(EVP_DigestInit_ex(digest.get(), EVP_sha1(), nullptr), 1);
    std::FILE* log = std::fopen(path.c_str(), "wb");
    ASSERT_NE(log, nullptr);
    for (std::size_t written = 0; written < mebibytes; ++written) {
        const std::size_t at = written * chunk.size();
        std::string bytes = chunk;
        // Offset 0 means no change, so the first byte of a log cannot be chosen. A 5 becomes a 6
        // and any other byte a 5, so the byte does differ afterwards. Only the copy of this block
        // is altered.
        if (changed_at != 0 && changed_at >= at && changed_at < at + chunk.size())
            bytes[changed_at - at] = bytes[changed_at - at] == '5' ? '6' : '5';
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), log), bytes.size());
        // Hashes the unaltered stream even when the block just written was changed, so the
        // signature belongs to the log as it was before the change.
        ASSERT_EQ(EVP_DigestUpdate(digest.get(), chunk_stream.data(), chunk_stream.size()), 1);
    }
    Bytes hash(SHA_DIGEST_LENGTH);
    unsigned int length = 0;
    ASSERT_EQ(EVP_DigestFinal_ex(digest.get(), hash.data(), &length), 1);
    // The signature can be made only now, when the last block is hashed, and its G records end the
    // log.
    const std::string signature = g_records(sign_payload(hash, key_path("test_key.pem")));
    ASSERT_EQ(std::fwrite(signature.data(), 1, signature.size(), log), signature.size());
    // Bytes may still sit in the stream's buffer until now, so a full disk may show only when the
    // file is closed.
    ASSERT_EQ(std::fclose(log), 0);
}

// Logs this large are hashed on a thread of their own while they are read.
TEST_F(Validator, ChecksLargeLogs)
{
    constexpr std::size_t MEBIBYTES = 24;
    struct Case {
        const char* why;
        std::size_t changed_at;
        const std::string& out;
        int status;
    };
    // The last offset is 23 << 20. Each block is 40 bytes short of 1 MiB, so that is byte 920 of
    // the 24th and last block, where a 5 becomes a 6.
    const Case cases[] = {
        {"as signed", 0, VALID, 0},
        {"a digit changed in its first block", 1000, FAILED, 1},
        {"a digit changed near its end", (MEBIBYTES - 1) << 20, FAILED, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case writes over the log of the case before, so only one large file exists at a
        // time.
        const std::string path = directory + "/large.igc";
        write_large_log(path, MEBIBYTES, c.changed_at);
        expect_outcome(run_program(VALIDATOR_WITH_TEST_KEY, {path}), c.out, c.status);
    }
}

// Against a log that is hashed the same way, for the memory of the hashing
// thread is the same whatever the log's size.
TEST_F(Validator, ChecksAGibibyteLogInConstantMemory)
{
    constexpr unsigned long long GIBIBYTE = 1ULL << 30;
    // The word struct is needed, for statvfs is also the name of the function called below.
    struct statvfs disk { };
    ASSERT_EQ(statvfs(directory.c_str(), &disk), 0);
    // f_bavail counts units of f_frsize bytes that an unprivileged user may still take. The 4 GiB
    // asked for is well above the two logs, which come to a little over 1 GiB.
    if (static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize < 4 * GIBIBYTE)
        GTEST_SKIP() << "skipped: less than 4 GiB free in " << directory << " for a 1 GiB log";
    const std::string path = directory + "/big.igc";
    write_large_log(path, 1024);
    const std::string smaller = directory + "/smaller.igc";
    // Sixteen blocks against 1024: if memory grew with the size of the log, the two peaks would
    // lie far apart.
    write_large_log(smaller, 16);

    const ProgramResult small = run_program(VALIDATOR_WITH_TEST_KEY, {file("small.igc", signed_log(SAMPLE_STREAM))});
    const ProgramResult medium = run_program(VALIDATOR_WITH_TEST_KEY, {smaller});
    const ProgramResult large = run_program(VALIDATOR_WITH_TEST_KEY, {path});
    // The verdicts matter to the memory figures too: a run that gave up early would have a low
    // peak that proves nothing.
    expect_outcome(small, VALID, 0);
    expect_outcome(medium, VALID, 0);
    expect_outcome(large, VALID, 0);
    // A tenth is allowed for the noise between two runs: a medium peak of 5000 KiB lets the large
    // one reach 5500.
    EXPECT_LE(large.peak_kib, medium.peak_kib + medium.peak_kib / 10);
    // The ring of slots that carries the signed bytes to that thread, and its stack.
    EXPECT_LE(large.peak_kib, small.peak_kib + 2048);
}

#endif

TEST_F(Validator, IgnoresOpensslConfiguration)
{
    // Were this file read, SHA-1 would be fetched only from a FIPS provider,
    // which is not there, and a valid log would fail.
    const std::string config = file("openssl.cnf",
        "openssl_conf = init\n[init]\nalg_section = algorithms\n"
        "[algorithms]\ndefault_properties = fips=yes\n");
    const std::string valid = file("valid.igc", signed_log(SAMPLE_STREAM));
    // The setting is passed in the program's environment, and the verdict must be the same as
    // without it.
    expect_outcome(run_program(VALIDATOR_WITH_TEST_KEY, {valid}, {"OPENSSL_CONF=" + config}), VALID, 0);
}

// Runs the build with the built-in key on the example logs. The altered one shows that this build
// does not simply accept what it is given.
TEST_F(Validator, ExampleLogsUnderTheBuiltInKey)
{
    const std::string examples = EXAMPLES_DIR;
    expect_outcome(run_program(VALIDATOR, {examples + "/flight.igc"}), VALID, 0);
    expect_outcome(run_program(VALIDATOR, {examples + "/flight-altered.igc"}), FAILED, 1);
    // The example is signed with another key than the tests' key.
    expect_outcome(run_program(VALIDATOR_WITH_TEST_KEY, {examples + "/flight.igc"}), FAILED, 1);
}

using Bignum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// Bignum holds its deleter as a function pointer and so has no default constructor. Each number is
// made here or in bytes_to_bignum, which both hand over BN_free.
Bignum new_bignum() { return Bignum(BN_new(), &BN_free); }

// Reads the bytes as a number, most significant first. The null last argument makes libcrypto
// allocate the result, which the Bignum then owns.
Bignum bytes_to_bignum(const Bytes& bytes)
{
    return Bignum(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr), &BN_free);
}

// The largest r with r * r * r <= value, by bisection.
Bignum integer_cube_root(const BIGNUM* value, BN_CTX* context)
{
    Bignum low = new_bignum(), high = new_bignum(), middle = new_bignum(), cube = new_bignum();
    BN_zero(low.get());
    BN_one(high.get());
    // The start for high is a power of two whose cube is above value. For value 30, which has 5
    // bits, it is 2^(5/3 + 1) = 4, and 4^3 = 64. The halving then tries 2 (8, so low is 2) and 3
    // (27, so low is 3) and ends with 3.
    BN_lshift(high.get(), high.get(), BN_num_bits(value) / 3 + 1);
    // Invariant: low^3 <= value < high^3.
    while (true) {
        BN_add(middle.get(), low.get(), high.get());
        BN_rshift1(middle.get(), middle.get());
        // The middle is rounded down, so it equals low once high is low + 1. By the invariant low
        // is then the root.
        if (BN_cmp(middle.get(), low.get()) == 0)
            return low;
        BN_sqr(cube.get(), middle.get(), context);
        BN_mul(cube.get(), cube.get(), middle.get(), context);
        if (BN_cmp(cube.get(), value) <= 0)
            BN_copy(low.get(), middle.get());
        else
            BN_copy(high.get(), middle.get());
    }
}

// A signature for `digest` under the public exponent 3, made without the
// private key: a number whose cube starts with a well-formed type-1 block
// holding the digest, and whose low bytes are whatever the cube root gives.
Bytes forge_e3_signature(const Bytes& digest)
{
    // The start of the block is 31 bytes: 00 01, eight bytes of FF, 00 and the 20 bytes of the
    // SHA-1 digest.
    Bytes prefix{0x00, 0x01};
    prefix.insert(prefix.end(), 8, 0xFF);
    prefix.push_back(0x00);
    prefix.insert(prefix.end(), digest.begin(), digest.end());
    Bytes highest(prefix);
    // Fills the other 97 bytes with FF, which gives the highest number with this prefix. The cube
    // of the root, rounded down, falls short of it by less than 2^675, while the free bytes span
    // 2^776, so the prefix survives the rounding.
    highest.resize(128, 0xFF);

    const std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context(BN_CTX_new(), &BN_CTX_free);
    const Bignum root = integer_cube_root(bytes_to_bignum(highest).get(), context.get());
    Bytes signature(128);
    // The root has only about 337 bits, so it is padded with zeros in front to the 128 bytes of a
    // signature. An EXPECT is used because an ASSERT cannot stand in a function that returns a
    // value.
    EXPECT_EQ(BN_bn2binpad(root.get(), signature.data(), 128), 128);

    // The forgery is real: its cube, taken modulo n, starts with the block.
    Bignum cube = new_bignum(), three = new_bignum();
    // The cube is below 2^1009, so a modulus of 1024 bits leaves it as it is.
    BN_set_word(three.get(), 3);
    BN_mod_exp(cube.get(), root.get(), three.get(), bytes_to_bignum(rsa_modulus(key_path("e3_key.pub.pem"))).get(),
        context.get());
    Bytes block(128);
    EXPECT_EQ(BN_bn2binpad(cube.get(), block.data(), 128), 128);
    // Only the prefix is compared, since the 97 bytes after it are whatever the cube root left.
    EXPECT_EQ(Bytes(block.begin(), block.begin() + static_cast<long>(prefix.size())), prefix);
    return signature;
}

TEST_F(Validator, RefusesACubeRootForgeryUnderExponentThree)
{
    // The genuine log shows that each build accepts this key, so the forged log cannot fail merely
    // because the key is unknown.
    const std::string genuine = file("e3.igc", signed_log(SAMPLE_STREAM, key_path("e3_key.pem")));
    // The digest in the forgery is the right one for this stream. A check that stopped reading the
    // block after the digest would accept it, so the test fails unless the bytes behind are
    // checked too.
    const std::string forged
        = file("e3-forged.igc", SAMPLE_STREAM + g_records(forge_e3_signature(sha1(SAMPLE_STREAM))));
    // With several keys the forgery is first tried under keys it does not open under.
    for (const char* validator : {VALIDATOR_WITH_E3_KEY, VALIDATOR_WITH_THREE_KEYS}) {
        SCOPED_TRACE(validator);
        expect_outcome(run_program(validator, {genuine}), VALID, 0);
        expect_outcome(run_program(validator, {forged}), FAILED, 1);
    }
}

TEST_F(Validator, AcceptsALogSignedByAnyOfItsKeys)
{
    // The second and third keys show that a signature which does not open under one key is tried
    // under the next. The last two rows show that a key the build does not hold is refused.
    const struct {
        const char* why;
        const char* validator;
        const char* private_key;
        const std::string& out;
        int status;
    } cases[] = {
        {"the first of three keys", VALIDATOR_WITH_THREE_KEYS, "test_key.pem", VALID, 0},
        {"the second of three keys", VALIDATOR_WITH_THREE_KEYS, "second_key.pem", VALID, 0},
        {"the third of three keys", VALIDATOR_WITH_THREE_KEYS, "e3_key.pem", VALID, 0},
        {"a key outside the three", VALIDATOR_WITH_THREE_KEYS, "other_key.pem", FAILED, 1},
        {"the second key, under a build that holds only the first", VALIDATOR_WITH_TEST_KEY, "second_key.pem", FAILED,
            1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string log = file("signed.igc", signed_log(SAMPLE_STREAM, key_path(c.private_key)));
        expect_outcome(run_program(c.validator, {log}), c.out, c.status);
    }
}

TEST_F(Validator, AVerdictThatCannotBeWrittenIsNoSuccess)
{
    const std::string valid = file("valid.igc", signed_log(SAMPLE_STREAM));
    const struct {
        const char* why;
        std::string stdout_path;
    } cases[] = {
#ifndef _WIN32
        {"a full device", "/dev/full"},
#endif
        {"standard output closed", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The log is valid, so a status of 1 can come only from the verdict that could not be
        // written. The output itself is not compared, as there is none to read.
        const ProgramResult result = run_program_writing_to(VALIDATOR_WITH_TEST_KEY, {valid}, c.stdout_path);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(Validator, ASignatureOneByteShortFailsWhateverTheMissingByte)
{
    // A signature whose last byte is zero: were the byte count not checked, the
    // missing byte would read as the zero it was.
    std::string stream;
    Bytes signature;
    // Each round adds a different fix to the sample, which changes the digest and with it the
    // signature, until one ends in a zero byte. About one in 256 does. The test for empty comes
    // first because back() may not be called on an empty vector.
    for (int fix = 0; signature.empty() || signature.back() != 0x00; ++fix) {
        stream = SAMPLE_STREAM + "B10151" + std::to_string(100000 + fix) + "N00823470EA012380126001108\r\n";
        signature = sign_payload(sha1(stream), key_path("test_key.pem"));
    }
    // The full signature must pass first, so that the missing byte is all that separates it from
    // the log below.
    expect_outcome(run_program(VALIDATOR_WITH_TEST_KEY, {file("full.igc", stream + g_records(signature))}), VALID, 0);
    // Drops the final zero byte, so the signature handed over is one byte too short but would have
    // the same value if padded with zeros.
    const Bytes short_signature(signature.begin(), signature.end() - 1);
    expect_outcome(
        run_program(VALIDATOR_WITH_TEST_KEY, {file("short.igc", stream + g_records(short_signature))}), FAILED, 1);
}

}

}
