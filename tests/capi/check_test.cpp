// SPDX-License-Identifier: ISC

#include "cpu_count.h"
#include "deadline.h"
#include "digest_thread.h"
#include "reason_table.h"
#include "run_program.h"
#include "sample_log.h"
#include "test_signer.h"
#include "vali-pelmora.h"
#include "verdict.h"
#include "verdict_text.h"

#include <gtest/gtest.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vali {

namespace {

// Drives the C interface with logs from a reason table and logs signed on the spot, and compares
// its records and JSON with what the C++ validator gives for the same input. A test readies a
// record with fresh_result, hands it to one of the vali_check calls, then reads it field by field
// or through reason_code_of and json_of. Tests that need files write them to a temporary directory
// and remove it at the end. Whether a check starts a thread is seen from outside, in a forked
// child under a system call filter. STREAM, three lines and 72 bytes, is the signed content many
// of these logs build on; some tests cut it at its line ends.
const std::string STREAM = "APEL0A7FLIGHT:1\r\n"
                           "HFDTE150826\r\n"
                           "B1015124712345N00823456EA012340125601207\r\n";

// The size must be set before a call: a record whose size is left at zero is refused with
// VALI_ERROR_RESULT_SIZE. The other fields start at zero, so nothing from an earlier check can
// pass for an answer.
vali_result fresh_result()
{
    vali_result result{};
    result.size = sizeof result;
    return result;
}

// Turns the numeric reason into its text code, which is empty for a valid log, so that it can be
// compared with the codes in the reason table.
std::string reason_code_of(const vali_result& result)
{
    char code[32];
    EXPECT_GE(vali_reason_code(result.reason, code, sizeof code), 0);
    return code;
}

// Asks twice: without a buffer the call returns the length of the text, not counting the zero
// byte, and the second call must report the same length after writing it.
std::string json_of(const vali_result& result, const char* path)
{
    const int length = vali_result_json(&result, path, nullptr, 0);
    EXPECT_GT(length, 0);
    // One byte more than the length, for the zero byte that ends a C string. The resize below
    // drops it again, as it would otherwise count as a character and make comparisons fail.
    std::string json(static_cast<std::size_t>(length) + 1, '\0');
    EXPECT_EQ(vali_result_json(&result, path, json.data(), json.size()), length);
    json.resize(static_cast<std::size_t>(length));
    return json;
}

// Writes two lower-case digits for a byte, high half first: 0xA7 gives index 10, then 7, so "a7".
// The bytes are unsigned, so the shift cannot give an index above 15.
std::string hex(const unsigned char* bytes, std::size_t size)
{
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += "0123456789abcdef"[bytes[i] >> 4];
        out += "0123456789abcdef"[bytes[i] & 0x0F];
    }
    return out;
}

// Runs each row through both the C interface and validate_bytes, so a field that is lost or
// changed on its way into the C record shows up here, under the row's own description.
TEST(CheckBytes, GivesEachReasonOfTheTableAndTheReportsJson)
{
    for (const ReasonLog& log : reason_table()) {
        SCOPED_TRACE(log.why);
        vali_result result = fresh_result();
        ASSERT_EQ(vali_check_bytes(log.bytes.data(), log.bytes.size(), &result), VALI_OK);
        EXPECT_EQ(reason_code_of(result), log.reason);
        EXPECT_EQ(result.valid, std::string_view(log.reason).empty() ? 1 : 0);
        // The JSON, the words and the advice the report writes for the same log.
        const Verdict verdict = validate_bytes(log.bytes.data(), log.bytes.size());
        // Both sides get no path, so the two texts can be equal to the last character.
        EXPECT_EQ(json_of(result, nullptr), verdict_json(verdict, nullptr));
        EXPECT_EQ(result.detail, describe_verdict(verdict));
        EXPECT_EQ(result.advice, std::string(verdict_advice(verdict)));
        EXPECT_EQ(result.line, verdict.line);
        EXPECT_STREQ(result.maker, verdict.maker);
    }
}

