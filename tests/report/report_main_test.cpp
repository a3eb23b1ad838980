// SPDX-License-Identifier: ISC

#include "deadline.h"
#include "hostile_files.h"
#include "random_log.h"
#include "report_output.h"
#include "run_program.h"
#include "sample_log.h"
#include "test_signer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vali {

namespace {

using namespace std::string_literals;

const std::string VALID_WORDS = ": VALID: signed with key test_key.pub";
// The advice a text line ends with, as JSON and CSV give it.
const std::string OPEN_ADVICE = ". Check that the file is there and that this program may read it.";
const std::string UNSIGNED_ADVICE
    = ". Submit the file that the recorder wrote: a log that a program wrote or converted has no signature.";
const std::string APPENDED_ADVICE = ". Submit the file as the recorder wrote it, before a program added to it.";
const std::string CHANGED_ADVICE = ". Download the log from the recorder again and hand it in unchanged.";
const std::string WRONG_KEY_ADVICE = ". Download the log from the recorder again; if it reads the same, ask the "
                                     "organiser which validator holds the recorder's key.";
const std::string OTHER_MAKER_ADVICE = ". Check it with that maker's own validator: nothing here says it is wrong.";
const std::string ARCHIVE_WORDS
    = ": NOT CHECKED: an archive, which a walk does not unpack. Unpack it and check the .igc logs inside.";
const std::string OTHER_ENDING_WORDS = ": NOT CHECKED: a log under another ending than .igc, which a walk does not "
                                       "take. Rename it to end in .igc, or give its path to check it as it is.";

// Runs a program as another user, for a test run as root.
constexpr char SETPRIV[] = "/usr/bin/setpriv";

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each line is cut without its LF, and `start` moves to the character after it. An empty text
    // gives no lines and passes the check below; text after the last LF is reported and is not
    // among the lines returned.
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "the output does not end in a line feed";
    return lines;
}

// A log of its own signed content, so that no other log of a test is the same flight.
std::string own_log(const std::string& name) { return signed_log(SAMPLE_STREAM + "LPEL" + name + "\r\n"); }

ProgramResult report(const std::vector<std::string>& arguments) { return run_program(REPORT_WITH_TEST_KEY, arguments); }

// The report with standard input from `input`.
ProgramResult report_reading(const std::string& input, const std::vector<std::string>& arguments)
{
    // The shell gets the report as $0 and the input file as $1, which the shift drops so that "$@"
    // holds just the report's arguments. With exec the report takes the shell's place, and the
    // exit status is its own.
    std::vector<std::string> shell{
        "-c", "input=$1; shift; exec \"$0\" \"$@\" < \"$input\"", REPORT_WITH_TEST_KEY, input};
    shell.insert(shell.end(), arguments.begin(), arguments.end());
    return run_program("/bin/sh", shell);
}

std::string with_digest_and(const std::string& stream, const std::string& more)
{
    // The signed payload is the 20 bytes of the SHA-1 digest with `more` behind them: two extra
    // bytes make a payload of 22. The signature itself is genuine, so only the payload is out of
    // form.
    Bytes payload = sha1(stream);
    payload.insert(payload.end(), more.begin(), more.end());
    return stream + g_records(sign_payload(payload, key_path("test_key.pem")));
}

std::string repeated(const std::string& line, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += line;
    return text;
}

class Report : public testing::Test {
protected:
    void SetUp() override { directory = make_temporary_directory(); }
    void TearDown() override
    {
        // Make what a test locked readable again, so that it can be removed.
        std::error_code ignored;
        // The iterator goes into a directory when it is advanced, after the loop body has run.
        // Access is thus restored just in time for the walk to enter the directory. Errors are
        // ignored here, so that the removal below is still tried.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(directory, ignored))
            if (entry.is_directory(ignored))
                std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(directory);
    }

    // Writes `bytes` at `name` under the test's directory, making folders on the way.
    std::string file(const std::string& name, const std::string& bytes)
    {
        // A name used twice is written again at the same path, which tests that loop over cases
        // rely on.
        const std::string path = directory + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        write_file(path, bytes);
        return path;
    }

    std::string directory;
};

