// SPDX-License-Identifier: ISC
// The report and the validator on the tables of logs, on every system the
// programs are built for; a Windows build runs them under wine. What Windows
// cannot have stays in report_main_test.cpp: a FIFO named like a log (it has
// no FIFOs in its file system), /dev/full as standard output (no device
// fails a write so), a terminal for the progress line (no ptys), and links
// (a plain user may not make one).

#include "hostile_files.h"
#include "reason_table.h"
#include "report_output.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace vali {

namespace {

using namespace std::string_literals;

class ReportAnywhere : public testing::Test {
protected:
    void SetUp() override { directory = make_temporary_directory(); }
    void TearDown() override { std::filesystem::remove_all(directory); }

    std::string directory;
};

// What the validator prints for a log whose JSON reason is `reason`.
std::string validator_line(const std::string& reason)
{
    if (reason == "null")
        return "VALID\n";
    return reason == "\"cannot-open\"" ? "File does not exist.\n" : "check FAILED\n";
}

// What the summary calls a failure of each reason whose lines say it in
// words of their own.
const std::map<std::string, std::string> SUMMARY_WORDS = {
    {"\"bad-g-record\"", "a bad signature line"},
};

// The summary counts a failure by words its line uses: "1 not signed" for
// "not signed: the log has no signature", or the table's words.
void expect_summary_words(const std::string& path, const std::string& reason)
{
    const ProgramResult text = run_program(REPORT_WITH_TEST_KEY, {path});
    std::smatch words;
    ASSERT_TRUE(std::regex_match(text.err, words, std::regex("1 log: 0 valid, 1 failed; failed: 1 ([^,\n]+)\n")))
        << text.err;
    if (text.out.find(words[1].str()) != std::string::npos)
        return;
    const auto known = SUMMARY_WORDS.find(reason);
    ASSERT_NE(known, SUMMARY_WORDS.end()) << words[1] << " is not in " << text.out;
    EXPECT_EQ(words[1].str(), known->second);
}

// The report's one line and summary, and the validator's verdict, for a log
// whose JSON reason is `reason`.
void expect_reason(const std::string& path, const std::string& reason)
{
    const bool valid = reason == "null";
    const ProgramResult result = run_program(REPORT_WITH_TEST_KEY, {"--json", path});
    EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << "not one line: " << result.out;
    EXPECT_EQ(json_field(result.out, "reason"), reason);
    const bool other_maker = reason == "\"other-maker\"";
    EXPECT_EQ(json_field(result.out, "verdict"), valid ? "\"valid\"" : other_maker ? "\"not-checked\"" : "\"failed\"");
    if (other_maker)
        EXPECT_EQ(result.err, "1 log: 0 valid, 0 failed, 1 not checked (logs of other makers)\n");
    else if (valid)
        EXPECT_EQ(result.err, summary(1, 0));
    else
        expect_summary_words(path, reason);
    EXPECT_EQ(result.status, valid ? 0 : other_maker ? 3 : 1);

    const ProgramResult verdict = run_program(VALIDATOR_WITH_TEST_KEY, {path});
    EXPECT_EQ(verdict.out, validator_line(reason));
    EXPECT_EQ(verdict.status, valid ? 0 : 1);
}

}

TEST_F(ReportAnywhere, PutsHostileFilesDownToTheirReason)
{
    for (const HostileFile& hostile : hostile_files(directory)) {
        SCOPED_TRACE(hostile.why);
        expect_reason(hostile.path, hostile.reason);
    }
}

TEST_F(ReportAnywhere, PutsEveryReasonDownToItsCode)
{
    for (const ReasonLog& log : reason_table()) {
        SCOPED_TRACE(log.why);
        const std::string path = directory + "/" + log.name + ".igc";
        write_file(path, log.bytes);
        expect_reason(path, *log.reason == '\0' ? "null" : "\""s + log.reason + "\"");
    }
    SCOPED_TRACE("a path that names nothing");
    expect_reason(directory + "/missing.igc", "\"cannot-open\"");
}

}