TEST(CheckBytes, GivesTheSignedDigestTheKeyAndTheLine)
{
    const std::string valid = signed_log(STREAM);
    vali_result result = fresh_result();
    ASSERT_EQ(vali_check_bytes(valid.data(), valid.size(), &result), VALI_OK);
    EXPECT_EQ(result.reason, VALI_REASON_VALID);
    EXPECT_EQ(result.key, 0);
    EXPECT_EQ(result.signed_sha1_known, 1);
    // The digest covers the content without the G records, so it is taken from STREAM and not from
    // the signed log.
    const Bytes digest = sha1(STREAM);
    EXPECT_EQ(hex(result.signed_sha1, sizeof result.signed_sha1), hex(digest.data(), digest.size()));
    EXPECT_EQ(result.line, 0U);

    // Signed over the first two lines; the third is counted from 1.
    const std::string head = STREAM.substr(0, STREAM.find("B1015"));
    // The head is the first 17 + 13 = 30 bytes. The whole of STREAM follows, but the signature is
    // made over the head's digest alone, so the B record counts as added after signing.
    const std::string appended
        = head + STREAM.substr(head.size()) + g_records(sign_payload(sha1(head), key_path("test_key.pem")));
    ASSERT_EQ(vali_check_bytes(appended.data(), appended.size(), &result), VALI_OK);
    EXPECT_EQ(result.reason, VALI_REASON_CONTENT_APPENDED);
    EXPECT_EQ(result.line, 3U);
    EXPECT_EQ(result.key, 0);

    // Another maker's log, signed with its own key: the reason says so, the
    // cause is what the check found.
    const std::string other
        = signed_log("AXYZ0A7FLIGHT:1\r\n" + STREAM.substr(STREAM.find('\n') + 1), key_path("other_key.pem"));
    ASSERT_EQ(vali_check_bytes(other.data(), other.size(), &result), VALI_OK);
    EXPECT_EQ(result.reason, VALI_REASON_OTHER_MAKER);
    EXPECT_EQ(result.cause, VALI_REASON_WRONG_KEY);
    EXPECT_EQ(result.valid, 0);
    EXPECT_STREQ(result.maker, "XYZ");

    const std::string unsigned_log = "G0a\r\n";
    ASSERT_EQ(vali_check_bytes(unsigned_log.data(), unsigned_log.size(), &result), VALI_OK);
    EXPECT_EQ(result.reason, VALI_REASON_BAD_G_RECORD);
    EXPECT_EQ(result.signed_sha1_known, 0);
    // Keys are numbered from 0, so -1 is what stands for no key.
    EXPECT_EQ(result.key, -1);
    EXPECT_STREQ(result.maker, "");
}

// Checks how header lines become fields: the recorder is the A record's text up to "FLIGHT"
// without its leading A, and the date 150826, day first, becomes 2026-08-15.
TEST(CheckBytes, GivesTheHeaderFacts)
{
    const std::string log = signed_log("APEL0A7FLIGHT:1\r\n"
                                       "HFDTE150826\r\n"
                                       "HFPLTPILOTINCHARGE:Jane Doe\r\n"
                                       "HFCIDCOMPETITIONID:JD\r\n"
                                       "HFGIDGLIDERID:D-1234\r\n"
                                       "HFGTYGLIDERTYPE:"
        + std::string(100, 'x')
        + "\r\n"
          "B1015124712345N00823456EA012340125601207\r\n");
    vali_result result = fresh_result();
    ASSERT_EQ(vali_check_bytes(log.data(), log.size(), &result), VALI_OK);
    EXPECT_EQ(result.reason, VALI_REASON_VALID);
    EXPECT_STREQ(result.recorder, "PEL0A7");
    EXPECT_STREQ(result.date, "2026-08-15");
    EXPECT_STREQ(result.pilot, "Jane Doe");
    EXPECT_STREQ(result.competition_id, "JD");
    EXPECT_STREQ(result.glider_id, "D-1234");
    // Cut to fit its buffer, with its zero byte.
    EXPECT_EQ(std::string(result.glider_type), std::string(VALI_GLIDER_TYPE_SIZE - 1, 'x'));
}