TEST_F(Report, RefusesAUsageError)
{
    const std::string valid = file("valid.igc", signed_log(SAMPLE_STREAM));
    const std::string list = file("list", valid + "\n");
    const struct {
        const char* why;
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {"nothing to check", {}, "no logs to check: give paths or --files-from"},
        {"an unknown option", {"--frobnicate", valid}, "unknown option '--frobnicate'"},
        {"an option without its argument", {valid, "-j"}, "option '-j' needs an argument"},
        {"no jobs", {"-j", "0", valid}, "-j wants a number of logs from 1 to 1024, not '0'"},
        {"jobs that are no number", {"--jobs=many", valid}, "-j wants a number of logs from 1 to 1024, not 'many'"},
        {"-0 without a list", {"-0", valid}, "-0 applies to the list of --files-from, and none is given"},
        {"two lists", {"--files-from", list, "--files-from", list}, "--files-from is given twice"},
        {"--stream with a second log", {"--stream", valid, valid},
            "--stream takes one log and no other input or output option"},
        // The signed content is bytes, not verdicts: there is no JSON of it.
        {"--stream with --json", {"--stream", valid, "--json"},
            "--stream takes one log and no other input or output option"},
        {"more jobs than the most", {"-j", "1025", valid}, "-j wants a number of logs from 1 to 1024, not '1025'"},
        {"a CSV flavour there is none of", {"--csv=tabs", valid}, "--csv takes no value or 'spreadsheet', not 'tabs'"},
        {"an empty CSV flavour", {"--csv=", valid}, "--csv takes no value or 'spreadsheet', not ''"},
        {"the spreadsheet CSV with --json", {"--csv=spreadsheet", "--json", valid},
            "--json and --csv cannot both be given"},
        {"a month there is none of", {"--date=2026-13-01", valid},
            "--date wants a day as YYYY-MM-DD, not '2026-13-01'"},
        {"a day past the month's end", {"--date", "2026-04-31", valid},
            "--date wants a day as YYYY-MM-DD, not '2026-04-31'"},
        {"a leap day in a common year", {"--date=2100-02-29", valid},
            "--date wants a day as YYYY-MM-DD, not '2100-02-29'"},
        {"a day without its zeros", {"--date=2026-8-16", valid}, "--date wants a day as YYYY-MM-DD, not '2026-8-16'"},
        {"a day as HFDTE writes it", {"--date=160826", valid}, "--date wants a day as YYYY-MM-DD, not '160826'"},
        {"an empty file of earlier runs", {"--seen=", valid}, "--seen needs a file name"},
        {"--stream with --date", {"--stream", valid, "--date=2026-08-16"},
            "--stream takes one log and no other input or output option"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ProgramResult result = report(c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err,
            "vali-pelmora-report: " + c.message + "\nTry 'vali-pelmora-report --help' for more information.\n");
    }

    std::filesystem::create_directories(directory + "/empty/sub");
    file("empty/sub/notes.txt", "not a log");
    const ProgramResult nothing_found = report({directory + "/empty"});
    EXPECT_EQ(nothing_found.status, 2);
    EXPECT_EQ(nothing_found.out, "");
    EXPECT_EQ(nothing_found.err,
        "vali-pelmora-report: no logs to check: no path given names a log or a directory that holds one\n"
        "passed over 1 file in the folders, as only regular files whose names end in .igc are taken for logs; give "
        "a file's path to check it anyway\n");
}

TEST_F(Report, ChecksWhatTheCommandLineNamesAtItsEdges)
{
    // The last three names start with a dash, so they look like options when given without a
    // directory in front.
    for (const char* name : {"valid.igc", "a.igc", "--files-from=a.igc", "--json.igc", "-q"})
        file(name, own_log(name));
    const struct {
        const char* why;
        std::vector<std::string> arguments;
        std::vector<std::string> lines;
        std::string err;
    } cases[] = {
        {"the most jobs", {"-q", "-j", "1024", "valid.igc"}, {"valid.igc" + VALID_WORDS}, ""},
        // What `vali-pelmora-report -- *.igc` gives when logs are named like options.
        {"names after -- that look like options", {"-q", "--", "--files-from=a.igc", "--json.igc"},
            {"--files-from=a.igc" + VALID_WORDS, "--json.igc" + VALID_WORDS}, ""},
        {"a name after -- that is an option of its own", {"-q", "valid.igc", "--", "-q"},
            {"valid.igc" + VALID_WORDS, "-q" + VALID_WORDS}, ""},
        // Options are read wherever they stand until --, as in most GNU programs.
        {"an option after a path", {"valid.igc", "-q"}, {"valid.igc" + VALID_WORDS}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The shell goes to the test's directory first, so that the names can be given as they
        // are: an absolute path would begin with a slash and never look like an option. $0 is the
        // report and $1 the directory, which the shift drops.
        std::vector<std::string> shell{
            "-c", "cd \"$1\" && shift && exec \"$0\" \"$@\"", REPORT_WITH_TEST_KEY, directory};
        shell.insert(shell.end(), c.arguments.begin(), c.arguments.end());
        const ProgramResult result = run_program("/bin/sh", shell);
        EXPECT_EQ(lines_of(result.out), c.lines);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, 0);
    }
}

TEST_F(Report, ShowsItsHelpAndItsKeys)
{
    const ProgramResult help = report({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind with position 0 can match only at the start, so this asks whether the help begins with
    // the usage line.
    EXPECT_EQ(help.out.rfind("Usage: vali-pelmora-report [OPTION]... [--] PATH...\n", 0), 0U) << help.out;
    EXPECT_EQ(help.err, "");

    // The expected fingerprint is worked out by openssl and sha256sum from the key file, apart
    // from the report's own code. The first 64 characters of the output are the hex digits of the
    // 32-byte hash; a file name follows them.
    const ProgramResult openssl = run_program(
        "/bin/sh", {"-c", "openssl pkey -pubin -in \"$0\" -outform DER | sha256sum", key_path("test_key.pub.pem")});
    ASSERT_EQ(openssl.status, 0);
    const std::string fingerprint = openssl.out.substr(0, 64);
    const ProgramResult version = report({"--version"});
    EXPECT_EQ(version.status, 0);
    // The pattern must match the whole output, so a further line, such as one for another key,
    // fails the test. The version numbers are left open.
    EXPECT_TRUE(std::regex_match(version.out,
        std::regex("vali-pelmora-report [0-9]+\\.[0-9]+\\.[0-9]+\nlibcrypto: OpenSSL 3\\.[^\n]+\n"
                   "built-in key test_key\\.pub: SHA-256 fingerprint "
            + fingerprint + "\n")))
        << version.out;
    EXPECT_EQ(version.err, "");
}

// The three keys are test_key, second_key and e3_key, in that order.
TEST_F(Report, NamesTheKeyThatSignedALog)
{
    const struct {
        const char* why;
        const char* signing_key;
        std::string verdict;
        std::string key;
        std::string human;
    } cases[] = {
        {"the second of three keys", "second_key.pem", "\"valid\"", "\"second_key.pub\"",
            ": VALID: signed with key second_key.pub"},
        {"the third of three keys", "e3_key.pem", "\"valid\"", "\"e3_key.pub\"", ": VALID: signed with key e3_key.pub"},
        {"a key outside the three", "other_key.pem", "\"failed\"", "null",
            ": FAILED: signed with a key this build does not hold, or its signature was changed" + WRONG_KEY_ADVICE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string log = file("three/log.igc", signed_log(SAMPLE_STREAM, key_path(c.signing_key)));
        const ProgramResult json = run_program(REPORT_WITH_THREE_KEYS, {"--json", "-q", log});
        EXPECT_EQ(json_field(json.out, "verdict"), c.verdict);
        EXPECT_EQ(json_field(json.out, "key"), c.key);
        EXPECT_EQ(json_field(json.out, "reason"), c.key == "null" ? "\"wrong-key\"" : "null");
        EXPECT_EQ(run_program(REPORT_WITH_THREE_KEYS, {"-q", log}).out, log + c.human + "\n");
    }

    std::string expected = "vali-pelmora-report [0-9]+\\.[0-9]+\\.[0-9]+\nlibcrypto: OpenSSL 3\\.[^\n]+\n";
    for (const char* name : {"test_key.pub", "second_key.pub", "e3_key.pub"}) {
        const ProgramResult openssl = run_program("/bin/sh",
            {"-c", "openssl pkey -pubin -in \"$0\" -outform DER | sha256sum",
                key_path((std::string(name) + ".pem").c_str())});
        ASSERT_EQ(openssl.status, 0);
        expected += std::regex_replace(std::string("built-in key ") + name, std::regex("\\."), "\\.")
            + ": SHA-256 fingerprint " + openssl.out.substr(0, 64) + "\n";
    }
    const ProgramResult version = run_program(REPORT_WITH_THREE_KEYS, {"--version"});
    EXPECT_TRUE(std::regex_match(version.out, std::regex(expected))) << version.out;
}

TEST_F(Report, WritesOneLinePerLogWithItsReason)
{
    const Bytes signature = sign_payload(sha1(SAMPLE_STREAM), key_path("test_key.pem"));
    const std::string valid = SAMPLE_STREAM + g_records(signature);
    const std::string logs = directory + "/logs";
    std::filesystem::create_directories(logs);
    // A walk takes regular files only: a link to a directory is not followed,
    // and a FIFO named like a log would hold the run up.
    ASSERT_EQ(symlink(directory.c_str(), (logs + "/02-a-directory.igc").c_str()), 0);
    ASSERT_EQ(mkfifo((logs + "/03-a-fifo.igc").c_str(), 0600), 0);
    const std::string missing = directory + "/missing.igc";
    // A link that leads nowhere is named, so that a log gone missing is not passed over.
    const std::string dangling = logs + "/035-a-dangling-link.igc";
    ASSERT_EQ(symlink(missing.c_str(), dangling.c_str()), 0);
    const struct {
        const char* why;
        std::string path;
        const char* reason;
    } cases[] = {
        {"a genuine log", file("logs/01-valid.igc", valid), "null"},
        {"a path that names nothing", missing, "\"cannot-open\""},
        {"a dangling link in a walk", dangling, "\"cannot-open\""},
        {"a lower-case digit", file("logs/04.igc", SAMPLE_STREAM + "G0a\r\n"), "\"bad-g-record\""},
        {"no G records", file("logs/05.igc", SAMPLE_STREAM), "\"no-signature\""},
        {"half a signature",
            file("logs/06.igc", SAMPLE_STREAM + g_records(Bytes(signature.begin(), signature.begin() + 64))),
            "\"short-signature\""},
        {"another key", file("logs/07.igc", signed_log(SAMPLE_STREAM, key_path("other_key.pem"))), "\"wrong-key\""},
        {"a DigestInfo signature made by openssl dgst -sign",
            file("logs/08.igc", read_file(TEST_DATA_DIR "/openssl_digestinfo.igc")), "\"digestinfo\""},
        {"the digest and two bytes more", file("logs/09.igc", with_digest_and(SAMPLE_STREAM, "\x01\x02")),
            "\"extra-payload\""},
        {"fifteen bytes that are no digest",
            file("logs/10.igc", SAMPLE_STREAM + g_records(sign_payload(Bytes(15, 0x42), key_path("test_key.pem")))),
            "\"bad-payload\""},
        {"a fix changed",
            file("logs/11.igc", SAMPLE_STREAM.substr(0, SAMPLE_STREAM.size() - 3) + "9\r\n" + g_records(signature)),
            "\"content-changed\""},
        {"a fix added", file("logs/12.igc", SAMPLE_STREAM + ADDED_FIX + g_records(signature)), "\"content-appended\""},
    };
    const std::vector<std::string> arguments{logs + "/01-valid.igc", missing, logs + "/"};
    std::vector<std::string> expected_paths;
    for (const auto& c : cases)
        expected_paths.push_back(c.path);

    const ProgramResult json = report([&] {
        std::vector<std::string> with_json{"--json"};
        with_json.insert(with_json.end(), arguments.begin(), arguments.end());
        return with_json;
    }());
    EXPECT_EQ(json.status, 1);
    // The genuine log is named twice: on its own and in the walk.
    EXPECT_EQ(json.err,
        summary(2, 11,
            "2 cannot open the file, 1 a bad signature line, 1 not signed, 1 the signature is incomplete, 1 signed "
            "with a key this build does not hold, 1 the signature is not one a recorder makes, 1 bytes more than a "
            "recorder signs, 1 bytes that are not a digest of the log, 1 changed after the recorder signed it, 1 "
            "added after the recorder signed the log")
            + "passed over 2 files in the folders, as only regular files whose names end in .igc are taken for logs; "
              "give a file's path to check it anyway\n");
    EXPECT_EQ(json.out.find("02-a-directory"), std::string::npos);
    EXPECT_EQ(json.out.find("03-a-fifo"), std::string::npos);
    const std::vector<std::string> json_lines = lines_of(json.out);
    ASSERT_EQ(json_lines.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].why);
        const std::string& line = json_lines[i < 2 ? i : i + 1];
        EXPECT_EQ(json_field(line, "path"), "\"" + cases[i].path + "\"");
        EXPECT_EQ(json_field(line, "reason"), cases[i].reason);
    }

    const ProgramResult human = report([&] {
        std::vector<std::string> quiet{"-q"};
        quiet.insert(quiet.end(), arguments.begin(), arguments.end());
        return quiet;
    }());
    EXPECT_EQ(human.status, 1);
    EXPECT_EQ(human.err, "");
    const std::vector<std::string> human_lines = lines_of(human.out);
    ASSERT_EQ(human_lines.size(), std::size(cases) + 1);
    EXPECT_EQ(human_lines[0], cases[0].path + VALID_WORDS);
    EXPECT_EQ(human_lines[1], missing + ": FAILED: cannot open the file: No such file or directory" + OPEN_ADVICE);
    EXPECT_EQ(human_lines[2], cases[0].path + VALID_WORDS);
    for (std::size_t i = 2; i < std::size(cases); ++i)
        EXPECT_EQ(human_lines[i + 1].rfind(cases[i].path + ": FAILED: ", 0), 0U) << human_lines[i + 1];
}

TEST_F(Report, WalksDirectoriesInTheByteOrderOfNames)
{
    // ".igc" is a name that is all suffix.
    const std::vector<std::string> names{"logs/sub.igc", "logs/b.igc", "logs/Z/z.igc", "logs/sub/x.igc",
        "logs/sub/deeper/y.igc", "logs/c.Igc", "logs/A.IGC", "logs/.hidden.igc", "logs/.igc", "logs/z.igc.txt",
        "logs/notes"};
    for (const std::string& name : names)
        file(name, own_log(name));
    std::filesystem::create_directories(directory + "/logs/empty");
    const std::string explicit_file = file("plain.txt", own_log("plain.txt"));

    const ProgramResult result = report({"-q", "-j", "3", directory + "/logs/", explicit_file});
    std::vector<std::string> expected;
    // A file that looks like a log gets its line in the walk's order, unchecked.
    const std::pair<const char*, const std::string&> lines[]
        = {{"logs/.hidden.igc", VALID_WORDS}, {"logs/.igc", VALID_WORDS}, {"logs/A.IGC", VALID_WORDS},
            {"logs/Z/z.igc", VALID_WORDS}, {"logs/b.igc", VALID_WORDS}, {"logs/c.Igc", VALID_WORDS},
            {"logs/notes", OTHER_ENDING_WORDS}, {"logs/sub/deeper/y.igc", VALID_WORDS}, {"logs/sub/x.igc", VALID_WORDS},
            {"logs/sub.igc", VALID_WORDS}, {"logs/z.igc.txt", OTHER_ENDING_WORDS}, {"plain.txt", VALID_WORDS}};
    for (const auto& [name, words] : lines)
        expected.push_back(directory + "/" + name + words);
    EXPECT_EQ(lines_of(result.out), expected);
    EXPECT_EQ(result.status, 3);
}

// Root may read any file and directory: run as root, the test runs the
// report as the user nobody, whom permissions bind.
TEST_F(Report, NamesWhatItCannotReadWhenPermissionsApply)
{
    const std::string log = signed_log(SAMPLE_STREAM);
    std::vector<std::string> run_as;
    std::string program = REPORT_WITH_TEST_KEY;
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr)
            GTEST_SKIP() << "skipped: running as root, with no user nobody to run the report as";
        if (access(SETPRIV, X_OK) != 0)
            GTEST_SKIP() << "skipped: running as root, without " << SETPRIV << " to run the report as nobody";
        program = SETPRIV;
        run_as = {"--reuid=" + std::to_string(nobody->pw_uid), "--regid=" + std::to_string(nobody->pw_gid),
            "--clear-groups", REPORT_WITH_TEST_KEY};
        // Whatever the umask, nobody may read the folders up to the locked entries.
        std::filesystem::create_directories(directory + "/logs");
        ASSERT_EQ(chmod(directory.c_str(), 0755), 0);
        ASSERT_EQ(chmod((directory + "/logs").c_str(), 0755), 0);
        const std::string readable = file("readable.igc", log);
        ASSERT_EQ(chmod(readable.c_str(), 0644), 0);
        std::vector<std::string> probe = run_as;
        probe.insert(probe.end(), {"-q", readable});
        const ProgramResult reached = run_program(program, probe);
        if (reached.out != readable + VALID_WORDS + "\n")
            GTEST_SKIP() << "skipped: running as root, and nobody cannot run the report on " << readable << ": "
                         << reached.out << reached.err;
    }
    const std::string locked_file = file("logs/a.igc", log);
    const std::string locked_directory = directory + "/logs/b";
    file("logs/b/inside.igc", log);
    ASSERT_EQ(chmod(locked_file.c_str(), 0), 0);
    ASSERT_EQ(chmod(locked_directory.c_str(), 0), 0);
    std::vector<std::string> arguments = run_as;
    arguments.insert(arguments.end(), {"-q", directory + "/logs"});
    const ProgramResult result = run_program(program, arguments);
    EXPECT_EQ(lines_of(result.out),
        (std::vector<std::string>{locked_file + ": FAILED: cannot open the file: Permission denied" + OPEN_ADVICE,
            locked_directory + ": FAILED: cannot open the file: Permission denied" + OPEN_ADVICE}));
    EXPECT_EQ(result.status, 1);
}