// Puts the table's logs through the file path as well, this time with the path in the JSON, then
// tries two paths that yield no log at all.
TEST(CheckFile, GivesTheSameAsTheBytesAndFindsAppendedLines)
{
    const std::string directory = make_temporary_directory();
    for (const ReasonLog& log : reason_table()) {
        SCOPED_TRACE(log.why);
        const std::string path = directory + "/" + log.name + ".igc";
        write_file(path, log.bytes);
        vali_result from_file = fresh_result();
        ASSERT_EQ(vali_check_file(path.c_str(), &from_file), VALI_OK);
        EXPECT_EQ(reason_code_of(from_file), log.reason);
        const std::string_view shown = path;
        EXPECT_EQ(json_of(from_file, path.c_str()), verdict_json(validate_file(path.c_str()), &shown));
    }
    vali_result missing = fresh_result();
    // A file that cannot be opened is still an answered check: the call returns VALI_OK, and the
    // failure is given as the record's reason and detail.
    ASSERT_EQ(vali_check_file((directory + "/missing.igc").c_str(), &missing), VALI_OK);
    EXPECT_EQ(missing.reason, VALI_REASON_CANNOT_OPEN);
    EXPECT_STREQ(missing.detail, "cannot open the file: No such file or directory");
    // A directory opens, and its first read fails.
    vali_result folder = fresh_result();
    ASSERT_EQ(vali_check_file(directory.c_str(), &folder), VALI_OK);
    EXPECT_EQ(folder.reason, VALI_REASON_READ_ERROR);
    std::filesystem::remove_all(directory);
}

// The signed content of a log of `size` bytes or more: the A record, then
// fixes of up to 1,000 bytes, the last one cut to make the length exact.
std::string content_of_length(std::size_t size)
{
    // The size asked for must be at least 75: the 72 bytes of STREAM and a last line of at least
    // "B", CR and LF.
    std::string content = STREAM;
    const std::string fix = "B" + std::string(997, '7') + "\r\n";
    // The 3 keeps room for the shortest last line, so the subtraction below cannot wrap round. For
    // a size of 2,000, one fix brings 72 to 1,072; a second would need 2,075, so the last line
    // gets 925 digits and takes the remaining 928 bytes.
    while (content.size() + fix.size() + 3 <= size)
        content += fix;
    content += "B" + std::string(size - content.size() - 3, '7') + "\r\n";
    return content;
}

// A log of 8 MiB or more is hashed on a second thread when the call allows
// it; the verdict must not show which thread hashed it, wherever the signed
// content ends against the thread's slots.
TEST(CheckFileWith, GivesTheSameVerdictOnEitherThread)
{
    const Deadline deadline(THREAD_TEST_SECONDS);
    const std::string directory = make_temporary_directory();
    const std::size_t ring = DIGEST_SLOT_SIZE * DIGEST_SLOT_COUNT;
    // The content ends one byte before a whole number of rounds through the slots, exactly on it,
    // one byte past it, and half a slot past it, where an error in handing over the last piece
    // would show.
    const std::size_t ends[] = {9 * ring - 1, 9 * ring, 9 * ring + 1, 9 * ring + DIGEST_SLOT_SIZE / 2};
    vali_options calling_thread{};
    calling_thread.size = sizeof calling_thread;
    calling_thread.hashing = VALI_HASHING_CALLING_THREAD;
    for (const std::size_t end : ends) {
        const std::string content = content_of_length(end);
        ASSERT_EQ(content.size(), end);
        const std::string log = signed_log(content);
        std::string altered = log;
        // The third byte from the end of the content is the last one before CR LF. Changing it
        // alters the digest and leaves the length and the line ends as they were.
        altered[content.size() - 3] = '8';
        const struct {
            const char* why;
            std::string bytes;
            const char* reason;
        } cases[] = {
            {"as signed", log, ""},
            {"its last fix altered", altered, "content-changed"},
            {"a fix added at its end", log + ADDED_FIX, "content-appended"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.why) + ", signed content of " + std::to_string(end) + " bytes");
            const std::string path = directory + "/log.igc";
            write_file(path, c.bytes);
            vali_result aside = fresh_result();
            vali_result here = fresh_result();
            // Null options stand for the defaults, which allow a second thread; the next call
            // forbids it. The JSON of both must then be the same.
            ASSERT_EQ(vali_check_file_with(path.c_str(), nullptr, &aside), VALI_OK);
            ASSERT_EQ(vali_check_file_with(path.c_str(), &calling_thread, &here), VALI_OK);
            EXPECT_EQ(reason_code_of(aside), c.reason);
            EXPECT_EQ(json_of(aside, nullptr), json_of(here, nullptr));
        }
    }
    std::filesystem::remove_all(directory);
}

#if defined(__x86_64__) || defined(__aarch64__)

// What a check did in a child process that may start no thread: a filter
// ends the child with SIGSYS at the first clone of a thread.
enum class ChildCheck { no_thread, started_a_thread, failed };

// Forks, puts the filter on the child alone and runs one check there, as a filter cannot be taken
// off again. The path must name a valid log: a child that ends normally with any other verdict
// counts as failed.
ChildCheck check_in_child_without_threads(const char* path, const vali_options* options)
{
#if defined(__x86_64__)
    // System call numbers differ between architectures, so the filter compares this value before
    // it looks at a number.
    constexpr std::uint32_t ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t ARCH = AUDIT_ARCH_AARCH64;
#endif
    // glibc tries clone3 first, whose flags a filter cannot read, and falls
    // back to clone when it is missing.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ARCH, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        // The low half of the flags, on a little-endian machine.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // The two counts in a jump say how many instructions to skip when the test holds and when it
    // does not. A clone call skips the "allow" after its test and has its flags loaded: with
    // CLONE_THREAD set it falls through to the kill, without it that one instruction is skipped
    // and the call is allowed.
    const sock_fprog program = {static_cast<unsigned short>(std::size(filter)), filter};
    // Empties the output buffers first, so that the child does not inherit pending text that could
    // be written twice.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // Without the no-new-privileges flag, the kernel refuses a filter from a process that
        // lacks the privilege to set one. Status 2 keeps a failed setup from passing for a check
        // that started no thread.
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            _exit(2);
        vali_result result = fresh_result();
        // Leaves by _exit, so that the exit handlers and test state copied from the parent do not
        // run in the child.
        _exit(vali_check_file_with(path, options, &result) == VALI_OK && result.valid == 1 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return ChildCheck::failed;
    // The kernel reports a process killed by the filter as ended by SIGSYS, which sets it apart
    // from a crash or a normal exit.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS)
        return ChildCheck::started_a_thread;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildCheck::no_thread : ChildCheck::failed;
}

// Three cases: a large log with threads forbidden, a small one with the defaults, and the large
// one with the defaults. The 9 MiB of content lie above the 8 MiB from which a second thread may
// be used.
TEST(CheckFileWith, StartsAThreadOnlyWhenAllowedTo)
{
    const Deadline deadline(THREAD_TEST_SECONDS);
    const std::string directory = make_temporary_directory();
    const std::string path = directory + "/large.igc";
    write_file(path, signed_log(content_of_length(std::size_t{9} * 1024 * 1024)));
    vali_options calling_thread{};
    calling_thread.size = sizeof calling_thread;
    calling_thread.hashing = VALI_HASHING_CALLING_THREAD;
    EXPECT_EQ(check_in_child_without_threads(path.c_str(), &calling_thread), ChildCheck::no_thread);
    const std::string small = directory + "/small.igc";
    write_file(small, signed_log(STREAM));
    EXPECT_EQ(check_in_child_without_threads(small.c_str(), nullptr), ChildCheck::no_thread);
    // The filter itself is seen to work where a second thread is the default.
    if (usable_cpus() >= 2) {
        EXPECT_EQ(check_in_child_without_threads(path.c_str(), nullptr), ChildCheck::started_a_thread);
    }
    std::filesystem::remove_all(directory);
}

#endif

// The calls are made in order while the table is being built, and the loop compares their statuses
// afterwards. Several rows share one record, so the order of the rows matters to the checks after
// the loop.
TEST(Check, RefusesBadArguments)
{
    const std::string log = signed_log(STREAM);
    vali_result result = fresh_result();
    vali_result small = fresh_result();
    // Stops short of a field the library knows, which makes the record too small. The -1 set next
    // is a mark that would be overwritten if the refused call filled anything in.
    small.size = offsetof(vali_result, glider_type);
    small.reason = -1;
    vali_result none{};
    vali_result larger = fresh_result();
    // Only the stated size grows, not the object itself, so the library must write no further than
    // its own layout.
    larger.size = sizeof larger + 1;
    const vali_options unsized{};
    vali_options unknown{};
    unknown.size = sizeof unknown;
    unknown.hashing = 2;
    const struct {
        const char* why;
        int status;
        int want;
    } cases[] = {
        {"no path", vali_check_file(nullptr, &result), VALI_ERROR_NULL_ARGUMENT},
        {"no result for a file", vali_check_file("/dev/null", nullptr), VALI_ERROR_NULL_ARGUMENT},
        {"no result for bytes", vali_check_bytes(log.data(), log.size(), nullptr), VALI_ERROR_NULL_ARGUMENT},
        {"no bytes but a size", vali_check_bytes(nullptr, 1, &result), VALI_ERROR_NULL_ARGUMENT},
        {"a record of an older, smaller layout", vali_check_bytes(log.data(), log.size(), &small),
            VALI_ERROR_RESULT_SIZE},
        {"a record whose size is not set", vali_check_file("/dev/null", &none), VALI_ERROR_RESULT_SIZE},
        // A newer caller's record is larger; the library fills what it knows.
        {"a larger record", vali_check_bytes(log.data(), log.size(), &larger), VALI_OK},
        {"no bytes and no size", vali_check_bytes(nullptr, 0, &result), VALI_OK},
        {"options whose size is not set", vali_check_file_with("/dev/null", &unsized, &result),
            VALI_ERROR_OUT_OF_RANGE},
        {"a way of hashing this library does not have", vali_check_file_with("/dev/null", &unknown, &result),
            VALI_ERROR_OUT_OF_RANGE},
        {"no path with options", vali_check_file_with(nullptr, nullptr, &result), VALI_ERROR_NULL_ARGUMENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.status, c.want);
    }
    EXPECT_EQ(larger.size, sizeof larger + 1);
    EXPECT_EQ(larger.reason, VALI_REASON_VALID);
    // Left by the row with no bytes and no size, the last call that was accepted with this record;
    // the refused calls after it must not have changed it.
    EXPECT_EQ(result.reason, VALI_REASON_NO_SIGNATURE);
    // A refused call leaves the record as it was.
    EXPECT_EQ(small.size, offsetof(vali_result, glider_type));
    EXPECT_EQ(small.reason, -1);
}

// A record of an older, smaller layout may end where the caller's memory
// ends: only its size may be read.
TEST(CheckFileWith, ReadsOnlyTheSizeOfARecordTooSmall)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* const pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    // Makes the second page unreadable, so that a read past the end of the first one stops the
    // test at once.
    ASSERT_EQ(mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);
    // The last size_t of the first page: with pages of 4,096 bytes and a size_t of 8, it lies at
    // offset 4,088. Read as options, its value is the size, and whatever follows would be on the
    // closed page.
    std::size_t* const size = reinterpret_cast<std::size_t*>(static_cast<char*>(pages) + page) - 1;
    *size = sizeof(std::size_t);
    vali_result result = fresh_result();
    EXPECT_EQ(vali_check_file_with("/dev/null", reinterpret_cast<const vali_options*>(size), &result),
        VALI_ERROR_OUT_OF_RANGE);
    munmap(pages, 2 * page);
}