// A walked entry whose type cannot be read may be a log or a directory of
// them: it is a failed line with its error, counted, never passed over.
TEST_F(Report, NamesAWalkedEntryWhoseTypeCannotBeRead)
{
    const std::string valid = file("logs/a.igc", own_log("a"));
    // A folder whose path still fits PATH_MAX, holding a name that takes the
    // entry's own path past it: the folder can be read, the entry's status
    // cannot, for root as for anyone.
    std::string deep = directory + "/logs/b";
    const std::string step(200, 'd');
    while (deep.size() + 1 + step.size() < PATH_MAX - 100)
        deep += "/" + step;
    std::filesystem::create_directories(deep);
    const std::string long_name = std::string(PATH_MAX - deep.size(), 'x') + ".igc";
    ASSERT_LT(long_name.size(), static_cast<std::size_t>(NAME_MAX));
    const int folder = open(deep.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    const int log = openat(folder, long_name.c_str(), O_WRONLY | O_CREAT, 0600);
    EXPECT_GE(log, 0);
    EXPECT_EQ(log >= 0 ? close(log) : 0, 0);
    // A name that does not end in .igc, whose type cannot be read either,
    // could be a directory of logs.
    const std::string long_folder(PATH_MAX - deep.size(), 's');
    EXPECT_EQ(mkdirat(folder, long_folder.c_str(), 0700), 0);
    (void)close(folder);
    const std::string too_long = ": FAILED: cannot open the file: File name too long" + OPEN_ADVICE;
    std::vector<std::string> expected{
        valid + VALID_WORDS, deep + "/" + long_folder + too_long, deep + "/" + long_name + too_long};
    std::size_t failed = 2;
    // Without search permission, a folder lists its names and gives no entry's type.
    if (geteuid() != 0) {
        const std::string unsearchable = directory + "/logs/c";
        file("logs/c/inside.igc", own_log("c"));
        ASSERT_EQ(chmod(unsearchable.c_str(), S_IRUSR), 0);
        expected.push_back(unsearchable + "/inside.igc: FAILED: cannot open the file: Permission denied" + OPEN_ADVICE);
        ++failed;
    }

    const ProgramResult result = report({directory + "/logs"});
    EXPECT_EQ(lines_of(result.out), expected);
    EXPECT_EQ(result.err, summary(1, failed, std::to_string(failed) + " cannot open the file"));
    EXPECT_EQ(result.status, 1);
}

TEST_F(Report, ReadsPathsFromAList)
{
    const std::string valid = file("a.igc", own_log("a"));
    const std::string changed = file(
        "b.igc", SAMPLE_STREAM + ADDED_FIX + g_records(sign_payload(sha1(SAMPLE_STREAM), key_path("test_key.pem"))));
    const std::string newline = file("new\nline.igc", own_log("newline"));
    file("walked/x.igc", own_log("x"));
    file("walked/y.igc", SAMPLE_STREAM);
    const std::string missing = directory + "/missing.igc";
    const std::string walked = directory + "/walked";
    const std::string valid_line = valid + VALID_WORDS;
    const std::string changed_line
        = changed + ": FAILED: lines from line 7 on were added after the recorder signed the log" + APPENDED_ADVICE;
    const std::string walked_lines[] = {walked + "/x.igc" + VALID_WORDS,
        walked + "/y.igc: FAILED: not signed: the log has no signature" + UNSIGNED_ADVICE};
    const std::string missing_line
        = missing + ": FAILED: cannot open the file: No such file or directory" + OPEN_ADVICE;

    const struct {
        const char* why;
        std::string list;
        std::vector<std::string> options;
        bool from_standard_input;
        std::vector<std::string> lines;
    } cases[] = {
        {"lines, with a blank one, a directory and a missing log",
            valid + "\n\n" + walked + "\n" + missing + "\n" + changed, {}, false,
            {valid_line, walked_lines[0], walked_lines[1], missing_line, changed_line}},
        {"the same on standard input", valid + "\n\n" + walked + "\n" + missing + "\n" + changed, {}, true,
            {valid_line, walked_lines[0], walked_lines[1], missing_line, changed_line}},
        {"NUL-separated, with a newline in a path", valid + "\0"s + newline + "\0"s + walked + "\0"s, {"-0"}, true,
            {valid_line, directory + "/new\\nline.igc" + VALID_WORDS, walked_lines[0], walked_lines[1]}},
        {"a list after paths on the command line", changed + "\n", {valid}, false, {valid_line, changed_line}},
        // The system would open the path up to the zero byte: another file than the one named.
        {"a zero byte in a line", valid + "\0x\n"s + valid + "\n", {}, false,
            {valid + "\\x00x: FAILED: cannot open the file: Invalid argument" + OPEN_ADVICE, valid_line}},
        {"a line longer than any path", std::string(5000, 'p') + "\n" + valid + "\n", {}, false,
            {std::string(PATH_MAX, 'p') + ": FAILED: cannot open the file: File name too long" + OPEN_ADVICE,
                valid_line}},
        // One CR before each LF goes, as a list written on Windows has it; others are the path's.
        {"CR LF line ends", valid + "\r\n" + missing + "\r\r\n" + changed + "\r", {}, false,
            {valid_line, missing + "\\r: FAILED: cannot open the file: No such file or directory" + OPEN_ADVICE,
                changed + "\\r: FAILED: cannot open the file: No such file or directory" + OPEN_ADVICE}},
        {"a CR in a NUL-separated list is the path's", valid + "\r\n\0"s, {"-0"}, false,
            {valid + "\\r\\n: FAILED: cannot open the file: No such file or directory" + OPEN_ADVICE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string list = file("list", c.list);
        std::vector<std::string> arguments{"-q", "--files-from", c.from_standard_input ? "-" : list};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ProgramResult result = c.from_standard_input ? report_reading(list, arguments) : report(arguments);
        EXPECT_EQ(lines_of(result.out), c.lines);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "");
    }

    // Closed, the descriptor of standard input would go to the first log opened,
    // and the list be read from it.
    const std::string body = repeated(ADDED_FIX, 3000);
    std::vector<std::string> many_lines;
    for (int i = 10; i < 50; ++i)
        many_lines.push_back(file("many/" + std::to_string(i) + ".igc",
                                 signed_log(SAMPLE_STREAM + "LPEL" + std::to_string(i) + "\r\n" + body))
            + VALID_WORDS);
    const ProgramResult closed_input = run_program(
        "/bin/sh", {"-c", "exec \"$0\" -q -j 1 --files-from=- \"$1\" <&-", REPORT_WITH_TEST_KEY, directory + "/many"});
    EXPECT_EQ(closed_input.status, 0);
    EXPECT_EQ(lines_of(closed_input.out), many_lines);

    const struct {
        const char* why;
        std::string list;
        std::vector<std::string> lines;
        std::string err;
    } broken_lists[] = {
        {"a list that cannot be opened", missing, {},
            "vali-pelmora-report: cannot open the list " + missing + ": No such file or directory\n"},
        // A directory opens, and its first read fails: the logs named on the
        // command line are checked, and the run is no success all the same.
        {"a list that cannot be read", directory, {valid_line},
            "vali-pelmora-report: cannot read the list " + directory + ": Is a directory\n" + summary(1, 0)},
    };
    for (const auto& c : broken_lists) {
        SCOPED_TRACE(c.why);
        const ProgramResult result = report({"--files-from", c.list, valid});
        EXPECT_EQ(lines_of(result.out), c.lines);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.status, 1);
    }
}

TEST_F(Report, ReadsALogFromAFifoOnce)
{
    const Deadline deadline(THREAD_TEST_SECONDS);
    const std::string fifo = directory + "/log.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Lines added after signing: a stream cannot be read a second time to find where.
    const std::string log
        = SAMPLE_STREAM + ADDED_FIX + g_records(sign_payload(sha1(SAMPLE_STREAM), key_path("test_key.pem")));
    // The open for writing waits until the report opens the FIFO for reading, so the writer must
    // run beside the program and not before it.
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, log.data(), log.size()), static_cast<ssize_t>(log.size()));
        close(fd);
    });
    const ProgramResult result
        = run_program(REPORT_WITH_TEST_KEY, {"--json", fifo}, {}, std::chrono::seconds{PROGRAM_IN_THREAD_TEST_SECONDS});
    // The thread uses `fifo` and `log` by reference and must end before they go. A std::thread
    // destroyed without a join would also end the whole test program.
    writer.join();
    // A regular file made in this way is content-appended, as the table of reasons shows. Here the
    // place of the addition cannot be looked up, so the more general reason stands.
    EXPECT_EQ(json_field(result.out, "reason"), "\"content-changed\"");
    EXPECT_EQ(result.status, 1);
}

TEST_F(Report, WritesPathsThatAreNotUtf8AsValidJson)
{
    const std::string latin1 = file("caf\xe9.igc", signed_log(SAMPLE_STREAM));
    const std::string control = file("tab\there.igc", SAMPLE_STREAM + "LPELTAB\r\n");
    const ProgramResult json = report({"-q", "--json", latin1, control});
    const std::vector<std::string> lines = lines_of(json.out);
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(json_field(lines[0], "path"), "\"" + directory + "/caf\\udce9.igc\"");
    EXPECT_EQ(json_field(lines[1], "path"), "\"" + directory + "/tab\\there.igc\"");
    const ProgramResult human = report({"-q", latin1, control});
    EXPECT_EQ(lines_of(human.out),
        (std::vector<std::string>{directory + "/caf\\xe9.igc" + VALID_WORDS,
            directory + "/tab\\there.igc: FAILED: not signed: the log has no signature" + UNSIGNED_ADVICE}));
}