// Under the sanitizers, this is where a race or a shared buffer shows.
TEST(Check, GivesEachThreadItsOwnAnswer)
{
    const Deadline deadline(THREAD_TEST_SECONDS);
    const std::string directory = make_temporary_directory();
    const std::vector<ReasonLog> table = reason_table();
    std::vector<std::string> expected;
    // The files and expected texts are ready before the first thread starts; from then on the
    // threads only read them.
    for (const ReasonLog& log : table) {
        write_file(directory + "/" + log.name + ".igc", log.bytes);
        expected.push_back(verdict_json(validate_bytes(log.bytes.data(), log.bytes.size()), nullptr));
    }
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 20;
    // The threads count their mismatches here instead of using test assertions; the sum is checked
    // once they have been joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < ROUNDS; ++round) {
                // Each thread starts at another row, so that different logs are checked at once.
                const std::size_t row = static_cast<std::size_t>(t + round) % table.size();
                // Thread 3 in round 2 takes row 5, and thread 4 takes row 6 in the same round,
                // both before wrapping at the table's end. Even rounds check the bytes in memory,
                // odd ones the file.
                const ReasonLog& log = table[row];
                vali_result result = fresh_result();
                const std::string path = directory + "/" + log.name + ".igc";
                if (round % 2 == 0 ? vali_check_bytes(log.bytes.data(), log.bytes.size(), &result) != VALI_OK
                                   : vali_check_file(path.c_str(), &result) != VALI_OK)
                    ++wrong;
                char json[1024];
                // The expected text was made from the bytes without a path, so it also holds for
                // the rounds that read the file.
                if (vali_result_json(&result, nullptr, json, sizeof json) < 0 || json != expected[row])
                    ++wrong;
                char fingerprint[VALI_FINGERPRINT_SIZE];
                // The length returned leaves out the zero byte, hence one less than the buffer's
                // size.
                if (vali_key_fingerprint(0, fingerprint, sizeof fingerprint) != VALI_FINGERPRINT_SIZE - 1)
                    ++wrong;
            }
        });
    // The threads hold references to the table, the expected texts and the counter, and they open
    // files in the directory, so they must end before the count is read and the directory removed.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    std::filesystem::remove_all(directory);
}

}

}