TEST_F(Report, AVerdictThatCannotBeWrittenIsNoSuccess)
{
    const std::string valid = file("valid.igc", signed_log(SAMPLE_STREAM));
    // The two thousand fixes make the signed content larger than one buffer of standard output, so
    // that writing fails before the end.
    const std::string large = file("large.igc", signed_log(SAMPLE_STREAM + repeated(ADDED_FIX, 2000)));
    // An empty stdout_path stands for a closed standard output. The help and the version expect no
    // message, just the status; the others name what could not be written.
    const struct {
        const char* why;
        std::vector<std::string> arguments;
        std::string stdout_path;
        std::string err;
    } cases[] = {
        {"verdicts to a full device", {valid, valid}, "/dev/full",
            "vali-pelmora-report: cannot write the verdicts: No space left on device\n"},
        {"verdicts to a closed standard output", {valid}, "",
            "vali-pelmora-report: standard output is closed: nothing can be written\n"},
        {"the signed content to a full device", {"--stream", valid}, "/dev/full",
            "vali-pelmora-report: cannot write the signed content: No space left on device\n"},
        // Past stdio's buffer a write fails on the way and the last flush has
        // nothing left to fail on: only the stream's error mark tells.
        {"signed content larger than stdio's buffer to a full device", {"--stream", large}, "/dev/full",
            "vali-pelmora-report: cannot write the signed content: No space left on device\n"},
        {"the version to a full device", {"--version"}, "/dev/full", ""},
        {"the help to a closed standard output", {"--help"}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const ProgramResult result = run_program_writing_to(REPORT_WITH_TEST_KEY, c.arguments, c.stdout_path);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
    }
}

// A log whose signed content is known without the scanner's rules: content
// lines shorter than a piece that start with neither G nor L, signed with
// CR LF ends but written with runs of LF, between blank lines and foreign L
// records, which are not signed.
struct TameLog {
    // The log as it is written to the file, with its mixed line ends, the unsigned lines and the G
    // records.
    std::string log;
    // The bytes that the scanner must hash and --stream must write: the content lines alone, each
    // with CR LF.
    std::string signed_content;
};

TameLog tame_log(std::mt19937_64& random, std::size_t size)
{
    TameLog tame;
    bool lf_run = false;
    while (tame.signed_content.size() < size) {
        // The kind of line end changes only now and then, so that runs of LF lines and runs of CR
        // LF lines follow each other and both ways of handling a line get long stretches and many
        // changeovers.
        if (uniform(random, 0, 20) == 0)
            lf_run = !lf_run;
        // Most lines have up to 80 characters; now and then one has 900 to 1020, to come near the
        // longest that is still scanned as a whole.
        const std::size_t length = uniform(random, 0, 30) == 0 ? uniform(random, 900, 1020) : uniform(random, 1, 80);
        // The B takes one character of the length, which is at least 1, so the count of random
        // bytes never goes below zero. It also keeps the line from starting with G or L, whatever
        // the random text is.
        const std::string line = "B" + random_bytes(random, length - 1, TEXT);
        // The signed side gets CR LF even when the log gets a bare LF; this is the rule that the
        // comparison checks.
        tame.signed_content += line + "\r\n";
        tame.log += line + (lf_run ? "\n" : "\r\n");
        if (uniform(random, 0, 40) == 0)
            tame.log += pick(random, {"LXYZNOTE:NOT SIGNED\r\n", "\r\n", "\n"});
    }
    // The signature is made over the signed content and not over the log as written, so the log is
    // valid although the two differ.
    tame.log += g_records(sign_payload(sha1(tame.signed_content), key_path("test_key.pem")));
    return tame;
}

TEST_F(Report, StreamsTheBytesThatAreHashed)
{
    // LF ends, a blank line, a foreign L record and the signature in the middle.
    const std::string log = "APEL0A7FLIGHT:1\nHFDTE150826\n\nLXYZNOTE:NOT SIGNED\n"
        + g_records(sign_payload(sha1("APEL0A7FLIGHT:1\r\nHFDTE150826\r\nLPELMODE:THERMAL\r\nB1015124712345N\r\n"),
            key_path("test_key.pem")))
        + "LPELMODE:THERMAL\r\nB1015124712345N";
    const std::string signed_content = "APEL0A7FLIGHT:1\r\nHFDTE150826\r\nLPELMODE:THERMAL\r\nB1015124712345N\r\n";
    const std::string path = file("log.igc", log);
    const ProgramResult stream = report({"--stream", path});
    EXPECT_EQ(stream.out, signed_content);
    EXPECT_EQ(stream.status, 0);
    EXPECT_EQ(stream.err, "");
    // The same file must also be found valid. Together the two runs tie what is written to what is
    // signed: equal output alone would not show that these bytes are the ones hashed.
    EXPECT_EQ(lines_of(report({"-q", path}).out), std::vector<std::string>{path + VALID_WORDS});

    // Across many refills of the scanner's read block, lines copied to put
    // their end right meeting lines written where they stand.
    std::mt19937_64 random(8);
    // The generator has a fixed seed, so each run of the test gets the same log and a failure can
    // be repeated.
    const TameLog long_log = tame_log(random, 400000);
    const ProgramResult long_stream = report({"--stream", file("long.igc", long_log.log)});
    // Compared as one truth value, as a failed comparison of the texts would print some 400000
    // bytes of each.
    EXPECT_TRUE(long_stream.out == long_log.signed_content);
    EXPECT_EQ(long_stream.status, 0);

    const std::string bad_digit = ": the signature holds the character 'a', where only 0 to 9 and A to F belong";
    const struct {
        const char* why;
        std::string path;
        std::string out;
        std::string problem;
    } cut_cases[] = {
        {"a bad G record after lines copied to put their LF right",
            file("broken.igc", "HFDTE150826\nG0a\nB1015124712345N\n"), "HFDTE150826\r\n", "line 2" + bad_digit},
        // Lines that stand in the read block as they are hashed wait to be
        // written in one run: the failure must not drop them.
        {"a bad G record after CR LF lines", file("broken-crlf.igc", "HFDTE150826\r\nB1015124712345N\r\nG0a\r\n"),
            "HFDTE150826\r\nB1015124712345N\r\n", "line 3" + bad_digit},
        // A directory opens for reading, and its first read fails.
        {"a read error, in its own words", directory, "",
            "reading stopped with an error after 0 bytes: Is a directory"},
    };
    for (const auto& c : cut_cases) {
        SCOPED_TRACE(c.why);
        const ProgramResult cut = report({"--stream", c.path});
        EXPECT_EQ(cut.out, c.out);
        // Content that was partly written is no success, so that a script reading the output can
        // tell from the status that it is cut short.
        EXPECT_EQ(cut.status, 1);
        EXPECT_EQ(cut.err,
            "vali-pelmora-report: " + c.path + ": " + c.problem + "; the signed content written stops there\n");
    }

    const ProgramResult missing = report({"--stream", directory + "/missing.igc"});
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(
        missing.err, "vali-pelmora-report: cannot open " + directory + "/missing.igc: No such file or directory\n");
}

// What the test-key report shows on a terminal that is its standard error,
// and its standard output unless `out_path` names a file for that; its wait
// status in `status`, -1 when it could not be started.
std::string shown_on_terminal(std::vector<std::string> arguments, const std::string* out_path, int& status)
{
    arguments.insert(arguments.begin(), REPORT_WITH_TEST_KEY);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    status = -1;
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        return "";
    if (child == 0) {
        if (out_path != nullptr) {
            const int out = open(out_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || dup2(out, STDOUT_FILENO) < 0)
                _exit(127);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    // Reading fails once the program has ended and closed the terminal.
    for (ssize_t got = 0; (got = read(terminal, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<std::size_t>(got));
    if (waitpid(child, &status, 0) != child)
        status = -1;
    close(terminal);
    return shown;
}

TEST_F(Report, DrawsProgressOnATerminalOnlyAndErasesIt)
{
    // Ending the test closes the terminal, which ends the program on it.
    const Deadline deadline(THREAD_TEST_SECONDS);
    std::vector<std::string> paths;
    std::string list;
    for (int i = 0; i < 40; ++i) {
        paths.push_back(file("logs/" + std::to_string(i) + ".igc", own_log(std::to_string(i))));
        list += paths.back() + "\n";
    }
    const std::string list_file = file("list", list);
    const std::string out_path = directory + "/out";
    // Each drawing starts by erasing the line; the terminal turns LF into CR LF.
    const std::string drawing = "\r\x1b\\[K[0-9]+( of [0-9]+ logs| logs?), 0 failed(, [0-9]+ MB/s)?";
    const struct {
        const char* why;
        std::vector<std::string> arguments;
        std::size_t logs;
        std::string shown;
    } cases[] = {
        {"three paths", {"-j", "1", paths[0], paths[1], paths[2]}, 3,
            "(\r\x1b\\[K[1-3]( of 3 logs| logs?), 0 failed(, [0-9]+ MB/s)?)+\r\x1b\\[K3 logs: 3 valid, 0 failed\r\n"},
        // One thread takes at most 16 logs ahead, so the first drawing comes
        // while the list is still being read: no total yet.
        {"a list longer than the logs taken ahead", {"-j", "1", "--files-from", list_file}, 40,
            "\r\x1b\\[K[0-9]+ logs?, 0 failed(, [0-9]+ MB/s)?(" + drawing
                + ")*\r\x1b\\[K40 logs: 40 valid, 0 failed\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        int status = -1;
        const std::string shown = shown_on_terminal(c.arguments, &out_path, status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < c.logs; ++i)
            lines.push_back(paths[i] + VALID_WORDS);
        EXPECT_EQ(lines_of(read_file(out_path)), lines);
        EXPECT_TRUE(std::regex_match(shown, std::regex(c.shown))) << shown;
    }
}

// A line written while the progress line is on show must first erase it,
// the line of a file a walk does not check as well as a log's.
TEST_F(Report, ErasesTheProgressLineBeforeEachLineOnTheSameTerminal)
{
    const Deadline deadline(THREAD_TEST_SECONDS);
    const std::string first = file("shared/a.igc", own_log("a"));
    const std::string zipped = file("shared/b.zip", "not even zipped");
    const std::string renamed = file("shared/c.igc.txt", own_log("c"));
    const std::string last = file("shared/d.igc", own_log("d"));
    int status = -1;
    const std::string shown = shown_on_terminal({"-j", "1", directory + "/shared"}, nullptr, status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    // The terminal turns LF into CR LF.
    for (const std::string& line :
        {first + VALID_WORDS, zipped + ARCHIVE_WORDS, renamed + OTHER_ENDING_WORDS, last + VALID_WORDS})
        EXPECT_NE(shown.find(line + "\r\n"), std::string::npos) << line << "\n" << shown;
    // Each drawing of the progress line is followed by the CR that erases it,
    // never by a line.
    const std::regex drawing("\x1b\\[K[0-9]+( of [0-9]+ logs| logs?), 0 failed(, [0-9]+ MB/s)?");
    std::size_t drawings = 0;
    for (auto found = std::sregex_iterator(shown.begin(), shown.end(), drawing); found != std::sregex_iterator();
         ++found, ++drawings) {
        const std::size_t end = static_cast<std::size_t>(found->position() + found->length());
        EXPECT_EQ(shown.substr(end, 1), "\r") << "a line runs into the progress line:\n" << shown;
    }
    EXPECT_GT(drawings, 0U) << shown;
}

TEST_F(Report, KeepsMemoryFlatOverAHundredThousandListedPaths)
{
    // The lists repeat these hundred files: path i is log i % 100. A list of 100000 paths thus
    // names each file 1000 times and needs no more files than a short one.
    constexpr std::size_t LOGS = 100;
    std::vector<std::string> logs;
    for (std::size_t i = 0; i < LOGS; ++i)
        logs.push_back(
            file("log" + std::to_string(i) + ".igc", signed_log(SAMPLE_STREAM + "LPEL" + std::to_string(i) + "\r\n")));
    const auto list_of = [&](std::size_t count) {
        std::string list;
        for (std::size_t i = 0; i < count; ++i)
            list += logs[i % LOGS] + "\n";
        return file("list" + std::to_string(count), list);
    };
    // AddressSanitizer's quarantine of freed memory and its stack frames kept
    // on the heap grow to bounds far above what the program itself uses.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // The options already set are kept and the two for the measurement are put after them. A
    // missing variable counts as empty text, as a std::string must not be made from a null
    // pointer.
    const std::vector<std::string> environment{"ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? sanitizer : "")
        + ":quarantine_size_mb=0:detect_stack_use_after_return=0"};
    const std::string peak_file = directory + "/peak";
    const auto run_measured = [&](const std::string& list, long& peak_kib) {
        const ProgramResult result = run_program(
            MEASURE_PEAK, {peak_file, REPORT_WITH_TEST_KEY, "-j", "2", "--files-from", list}, environment);
        // The peak is read only after a run that succeeded; otherwise the file may be missing or
        // may still hold the number of the run before. The peak is then 0, and the checks of the
        // status tell of the failure.
        peak_kib = result.status == 0 ? std::stol(read_file(peak_file)) : 0;
        return result;
    };
    long small_peak = 0;
    long large_peak = 0;
    const ProgramResult small = run_measured(list_of(1000), small_peak);
    // A run that is stuck is killed at the time limit; the second would be too.
    ASSERT_EQ(small.status, 0) << small.err;
    // The list is a hundred times as long as the first, while the program, the files and the
    // number of threads are the same, so a difference in the peak comes from the number of paths.
    const ProgramResult large = run_measured(list_of(100000), large_peak);
    EXPECT_EQ(large.status, 0);
    EXPECT_EQ(large.err, summary(100000, 0));
    const std::vector<std::string> lines = lines_of(large.out);
    ASSERT_EQ(lines.size(), 100000U);
    // An assertion, so that the loop stops at the first wrong line and does not report up to
    // 100000 of them.
    for (std::size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], logs[i % LOGS] + VALID_WORDS) << "line " << i + 1;
    // A tenth more is allowed for chance: with a first peak of 20000 KiB the second may reach
    // 22000. Keeping even a few bytes for each path would grow with the list and show here.
    EXPECT_LE(large_peak, small_peak + small_peak / 10);
}

std::string hex(const Bytes& bytes)
{
    std::string text;
    for (const unsigned char byte : bytes) {
        // The upper four bits come first, so the byte 5B is written as "5b".
        text += "0123456789abcdef"[byte >> 4];
        text += "0123456789abcdef"[byte & 0x0F];
    }
    return text;
}

// The cells of a CSV file as Python's csv module reads them, strict UTF-8:
// a row a line, cells apart by a unit separator (which the report escapes).
std::vector<std::vector<std::string>> csv_read_by_python(const std::string& path)
{
    // The path is $0 of the shell and reaches Python as its first argument. With newline="" Python
    // leaves the line ends to the csv module, and strict=True makes badly quoted text an error,
    // which shows in the exit status.
    const ProgramResult python = run_program("/bin/sh",
        {"-c",
            "exec python3 -c 'import csv, sys\n"
            "with open(sys.argv[1], newline=\"\", encoding=\"utf-8\") as f:\n"
            "    for row in csv.reader(f, strict=True): print(\"\\x1f\".join(row))' \"$0\"",
            path});
    EXPECT_EQ(python.status, 0) << python.err;
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : lines_of(python.out)) {
        rows.emplace_back();
        std::size_t start = 0;
        // A row with n separators has n + 1 cells. The loop takes those that a separator follows
        // and the line after it takes the last one, so empty cells are kept, also at the end of a
        // row.
        for (std::size_t end = line.find('\x1f'); end != std::string::npos; end = line.find('\x1f', start)) {
            rows.back().push_back(line.substr(start, end - start));
            start = end + 1;
        }
        rows.back().push_back(line.substr(start));
    }
    return rows;
}

TEST_F(Report, WritesCsvThatPythonReadsBackAndNoSpreadsheetRuns)
{
    const std::string header = "APEL0A7FLIGHT:1\r\nHFDTEDATE:150826,01\r\nHFPLTPILOTINCHARGE:=HYPERLINK(\"x\")\r\n"
                               "HFCIDCOMPETITIONID:+1\r\nHFGIDGLIDERID:-2\r\nHFGTYGLIDERTYPE:@SUM(A1)\r\n";
    const std::string stream = header + SAMPLE_STREAM.substr(SAMPLE_STREAM.find("I02"));
    const std::string foreign
        = "AXYZ0A7\r\nHFPLTPILOT:caf\xe9\x1b[2J\r\n" + SAMPLE_STREAM.substr(SAMPLE_STREAM.find("I02"));
    const std::string original = file("csv/-flight,1.igc", signed_log(stream));
    file("csv/copy\n\"q\".igc", signed_log(stream));
    file("csv/caf\xe9.igc", foreign + g_records(sign_payload(sha1(SAMPLE_STREAM), key_path("test_key.pem"))));
    file("csv/unsigned.igc", SAMPLE_STREAM + "LPELNONE\r\n");
    const std::string odd_maker = "A\x1b\xe9Z0A7\r\n" + SAMPLE_STREAM.substr(SAMPLE_STREAM.find("I02"));
    file("csv/odd-maker.igc", odd_maker + g_records(sign_payload(sha1(SAMPLE_STREAM), key_path("test_key.pem"))));
    // An empty path, as a script's empty "$f" passes it.
    const std::vector<std::string> names{
        "-flight,1.igc", "copy\n\"q\".igc", "caf\xe9.igc", "unsigned.igc", "odd-maker.igc", ""};
    const auto run_in_folder = [&](const std::vector<std::string>& options) {
        std::vector<std::string> arguments{
            "-c", "cd \"$0\" && shift && exec \"$@\"", directory + "/csv", "sh", REPORT_WITH_TEST_KEY, "-j", "2"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.emplace_back("--");
        arguments.insert(arguments.end(), names.begin(), names.end());
        return run_program("/bin/sh", arguments);
    };

    const ProgramResult csv = run_in_folder({"--csv"});
    EXPECT_EQ(csv.status, 1);
    EXPECT_EQ(csv.err,
        "6 logs: 2 valid, 2 failed, 2 not checked (logs of other makers); failed: 1 cannot open the file, 1 not "
        "signed\n");
    EXPECT_EQ(csv.out.substr(0, csv.out.find('\n') + 1),
        "path,verdict,reason,detail,advice,line,maker,recorder,date,pilot,competition_id,glider_id,glider_type,"
        "same_as,signed_sha1,key\r\n");
    // For spreadsheet programs: the same bytes after a UTF-8 byte-order mark.
    const ProgramResult marked = run_in_folder({"--csv=spreadsheet", "-q"});
    EXPECT_EQ(marked.status, 1);
    EXPECT_EQ(marked.out, "\xEF\xBB\xBF" + csv.out);
    const std::string csv_path = file("out.csv", csv.out);
    const std::string signed_sha1 = hex(sha1(stream));
    const std::vector<std::vector<std::string>> expected{
        {"path", "verdict", "reason", "detail", "advice", "line", "maker", "recorder", "date", "pilot",
            "competition_id", "glider_id", "glider_type", "same_as", "signed_sha1", "key"},
        // A leading -, =, + or @ would run as a formula.
        {"'-flight,1.igc", "valid", "", "signed with key test_key.pub", "", "", "PEL", "PEL0A7", "2026-08-15",
            "'=HYPERLINK(\"x\")", "'+1", "'-2", "'@SUM(A1)", "", signed_sha1, "test_key.pub"},
        // The same flight handed in twice; a newline in a path is written as the report's lines write it.
        {"copy\\n\"q\".igc", "valid", "", "signed with key test_key.pub", "", "", "PEL", "PEL0A7", "2026-08-15",
            "'=HYPERLINK(\"x\")", "'+1", "'-2", "'@SUM(A1)", "'-flight,1.igc", signed_sha1, "test_key.pub"},
        // A path that is not UTF-8 escaped; a pilot's name that is not UTF-8 read as Latin-1, its control
        // character replaced.
        {"caf\\xe9.igc", "not-checked", "other-maker", "a log of maker XYZ, which this validator cannot check",
            "Check it with that maker's own validator: nothing here says it is wrong.", "", "XYZ", "XYZ0A7", "",
            "caf\xc3\xa9\xef\xbf\xbd[2J", "", "", "", "", hex(sha1(foreign)), "test_key.pub"},
        {"unsigned.igc", "failed", "no-signature", "not signed: the log has no signature",
            "Submit the file that the recorder wrote: a log that a program wrote or converted has no signature.", "",
            "PEL", "PEL0A7", "2026-08-15", "", "", "", "", "", hex(sha1(SAMPLE_STREAM + "LPELNONE\r\n")), ""},
        // A maker code of a control character and a byte that is not UTF-8: the code escaped, the recorder read
        // as Latin-1 with its control character replaced and cut to the six bytes it had.
        {"odd-maker.igc", "not-checked", "other-maker", "a log of maker \\x1b\\xe9Z, which this validator cannot check",
            "Check it with that maker's own validator: nothing here says it is wrong.", "", "\\x1b\\xe9Z",
            "\xef\xbf\xbd\xc3\xa9Z", "", "", "", "", "", "", hex(sha1(odd_maker)), "test_key.pub"},
        {"", "failed", "cannot-open", "cannot open the file: No such file or directory",
            "Check that the file is there and that this program may read it.", "", "", "", "", "", "", "", "", "", "",
            ""},
    };
    EXPECT_EQ(csv_read_by_python(csv_path), expected);

    const ProgramResult human = run_in_folder({"-q"});
    const std::vector<std::string> lines = lines_of(human.out);
    ASSERT_EQ(lines.size(), 6U);
    EXPECT_EQ(lines[1],
        "copy\\n\"q\".igc: VALID: signed with key test_key.pub; pilot =HYPERLINK(\"x\"), competition ID +1; the same "
        "flight as -flight,1.igc");
    EXPECT_EQ(lines[2],
        "caf\\xe9.igc: NOT CHECKED: a log of maker XYZ, which this validator cannot check; pilot "
        "caf\xc3\xa9\xef\xbf\xbd[2J"
            + OTHER_MAKER_ADVICE);
    const ProgramResult json = run_in_folder({"-q", "--json"});
    const std::vector<std::string> objects = lines_of(json.out);
    ASSERT_EQ(objects.size(), 6U);
    EXPECT_EQ(json_field(objects[0], "same_as"), "null");
    EXPECT_NE(objects[1].find("\"same_as\": \"-flight,1.igc\""), std::string::npos) << objects[1];
    EXPECT_EQ(json_field(objects[2], "verdict"), "\"not-checked\"");
    EXPECT_EQ(json_field(objects[2], "if_checked"), "\"content-changed\"");
    EXPECT_EQ(json_field(objects[2], "pilot"), "\"caf\xc3\xa9\xef\xbf\xbd[2J\"");

    EXPECT_EQ(report({"--csv", "--json", original}).status, 2);
}

// A valid line ends with who flew, as far as the header names them: the
// pilot, the competition ID, both, or neither.
TEST_F(Report, NamesThePilotAndTheCompetitionIdTheHeaderGives)
{
    const std::string head = "APEL0A7FLIGHT:1\r\nHFDTE150826\r\n";
    const std::string rest = SAMPLE_STREAM.substr(SAMPLE_STREAM.find("I02"));
    const struct {
        const char* why;
        std::string header_lines;
        std::string who;
    } cases[] = {
        {"a pilot and a competition ID", "HFPLTPILOTINCHARGE:Jane Doe\r\nHFCIDCOMPETITIONID:JD\r\n",
            "; pilot Jane Doe, competition ID JD"},
        {"a pilot alone", "HFPLTPILOTINCHARGE:Jane Doe\r\n", "; pilot Jane Doe"},
        {"a competition ID alone", "HFCIDCOMPETITIONID:JD\r\n", "; competition ID JD"},
        {"a competition ID and an empty pilot", "HFPLTPILOTINCHARGE:\r\nHFCIDCOMPETITIONID:JD\r\n",
            "; competition ID JD"},
        {"a glider alone", "HFGIDGLIDERID:D-1234\r\nHFGTYGLIDERTYPE:ASG 29\r\n", ""},
        {"neither", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string log = file("who.igc", signed_log(head + c.header_lines + rest));
        const ProgramResult result = report({"-q", log});
        EXPECT_EQ(result.out, log + VALID_WORDS + c.who + "\n");
        EXPECT_EQ(result.status, 0);
    }
}

const std::string DEMONSTRATION_LINE
    = "This build holds only a demonstration key: it accepts the example logs and no real recorder's log.";

// A build that holds only the demonstration key says so wherever it gives a
// verdict; a build with any other key says nothing of it.
TEST_F(Report, SaysWhenItHoldsOnlyTheDemonstrationKey)
{
    const std::string ours = file("ours.igc", signed_log(SAMPLE_STREAM));
    const std::string example = EXAMPLES_DIR "/flight.igc";

    const ProgramResult demonstration = run_program(REPORT, {ours});
    EXPECT_EQ(demonstration.status, 1);
    EXPECT_EQ(demonstration.out,
        ours
            + ": FAILED: signed with a key this build does not hold: this build holds only a demonstration key, so a "
              "real recorder's log always reads so here. Check the log with a validator that holds the maker's real "
              "keys: this one accepts only the example logs.\n");
    EXPECT_EQ(demonstration.err,
        "1 log: 0 valid, 1 failed; failed: 1 signed with a key this build does not hold\n" + DEMONSTRATION_LINE + "\n");
    EXPECT_EQ(json_field(run_program(REPORT, {"--json", "-q", ours}).out, "advice"),
        "\"Check the log with a validator that holds the maker's real keys: this one accepts only the example "
        "logs.\"");
    const ProgramResult demonstration_version = run_program(REPORT, {"--version"});
    EXPECT_NE(demonstration_version.out.find("\n" + DEMONSTRATION_LINE + "\n"), std::string::npos)
        << demonstration_version.out;

    const ProgramResult real = report({example});
    EXPECT_EQ(real.status, 1);
    EXPECT_EQ(real.out,
        example
            + ": FAILED: signed with a key this build does not hold, or its signature was changed; pilot Jane Doe, "
              "competition ID JD"
            + WRONG_KEY_ADVICE + "\n");
    EXPECT_EQ(real.err, "1 log: 0 valid, 1 failed; failed: 1 signed with a key this build does not hold\n");
    const std::string real_json = report({"--json", "-q", example}).out;
    EXPECT_NE(real_json.find("\"advice\": \"Download the log from the recorder again; if it reads the same, ask the "
                             "organiser which validator holds the recorder's key.\", "),
        std::string::npos)
        << real_json;
    const ProgramResult real_version = report({"--version"});
    EXPECT_EQ(real_version.out.find("demonstration"), std::string::npos) << real_version.out;
}

// Another maker's log is neither valid nor failed: every output says
// not-checked, and the exit status tells a script so when nothing failed.
TEST_F(Report, KeepsOtherMakersLogsApartFromFailures)
{
    const std::string other_stream = "AXYZ0A7FLIGHT:1\r\n" + SAMPLE_STREAM.substr(SAMPLE_STREAM.find("HFDTE"));
    for (int i = 0; i < 33; ++i)
        file("scorer/other-" + std::to_string(100 + i) + ".igc",
            signed_log(other_stream + "LPEL" + std::to_string(i) + "\r\n", key_path("other_key.pem")));
    file("scorer/valid.igc", signed_log(SAMPLE_STREAM));
    const std::string folder = directory + "/scorer";

    const ProgramResult without_failure = report({folder});
    EXPECT_EQ(without_failure.status, 3);
    EXPECT_EQ(without_failure.err, "34 logs: 1 valid, 0 failed, 33 not checked (logs of other makers)\n");
    const std::vector<std::string> lines = lines_of(without_failure.out);
    ASSERT_EQ(lines.size(), 34U);
    EXPECT_EQ(lines[0],
        folder + "/other-100.igc: NOT CHECKED: a log of maker XYZ, which this validator cannot check"
            + OTHER_MAKER_ADVICE);
    EXPECT_EQ(lines[33], folder + "/valid.igc" + VALID_WORDS);

    std::string altered = signed_log(SAMPLE_STREAM);
    altered[altered.find("0823456") + 6] = '7';
    file("scorer/altered.igc", altered);
    const ProgramResult text = report({folder});
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.err,
        "35 logs: 1 valid, 1 failed, 33 not checked (logs of other makers); failed: 1 changed after the "
        "recorder signed it\n");
    EXPECT_EQ(lines_of(text.out)[0],
        folder + "/altered.igc: FAILED: the log was changed after the recorder signed it" + CHANGED_ADVICE);

    const ProgramResult json = report({"--json", "-q", folder});
    const ProgramResult csv = report({"--csv", "-q", folder});
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(csv.status, 1);
    const std::vector<std::string> objects = lines_of(json.out);
    const std::vector<std::string> rows = lines_of(csv.out);
    ASSERT_EQ(objects.size(), 35U);
    ASSERT_EQ(rows.size(), 36U);
    std::size_t valid = 0;
    std::size_t failed = 0;
    std::size_t not_checked = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const std::string verdict = json_field(objects[i], "verdict");
        const std::string cell = rows[i + 1].substr(rows[i + 1].find(',') + 1);
        SCOPED_TRACE(objects[i]);
        EXPECT_EQ(cell.substr(0, cell.find(',')), verdict.substr(1, verdict.size() - 2));
        valid += verdict == "\"valid\"" ? 1U : 0U;
        failed += verdict == "\"failed\"" ? 1U : 0U;
        if (verdict == "\"not-checked\"") {
            ++not_checked;
            EXPECT_EQ(json_field(objects[i], "reason"), "\"other-maker\"");
            EXPECT_EQ(json_field(objects[i], "if_checked"), "\"wrong-key\"");
        }
    }
    EXPECT_EQ(valid, 1U);
    EXPECT_EQ(failed, 1U);
    EXPECT_EQ(not_checked, 33U);
    EXPECT_EQ(csv.out.find("wrong-key"), std::string::npos);
}

// The summary names failures in the words their lines use: a file that is
// empty or saved as UTF-16 fails as not signed, and its line says why.
TEST_F(Report, CountsFailuresByTheWordsOfTheirLines)
{
    const std::string unsigned_log = file("words/a.igc", SAMPLE_STREAM);
    const std::string empty = file("words/b.igc", "");
    const std::string wide = file("words/c.igc",
        "\xFF\xFE"
        "A\0P\0E\0L\0\r\0\n\0"s);
    const ProgramResult result = report({directory + "/words"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
        unsigned_log + ": FAILED: not signed: the log has no signature" + UNSIGNED_ADVICE + "\n" + empty
            + ": FAILED: the file is empty. Download the log from the recorder again.\n" + wide
            + ": FAILED: a text editor saved the file as UTF-16 text; a log is plain ASCII. Submit the file as the "
              "recorder wrote it, not as an editor saved it.\n");
    EXPECT_EQ(result.err, summary(0, 3, "1 not signed, 1 the file is empty, 1 as UTF-16 text"));
    const std::vector<std::string> objects = lines_of(report({"--json", "-q", directory + "/words"}).out);
    ASSERT_EQ(objects.size(), 3U);
    for (const std::string& object : objects)
        EXPECT_EQ(json_field(object, "reason"), "\"no-signature\"");
}

// A log signed as flown on `day`, given as HFDTE's DDMMYY, or with no date
// line when `day` is empty.
std::string log_of_day(const std::string& day, const std::string& name)
{
    std::string stream = SAMPLE_STREAM;
    const std::size_t date = stream.find("HFDTE150826\r\n");
    stream.replace(date, 13, day.empty() ? "" : "HFDTE" + day + "\r\n");
    return signed_log(stream + "LPEL" + name + "\r\n");
}

// With --date, a valid log of another day, or of none, stays valid and says
// so in every output; a failed log says only why it failed.
TEST_F(Report, SaysOfAValidLogFlownOnAnotherDay)
{
    const std::string that_day = file("day/a.igc", log_of_day("160826", "a"));
    const std::string day_before = file("day/b.igc", log_of_day("150826", "b"));
    const std::string no_day = file("day/c.igc", log_of_day("", "c"));
    const std::string calendar_error = file("day/d.igc", log_of_day("310226", "d"));
    const std::string folder = directory + "/day";
    const ProgramResult text = report({"--date", "2026-08-16", folder});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out,
        that_day + VALID_WORDS + "\n" + day_before + VALID_WORDS + "; flown on 2026-08-15, not 2026-08-16\n" + no_day
            + VALID_WORDS + "; no flight date in its header\n" + calendar_error + VALID_WORDS
            + "; no flight date in its header\n");
    EXPECT_EQ(text.err,
        "4 logs: 4 valid, 0 failed; of the valid, 1 not flown on 2026-08-16, 2 with no flight date in its header\n");
    EXPECT_EQ(report({"--date=2026-08-15", day_before}).err, summary(1, 0));

    const std::vector<std::string> objects = lines_of(report({"--json", "-q", "--date=2026-08-16", folder}).out);
    ASSERT_EQ(objects.size(), 4U);
    EXPECT_NE(objects[0].find("\"detail\": \"signed with key test_key.pub\", "), std::string::npos) << objects[0];
    EXPECT_NE(objects[1].find("\"detail\": \"signed with key test_key.pub; flown on 2026-08-15, not 2026-08-16\", "),
        std::string::npos)
        << objects[1];
    EXPECT_EQ(json_field(objects[1], "verdict"), "\"valid\"");
    EXPECT_NE(objects[2].find("\"detail\": \"signed with key test_key.pub; no flight date in its header\", "),
        std::string::npos)
        << objects[2];
    const std::vector<std::string> rows = lines_of(report({"--csv", "-q", "--date=2026-08-16", folder}).out);
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_EQ(rows[2].rfind(day_before
                      + ",valid,,\"signed with key test_key.pub; flown on 2026-08-15, not 2026-08-16\","
                        ",,PEL,PEL0A7,2026-08-15,",
                  0),
        0U)
        << rows[2];

    std::string altered = log_of_day("150826", "altered");
    altered[altered.find("0823456") + 6] = '7';
    const std::string failed = file("altered.igc", altered);
    const ProgramResult failure = report({"--date=2026-08-16", failed});
    EXPECT_EQ(failure.status, 1);
    EXPECT_EQ(
        failure.out, failed + ": FAILED: the log was changed after the recorder signed it" + CHANGED_ADVICE + "\n");
    EXPECT_EQ(failure.err, summary(0, 1, "1 changed after the recorder signed it"));
    // A leap day is a day.
    EXPECT_EQ(report({"-q", "--date=2024-02-29", that_day}).status, 0);
}

// The file of earlier runs: created with its format line, added to, and the
// flight of an earlier run named where another path hands it in again.
TEST_F(Report, NamesTheFlightOfAnEarlierRun)
{
    const std::string seen = directory + "/seen";
    const std::string monday = file("monday/anna.igc", own_log("anna"));
    const std::string monday_bert = file("monday/bert.igc", own_log("bert"));
    const std::string broken = file("monday/broken.igc", SAMPLE_STREAM);
    // A run without a valid log still makes the file, with its format line.
    EXPECT_EQ(report({"-q", "--seen", seen, broken}).status, 1);
    EXPECT_EQ(read_file(seen), "vali-pelmora-report seen flights 1\n");
    const ProgramResult first = report({"-q", "--seen", seen, directory + "/monday"});
    EXPECT_EQ(first.status, 1);
    const std::string anna_digest = hex(sha1(SAMPLE_STREAM + "LPELanna\r\n"));
    const std::string bert_digest = hex(sha1(SAMPLE_STREAM + "LPELbert\r\n"));
    EXPECT_EQ(read_file(seen),
        "vali-pelmora-report seen flights 1\n" + anna_digest + "\t" + monday + "\n" + bert_digest + "\t" + monday_bert
            + "\n");

    const std::string tuesday = file("tuesday/anna.igc", own_log("anna"));
    const std::string tuesday_carl = file("tuesday/carl.igc", own_log("carl"));
    const ProgramResult text = report({"--seen", seen, tuesday, tuesday_carl, monday_bert});
    EXPECT_EQ(text.status, 0);
    // The path of an earlier run is not a flight handed in twice when it is the same path.
    EXPECT_EQ(text.out,
        tuesday + VALID_WORDS + "; the same flight as " + monday + "\n" + tuesday_carl + VALID_WORDS + "\n"
            + monday_bert + VALID_WORDS + "\n");
    const std::string carl_digest = hex(sha1(SAMPLE_STREAM + "LPELcarl\r\n"));
    EXPECT_EQ(read_file(seen),
        "vali-pelmora-report seen flights 1\n" + anna_digest + "\t" + monday + "\n" + bert_digest + "\t" + monday_bert
            + "\n" + carl_digest + "\t" + tuesday_carl + "\n");

    const ProgramResult json = report({"--json", "-q", "--seen", seen, tuesday});
    EXPECT_EQ(json_field(json.out, "same_as"), "\"" + monday + "\"");
    const ProgramResult csv = report({"--csv", "-q", "--seen", seen, tuesday});
    EXPECT_NE(csv.out.find("," + monday + "," + anna_digest + ",test_key.pub\r\n"), std::string::npos) << csv.out;

    // A path with a tab in it is kept as a line shows it, and shown so again.
    const std::string tabbed = file("tab\there.igc", own_log("tab"));
    EXPECT_EQ(report({"-q", "--seen", seen, tabbed}).status, 0);
    const std::string copy = file("copy.igc", own_log("tab"));
    EXPECT_EQ(report({"-q", "--seen", seen, copy}).out,
        copy + VALID_WORDS + "; the same flight as " + directory + "/tab\\there.igc\n");
}

// A line of the file that this program did not write is an error of the
// command that names it, and the file is left as it was.
TEST_F(Report, RefusesADamagedFileOfEarlierRuns)
{
    const std::string log = file("log.igc", own_log("log"));
    const std::string digest = hex(sha1(SAMPLE_STREAM + "LPELlog\r\n"));
    const std::string good = "vali-pelmora-report seen flights 1\n" + digest + "\t/flights/a.igc\n";
    const struct {
        const char* why;
        std::string text;
        std::string message;
    } cases[] = {
        {"another program's file", "flight,date\n",
            ":1: not a file of seen flights: its first line is not "
            "'vali-pelmora-report seen flights 1'"},
        {"a later format", "vali-pelmora-report seen flights 2\n",
            ":1: not a file of seen flights: its first line "
            "is not 'vali-pelmora-report seen flights 1'"},
        {"upper-case digits", good + std::string(40, 'A') + "\tb.igc\n",
            ":3: a damaged line: not 40 lower-case hexadecimal digits, a tab and a path"},
        {"a short digest", good + digest.substr(1) + "\tb.igc\n",
            ":3: a damaged line: not 40 lower-case hexadecimal digits, a tab and a path"},
        {"no path", good + digest + "\t\n",
            ":3: a damaged line: not 40 lower-case hexadecimal digits, a tab and a path"},
        {"a blank line", good + "\n", ":3: a damaged line: not 40 lower-case hexadecimal digits, a tab and a path"},
        {"a line cut short", good + digest.substr(0, 12), ":3: a damaged line: it does not end in a line feed"},
        {"a line longer than any path", good + digest + "\t" + std::string(std::size_t{1} << 20, 'a') + "\n",
            ":3: a damaged line: longer than any line this program writes"},
        {"the format line again", good + good,
            ":3: a damaged line: not 40 lower-case hexadecimal digits, a tab and "
            "a path"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::string seen = file("seen", c.text);
        const ProgramResult result = report({"--seen", seen, log});
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "vali-pelmora-report: " + seen + c.message + "\n");
        EXPECT_EQ(read_file(seen), c.text);
    }
    // A device that never ends a line is refused, not read for good.
    const ProgramResult endless = report({"--seen", "/dev/zero", log});
    EXPECT_EQ(endless.status, 2);
    EXPECT_EQ(
        endless.err, "vali-pelmora-report: /dev/zero:1: a damaged line: longer than any line this program writes\n");
    const std::string seen = file("seen", good);
    EXPECT_EQ(report({"-q", "--seen", seen, log}).out, log + VALID_WORDS + "; the same flight as /flights/a.igc\n");
    EXPECT_EQ(report({"--seen=", log}).status, 2);
}

// A file of earlier runs that cannot be made or added to: the verdicts are
// still written, the file named, and the run is no success.
TEST_F(Report, SaysWhenItCannotAddToTheFileOfEarlierRuns)
{
    const std::string log = file("log.igc", own_log("log"));
    const std::string seen = directory + "/no such folder/seen";
    const ProgramResult result = report({"-q", "--seen", seen, log});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, log + VALID_WORDS + "\n");
    EXPECT_EQ(
        result.err, "vali-pelmora-report: cannot add this run's flights to " + seen + ": No such file or directory\n");
}

// How many locks on the file with inode `inode` wait to be taken, as the
// system lists them.
std::size_t waiting_locks(ino_t inode)
{
    std::size_t waiting = 0;
    const std::string device_and_inode = ":" + std::to_string(inode) + " ";
    for (const std::string& line : lines_of(read_file("/proc/locks")))
        if (line.find("->") != std::string::npos && line.find(device_and_inode) != std::string::npos)
            ++waiting;
    return waiting;
}

// Two runs that share the file, held back until both are ready to add to it,
// then let go at once: each adds whole lines, and the format line stands
// once, at its start.
TEST_F(Report, KeepsTheLinesWholeWhenTwoRunsAddToTheFileAtOnce)
{
    const Deadline deadline(THREAD_TEST_SECONDS);
    constexpr int LOGS_A_RUN = 300;
    std::set<std::string> expected;
    for (const char* run : {"first", "second"})
        for (int i = 0; i < LOGS_A_RUN; ++i) {
            const std::string name = std::string(run) + std::to_string(i);
            const std::string path = file(std::string(run) + "/" + name + ".igc", own_log(name));
            expected.insert(hex(sha1(SAMPLE_STREAM + "LPEL" + name + "\r\n")) + "\t" + path);
        }
    const std::string seen = file("seen", "");
    const int held = open(seen.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_SH), 0);
    struct stat status { };
    ASSERT_EQ(fstat(held, &status), 0);
    ProgramResult both;
    std::atomic<bool> ended{false};
    std::thread runs([&] {
        both = run_program("/bin/sh",
            {"-c",
                "\"$0\" -q --seen \"$1\" \"$2\" > /dev/null & \"$0\" -q --seen \"$1\" \"$3\" > /dev/null & wait $! && "
                "wait",
                REPORT_WITH_TEST_KEY, seen, directory + "/first", directory + "/second"},
            {}, std::chrono::seconds(PROGRAM_IN_THREAD_TEST_SECONDS));
        ended = true;
    });
    std::size_t waiting = 0;
    while (!ended && (waiting = waiting_locks(status.st_ino)) < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(waiting, 2U) << "the runs added to the file without waiting for its lock";
    (void)close(held);
    runs.join();
    EXPECT_EQ(both.status, 0) << both.err;
    const std::vector<std::string> lines = lines_of(read_file(seen));
    ASSERT_EQ(lines.size(), 2U * LOGS_A_RUN + 1);
    EXPECT_EQ(lines[0], "vali-pelmora-report seen flights 1");
    EXPECT_EQ(std::set<std::string>(lines.begin() + 1, lines.end()), expected);
}

// A file a walk passes over that looks like a log, by its name or its first
// bytes, is a line of its own, not checked; other files are only counted.
TEST_F(Report, GivesAFileThatLooksLikeALogALineOfItsOwn)
{
    const std::string log = file("walk/flight.igc", signed_log(SAMPLE_STREAM));
    std::string tar(512, '\0');
    tar.replace(0, 10, "flight.igc");
    tar.replace(257, 6, "ustar\0"s);
    const struct {
        const char* why;
        std::string path;
        const std::string& words;
    } cases[] = {
        {"a ZIP archive by its ending", file("walk/Second.ZIP", "not even zipped"), ARCHIVE_WORDS},
        {"a 7z archive by its first bytes", file("walk/attachment", "7z\xbc\xaf\x27\x1c\x00\x04"), ARCHIVE_WORDS},
        {"a ZIP archive by its first bytes", file("walk/download", "PK\x03\x04\x14\x00"), ARCHIVE_WORDS},
        {"a log under no ending", file("walk/flight", signed_log(SAMPLE_STREAM)), OTHER_ENDING_WORDS},
        {"a gzip file by its first bytes", file("walk/flight.gz.part", "\x1f\x8b\x08\x00"), ARCHIVE_WORDS},
        {"a tar archive by its mark at byte 257", file("walk/logs", tar), ARCHIVE_WORDS},
        {"a RAR archive by its ending", file("walk/sub/day3.rar", "Rar!"), ARCHIVE_WORDS},
        {"a backup copy", file("walk/sub/flight.IGC~", "anything"), OTHER_ENDING_WORDS},
        {"a log saved as text", file("walk/sub/flight.igc.txt", "AXYZABCFLIGHT:1\r\n"), OTHER_ENDING_WORDS},
        {"a log with an editor's byte-order mark",
            file("walk/sub/marked",
                "\xEF\xBB\xBF"
                "APEL0A7\r\n"),
            OTHER_ENDING_WORDS},
    };
    file("walk/notes.txt", "my flight");
    file("walk/sub/readme", "A note, not a log");
    file("walk/sub/short", "APEL0A");
    // Its first bytes are never read: opening a FIFO would hold the walk up.
    ASSERT_EQ(mkfifo((directory + "/walk/sub/pipe").c_str(), 0600), 0);
    const std::string folder = directory + "/walk";
    std::string expected;
    for (const auto& c : cases) {
        if (c.path == folder + "/logs")
            expected += log + VALID_WORDS + "\n";
        expected += c.path + c.words + "\n";
    }

    const ProgramResult result = report({folder});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err,
        "11 logs: 1 valid, 0 failed, 10 not checked (6 archives, 4 logs under another ending)\n"
        "passed over 4 files in the folders, as only regular files whose names end in .igc are taken for logs; "
        "give a file's path to check it anyway\n");
    const ProgramResult quiet = report({"-q", folder});
    EXPECT_EQ(quiet.status, 3);
    EXPECT_EQ(quiet.out, result.out);
    EXPECT_EQ(quiet.err, "");
    // A path given by name is checked whatever its ending.
    EXPECT_EQ(report({"-q", folder + "/flight"}).out, folder + "/flight" + VALID_WORDS + "\n");

    std::string altered = signed_log(SAMPLE_STREAM);
    altered[altered.find("0823456") + 6] = '7';
    file("walk/sub/altered.igc", altered);
    EXPECT_EQ(report({"-q", folder}).status, 1);
}

// Each ending of the archives logs come in, in any letter case, makes an
// archive of a file whatever its bytes; a name that only begins like one does not.
TEST_F(Report, NamesEachKindOfArchiveAWalkPassesOver)
{
    const struct {
        const char* name;
        bool archive;
    } cases[] = {
        {"flights.zip", true},
        {"flights.7z", true},
        {"flights.rar", true},
        {"flights.gz", true},
        {"flights.tar", true},
        {"FLIGHTS.TAR", true},
        {"flights.tar.gz", true},
        {"Flights.7Z", true},
        {"flights.tarx", false},
        {"flights.zip.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = directory + "/" + c.name + "-folder";
        const std::string log = file(std::string(c.name) + "-folder/flight.igc", signed_log(SAMPLE_STREAM));
        const std::string passed = file(std::string(c.name) + "-folder/" + c.name, "no log and no archive here");
        const ProgramResult result = report({"-q", folder});
        EXPECT_EQ(result.status, c.archive ? 3 : 0);
        // The lines come in the byte order of the names, capitals first.
        std::vector<std::string> expected{log + VALID_WORDS};
        if (c.archive)
            expected.push_back(passed + ARCHIVE_WORDS);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(lines_of(result.out), expected);
    }
}

// The scorer's folder: what a script reads holds a line for each file handed
// in, and the status says that not all were checked.
TEST_F(Report, TellsAScriptOfEveryFileHandedIn)
{
    const std::string first = file("task/anna.igc", own_log("anna"));
    const std::string second = file("task/bert.igc", own_log("bert"));
    const std::string zipped = file("task/carl.zip", "PK\x03\x04");
    const std::string renamed = file("task/dora.igc.txt", own_log("dora"));
    const std::string folder = directory + "/task";

    const ProgramResult text = report({"-q", folder});
    EXPECT_EQ(text.status, 3);
    EXPECT_EQ(text.err, "");
    EXPECT_EQ(text.out,
        first + VALID_WORDS + "\n" + second + VALID_WORDS + "\n" + zipped + ARCHIVE_WORDS + "\n" + renamed
            + OTHER_ENDING_WORDS + "\n");
    EXPECT_EQ(
        report({folder}).err, "4 logs: 2 valid, 0 failed, 2 not checked (1 archive, 1 log under another ending)\n");

    const ProgramResult json = report({"--json", "-q", folder});
    EXPECT_EQ(json.status, 3);
    EXPECT_EQ(json.err, "");
    const std::vector<std::string> objects = lines_of(json.out);
    ASSERT_EQ(objects.size(), 4U);
    EXPECT_EQ(objects[2],
        "{\"path\": \"" + zipped
            + "\", \"verdict\": \"not-checked\", \"reason\": \"archive\", \"if_checked\": null, \"detail\": \"an "
              "archive, which a walk does not unpack\", \"advice\": \"Unpack it and check the .igc logs inside.\", "
              "\"line\": null, \"maker\": null, \"recorder\": null, \"date\": null, \"pilot\": null, "
              "\"competition_id\": null, \"glider_id\": null, \"glider_type\": null, \"same_as\": null, "
              "\"signed_sha1\": null, \"key\": null}");
    EXPECT_EQ(json_field(objects[3], "path"), "\"" + renamed + "\"");
    EXPECT_EQ(json_field(objects[3], "verdict"), "\"not-checked\"");
    EXPECT_EQ(json_field(objects[3], "reason"), "\"other-ending\"");

    const ProgramResult csv = report({"--csv", "-q", folder});
    EXPECT_EQ(csv.status, 3);
    EXPECT_EQ(csv.err, "");
    const std::vector<std::string> rows = lines_of(csv.out);
    ASSERT_EQ(rows.size(), 5U);
    EXPECT_EQ(rows[3],
        zipped
            + ",not-checked,archive,\"an archive, which a walk does not unpack\",Unpack it and check the .igc logs "
              "inside.,,,,,,,,,,,\r");
    EXPECT_EQ(rows[4],
        renamed
            + ",not-checked,other-ending,\"a log under another ending than .igc, which a walk does not take\",\"Rename "
              "it to end in .igc, or give its path to check it as it is.\",,,,,,,,,,,\r");
}

TEST_F(Report, CountsTenThousandFilesPassedOverAndGivesTheArchivesTheirLines)
{
    std::filesystem::create_directories(directory + "/many");
    std::string archives;
    for (int i = 0; i < 10000; ++i) {
        const std::string name = std::to_string(10000 + i);
        file("many/" + name + (i % 1000 == 0 ? ".zip" : ".txt"), "");
        if (i % 1000 == 0)
            archives += directory + "/many/" + name + ".zip" + ARCHIVE_WORDS + "\n";
    }
    const ProgramResult result = report({directory + "/many"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, archives);
    EXPECT_EQ(result.err,
        "10 logs: 0 valid, 0 failed, 10 not checked (archives)\n"
        "passed over 9990 files in the folders, as only regular files whose names end in .igc are taken for logs; "
        "give a file's path to check it anyway\n");
}

std::size_t line_start(std::mt19937_64& random, const std::string& log)
{
    // Takes the line start after a random place. Without an LF behind that place it is the start
    // of the log; when the LF is the last byte it is the end of the log, where text can be
    // inserted but no line begins. The log must not be empty, as size() - 1 would wrap round.
    const std::size_t at = log.find('\n', uniform(random, 0, log.size() - 1));
    return at == std::string::npos ? 0 : at + 1;
}

// The log changed in one of the ways logs get changed, or not at all; true
// in `kept_valid` when the change leaves the signed content as it was.
std::string changed_log(std::mt19937_64& random, std::string log, bool& kept_valid)
{
    // False means that the verdict is not known, not that the log must fail: a random byte may
    // equal the one it replaces, or an unsigned line may be the one changed.
    kept_valid = false;
    // The log must have at least one byte, as for line_start.
    const std::size_t at = uniform(random, 0, log.size() - 1);
    switch (uniform(random, 0, 9)) {
    case 0:
        log[at] = static_cast<char>(uniform(random, 0, 255));
        return log;
    case 1:
        return log.erase(at, 1);
    case 2:
        return log.insert(line_start(random, log), random_log(random));
    case 3:
        return log + random_log(random);
    case 4:
        return log.substr(0, at);
    case 5: {
        // Copies one whole line, its LF included, to the start of a random line. When the start
        // chosen is the end of the log there is no line to copy, and the log stays as it is.
        const std::size_t start = line_start(random, log);
        const std::size_t end = log.find('\n', start);
        return end == std::string::npos ? log : log.insert(line_start(random, log), log.substr(start, end + 1 - start));
    }
    case 6: {
        // The search starts at the first digit of the last G record and turns the first letter
        // digit found there into a small one. A record with no letter digit is left alone.
        const std::size_t digit = log.find_first_of("ABCDEF", log.rfind("\nG") + 2);
        if (digit != std::string::npos)
            log[digit] = static_cast<char>(log[digit] - 'A' + 'a');
        return log;
    }
    case 7: {
        std::string lf_only;
        // All CRs go, so each CR LF becomes LF. The scan treats both as the same line end, hence
        // the log must stay valid.
        std::remove_copy(log.begin(), log.end(), std::back_inserter(lf_only), '\r');
        kept_valid = true;
        return lf_only;
    }
    // Covers the numbers 8 and 9: the log is not changed, so a share of the logs is surely valid.
    default:
        kept_valid = true;
        return log;
    }
}

// The validator's verdict line on each log, from one shell: forking this
// process, large as the test makes it, for each log takes longer than the check.
std::vector<std::string> validator_verdicts(const std::vector<std::string>& paths)
{
    // The shell takes the validator from $1 and drops it, then runs it once for each argument
    // left, one after the other. The verdicts come out in the order of `paths`, one line for each.
    std::vector<std::string> arguments{
        "-c", "validator=$1; shift; for log; do \"$validator\" \"$log\"; done", "sh", VALIDATOR_WITH_TEST_KEY};
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    // One program a log, some hundreds of them: the time limit is of one program.
    return lines_of(run_program("/bin/sh", arguments, {}, PROGRAM_TIME_LIMIT * 3).out);
}

// The report's verdict on each of many logs, given in a list, is the
// validator's on the same file, in the list's order.
TEST_F(Report, AgreesWithTheValidatorOnEveryLog)
{
    // A fixed seed, so that a disagreement found once is found again on the next run.
    std::mt19937_64 random(20261221);
    std::vector<std::string> paths;
    std::vector<bool> known_valid;
    for (std::size_t i = 0; i < 300; ++i) {
        bool kept_valid = false;
        std::string log;
        // Each third log is random from the start, and nothing is known of its verdict; the others
        // begin as valid logs and are then changed.
        if (i % 3 == 0) {
            log = random_log(random);
        } else {
            // Now and then long enough to cross many of the scanner's read blocks.
            const std::size_t size = i % 20 == 1 ? uniform(random, 150000, 400000) : uniform(random, 50, 3000);
            log = changed_log(random, tame_log(random, size).log, kept_valid);
        }
        // `paths` and `known_valid` go together by index, so each log must be added to both.
        paths.push_back(file("random/" + std::to_string(i) + ".igc", log));
        known_valid.push_back(kept_valid);
    }
    for (const HostileFile& hostile : hostile_files(directory)) {
        paths.push_back(hostile.path);
        known_valid.push_back(std::string(hostile.reason) == "null");
    }
    // Holds indices into `paths` and `known_valid`. Shuffling these instead of the two vectors
    // keeps each log with what is known of it.
    std::vector<std::size_t> order(paths.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    std::string list;
    // Each path ends in a NUL, to go with the option -0 below.
    for (const std::size_t i : order)
        list += paths[i] + '\0';
    const ProgramResult result = report({"-q", "-j", "8", "-0", "--files-from", file("list", list)});
    const std::vector<std::string> lines = lines_of(result.out);
    // The loop below uses one index for the order, the lines and the verdicts, so all three must
    // have the same length.
    ASSERT_EQ(lines.size(), paths.size());
    // The validator gets the paths in the order of the list, so that its verdict at some line
    // belongs to the report's line at the same place.
    const std::vector<std::string> verdicts = validator_verdicts([&] {
        std::vector<std::string> in_order;
        for (const std::size_t i : order)
            in_order.push_back(paths[i]);
        return in_order;
    }());
    ASSERT_EQ(verdicts.size(), paths.size());
    for (std::size_t line = 0; line < order.size(); ++line) {
        const std::string& path = paths[order[line]];
        SCOPED_TRACE(path);
        // A random header may name a pilot, which the line then adds.
        const bool report_valid = lines[line].rfind(path + VALID_WORDS, 0) == 0;
        // The path at the start shows that the lines keep the order of the list, and each line
        // must have one of the three known forms.
        EXPECT_TRUE(report_valid || lines[line].rfind(path + ": FAILED: ", 0) == 0
            || lines[line].rfind(path + ": NOT CHECKED: ", 0) == 0)
            << lines[line];
        // This fails both when the report accepts a log that the validator refuses and the other
        // way round. A log not checked counts as not valid, as the validator does not print VALID
        // for it.
        EXPECT_EQ(report_valid, verdicts[line] == "VALID");
        // Signed by the test signer and left as signed: both must find it valid.
        EXPECT_TRUE(report_valid || !known_valid[order[line]]) << lines[line];
    }

    // These runs use the two programs as built without the test key. They compare only whether
    // both accept the example, through the exit status.
    for (const char* example : {"flight.igc", "flight-altered.igc"}) {
        const std::string path = EXAMPLES_DIR "/"s + example;
        const bool report_valid = run_program(REPORT, {path}).status == 0;
        EXPECT_EQ(report_valid, run_program(VALIDATOR, {path}).status == 0) << example;
    }
}

}

}
