// SPDX-License-Identifier: ISC

#include "deadline.h"
#include "memory_log.h"
#include "run_program.h"
#include "test_signer.h"
#include "verdict.h"
#include "verdict_text.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vali {

namespace {

// Signs a small log with a test key, alters it in many ways and checks the verdict: its reason,
// its line and its wording. STREAM holds the signed lines, SIGNATURE is made from its digest, and
// GENUINE joins both with a foreign L record that is not signed; these are built in that order
// before the tables that use them. The one-pass route, validate_log over a reader in memory,
// reports added lines as changed content, while validate_file and validate_bytes can also name the
// first added line. Further tests cover a search allowance shared between logs, files that fail to
// open or read, and a FIFO that cannot be read twice.
Reason reason_for(const std::string& bytes) { return validate_log(memory_log(bytes).reader).reason; }

std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text. The blank-line mutation replaces "EV\r\n" by a
    // text that begins with it, and searching from the same place would find it again without end.
    // For the same reason `from` must not be empty.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string replace_once(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    // A text that is not found fails the test here. Otherwise the log would pass on unaltered, and
    // a case that expects Reason::valid would succeed without having tried anything.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// These are the exact bytes that are hashed: CR LF ends, no blank lines, no G records and no
// foreign L. The first line names the maker PEL, which makes the LPEL line an own record and part
// of the signed content.
const std::string STREAM = "APEL0A7FLIGHT:1\r\n"
                           "HFDTE150826\r\n"
                           "HFPLTPILOTINCHARGE:Jane Doe\r\n"
                           "I023638FXA3940SIU\r\n"
                           "B1015124712345N00823456EA012340125601207\r\n"
                           "B1015134712360N00823470EA012380126001108\r\n"
                           "LPELFLIGHTMODE:THERMAL\r\n"
                           "E101514PEV\r\n"
                           "B1015144712377N00823482EA012450126801108\r\n";
// The maker code differs from the one in the A record, so this line can be added, altered or
// removed without changing the digest.
const std::string FOREIGN_L = "LXYZNOTE:added later\r\n";
// The payload is the bare digest of STREAM, with nothing in front of it or behind it.
const Bytes SIGNATURE = sign_payload(sha1(STREAM), key_path("test_key.pem"));
// The foreign L stands between signed lines, so the scanner has to leave it out in the middle of
// the content. It makes ten lines before the G records, and four G lines of 64 digits follow, 14
// lines in all.
const std::string GENUINE = replace_once(STREAM, "E101514", FOREIGN_L + "E101514") + g_records(SIGNATURE);

// The function receives GENUINE and returns an altered copy, so no mutation builds on another.
struct Mutation {
    const char* why;
    std::function<std::string(const std::string&)> change;
    Reason reason;
};

// No content line begins with G, so the first "\r\nG" marks the end of the content, and adding 2
// keeps its last CR LF. The repeated G record is 67 bytes long: the G, 64 digits and CR LF.
// Changes to line ends, blank lines, foreign L records or the grouping of the G digits leave the
// log valid; changes to signed text do not.
const Mutation MUTATIONS[] = {
    {"the genuine log", [](const std::string& log) { return log; }, Reason::valid},
    {"LF line ends", [](const std::string& log) { return replace_all(log, "\r\n", "\n"); }, Reason::valid},
    {"CR CR LF on one line", [](const std::string& log) { return replace_once(log, "SIU\r\n", "SIU\r\r\n"); },
        Reason::valid},
    {"no end on the last line", [](const std::string& log) { return log.substr(0, log.size() - 2); }, Reason::valid},
    {"blank lines added", [](const std::string& log) { return "\r\n" + replace_all(log, "EV\r\n", "EV\r\n\r\n\n"); },
        Reason::valid},
    {"the foreign L record removed", [](const std::string& log) { return replace_once(log, FOREIGN_L, ""); },
        Reason::valid},
    {"the foreign L record changed", [](const std::string& log) { return replace_once(log, "added later", "changed"); },
        Reason::valid},
    {"a foreign L record added at the start", [](const std::string& log) { return "LABCX\r\n" + log; }, Reason::valid},
    {"the signature in one G line",
        [](const std::string& log) { return log.substr(0, log.find("\r\nG") + 2) + g_records(SIGNATURE, 256); },
        Reason::valid},
    {"the signature in G lines of two digits",
        [](const std::string& log) { return log.substr(0, log.find("\r\nG") + 2) + g_records(SIGNATURE, 2); },
        Reason::valid},
    {"the G records first",
        [](const std::string& log) { return g_records(SIGNATURE) + log.substr(0, log.find("\r\nG") + 2); },
        Reason::valid},
    {"a G line holding only G added after the signature", [](const std::string& log) { return log + "G\r\n"; },
        Reason::valid},
    {"a fix changed", [](const std::string& log) { return replace_once(log, "0823470", "0823471"); },
        Reason::content_changed},
    {"the own L record changed", [](const std::string& log) { return replace_once(log, "THERMAL", "THERMAl"); },
        Reason::content_changed},
    {"the own L record removed",
        [](const std::string& log) { return replace_once(log, "LPELFLIGHTMODE:THERMAL\r\n", ""); },
        Reason::content_changed},
    {"the own L record made foreign", [](const std::string& log) { return replace_once(log, "LPELF", "LPExF"); },
        Reason::content_changed},
    {"a content line added", [](const std::string& log) { return replace_once(log, "E101514", "HFXX\r\nE101514"); },
        Reason::content_changed},
    {"two fixes swapped",
        [](const std::string& log) {
            const std::string first = "B1015124712345N00823456EA012340125601207";
            const std::string second = "B1015134712360N00823470EA012380126001108";
            // The "#" occurs nowhere in the log and holds the place of the first fix. Without it
            // both places would hold the same fix after one step, and the next replacement would
            // hit the first of them.
            return replace_once(replace_once(replace_once(log, first, "#"), second, first), "#", second);
        },
        Reason::content_changed},
    {"a trailing space on a fix", [](const std::string& log) { return replace_once(log, "1207\r\n", "1207 \r\n"); },
        Reason::content_changed},
    {"the G records removed", [](const std::string& log) { return log.substr(0, log.find("\r\nG") + 2); },
        Reason::no_signature},
    {"a G digit changed",
        [](const std::string& log) {
            std::string changed = log;
            // Adding 3 steps over CR, LF and G to the first digit.
            char& digit = changed[changed.find("\r\nG") + 3];
            // The digit always changes and stays a hex digit, so the G record is still well formed
            // and the failure must come from the key.
            digit = digit == '0' ? '1' : '0';
            return changed;
        },
        Reason::wrong_key},
    {"a G record repeated", [](const std::string& log) { return log + log.substr(log.find("\r\nG") + 2, 67); },
        Reason::bad_g_record},
    {"the G digits in lower case",
        [](const std::string& log) {
            std::string changed = log;
            // Only A to F are lowered. The G at the start of each record is outside that range and
            // stays a G; as a small g it would turn the line into content.
            for (std::size_t i = changed.find("\r\nG") + 3; i < changed.size(); ++i)
                if (changed[i] >= 'A' && changed[i] <= 'F')
                    changed[i] = static_cast<char>(changed[i] - 'A' + 'a');
            return changed;
        },
        Reason::bad_g_record},
};

TEST(ValidateLog, VerdictFollowsWhatWasSigned)
{
    for (const Mutation& m : MUTATIONS) {
        SCOPED_TRACE(m.why);
        EXPECT_EQ(reason_for(m.change(GENUINE)), m.reason);
    }
}

TEST(ValidateLog, EveryTruncationBeforeTheLastDigitFails)
{
    const std::size_t signature_start = GENUINE.find("\r\nG") + 2;
    // The range runs from the empty log to the whole one. A cut that takes only the final CR LF or
    // part of it leaves 256 digits, and the log is still valid.
    for (std::size_t length = 0; length <= GENUINE.size(); ++length) {
        SCOPED_TRACE("first " + std::to_string(length) + " bytes");
        std::size_t digits = 0;
        // Neither G nor CR nor LF is a hex digit, so only signature digits are counted. When the
        // cut lies before the signature the loop does not run and the count stays 0.
        for (std::size_t i = signature_start; i < length; ++i)
            digits += std::isxdigit(static_cast<unsigned char>(GENUINE[i])) != 0 ? 1U : 0U;
        // The odd count is asked first because it is an error of the record itself. Complete G
        // lines hold 64 digits, so 65 digits mean one full line and a half byte, a bad record,
        // while 66 digits are 33 whole bytes, a short signature.
        const Reason expected = digits % 2 == 1 ? Reason::bad_g_record
            : digits == 0                       ? Reason::no_signature
            : digits < 256                      ? Reason::short_signature
                                                : Reason::valid;
        EXPECT_EQ(reason_for(GENUINE.substr(0, length)), expected);
    }
}

TEST(ValidateLog, EveryChangedSignedByteFails)
{
    const std::size_t signed_end = GENUINE.find("\r\nG");
    for (std::size_t at = 0; at < signed_end; ++at) {
        // Line ends are normalised before hashing and not signed as they stand, so only the bytes
        // within lines are tried.
        if (GENUINE[at] == '\r' || GENUINE[at] == '\n')
            continue;
        // Bytes of the foreign L record are not signed.
        if (at >= GENUINE.find(FOREIGN_L) && at < GENUINE.find(FOREIGN_L) + FOREIGN_L.size())
            continue;
        SCOPED_TRACE("byte " + std::to_string(at));
        std::string changed = GENUINE;
        // Flipping the lowest bit always gives a different byte. No signed line begins with F, the
        // one letter this would turn into G, so no content line becomes a signature record.
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        EXPECT_EQ(reason_for(changed), Reason::content_changed);
    }
}

// The length is given because the text holds a zero byte, where a conversion from a plain literal
// would stop.
const std::string DIGEST_INFO_PREFIX{"\x30\x21\x30\x09\x06\x05\x2B\x0E\x03\x02\x1A\x05\x00\x04\x14", 15};

// The front is taken by value, so the caller's bytes stay as they were.
Bytes with(Bytes front, const std::string& back)
{
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

// The payload is signed as it is given and not hashed here. Callers pass a digest for a proper
// signature, and something else to make a payload the validator has to reject. The other key gives
// a signature that is well formed but matches no key held.
std::string signed_over(const Bytes& payload, const std::string& key = "test_key.pem")
{
    return g_records(sign_payload(payload, key_path(key.c_str())));
}

const std::string ADDED = "B1015154712390N00823490EA012500127001108\r\nE101516PEV\r\n";

// STREAM and 300 fixes of a typical length, 309 lines: long enough that the
// scanner takes runs of many lines at once.
const std::string LONG_STREAM = [] {
    std::string stream = STREAM;
    // Starting from 100000 keeps the number at six digits, so the lines differ in content but not
    // in length. With the nine lines of STREAM they make 309, and the first added line is 310.
    for (int i = 0; i < 300; ++i)
        stream += "B10" + std::to_string(100000 + i) + "4712390N00823490EA01250012700\r\n";
    return stream;
}();

// STREAM, then `count` fixes of `size` bytes each, CR LF and all.
std::string stream_of_lines(std::size_t count, std::size_t size)
{
    std::string stream = STREAM;
    // The B, the CR and the LF take three of the bytes, so a size of 4 gives "B1\r\n". A size
    // below 3 would wrap around, as the type is unsigned.
    const std::string line = "B" + std::string(size - 3, '1') + "\r\n";
    for (std::size_t i = 0; i < count; ++i)
        stream += line;
    // With 200,000 lines of 32 bytes the signed bytes allow over 204,000 comparisons for 200,009
    // lines, so the search reaches the end. Lines of 31 bytes allow fewer than 198,000, and it
    // stops short. For 20,000 lines of 4 bytes about 6,600 are allowed.
    return stream;
}

// ADDED after `stream`, which was signed.
std::string added_after(const std::string& stream) { return stream + ADDED + signed_over(sha1(stream)); }

// The detail is compared word for word with describe_verdict. A line of 0 means that the verdict
// names no line, which holds for reasons that concern the log as a whole.
struct ReasonCase {
    const char* why;
    std::string log;
    Reason reason;
    std::uint64_t line;
    std::string detail;
};

// STREAM has nine lines.
const ReasonCase REASON_CASES[] = {
    {"a genuine log", GENUINE, Reason::valid, 0, "signed with key test_key.pub"},
    {"a bad digit", STREAM + "G0a\r\n", Reason::bad_g_record, 10,
        "line 10: the signature holds the character 'a', where only 0 to 9 and A to F belong"},
    {"a byte that is no character", "B1\r\nG0\x80\r\n", Reason::bad_g_record, 2,
        "line 2: the signature holds the byte 0x80, where only 0 to 9 and A to F belong"},
    // Between the quotation marks of the detail they would read as something else.
    {"an apostrophe", "B1\r\nG0'\r\n", Reason::bad_g_record, 2,
        "line 2: the signature holds the byte 0x27, where only 0 to 9 and A to F belong"},
    {"a backslash", "B1\r\nG0\\\r\n", Reason::bad_g_record, 2,
        "line 2: the signature holds the byte 0x5c, where only 0 to 9 and A to F belong"},
    {"an odd number of digits", "B1\nG012\n", Reason::bad_g_record, 2,
        "line 2: a signature line holds an odd number of digits"},
    {"more bytes than a signature", GENUINE + "G00\r\n", Reason::bad_g_record, 15,
        "line 15: the signature lines hold more than the 128 bytes of a signature"},
    {"no G records", STREAM, Reason::no_signature, 0, "not signed: the log has no signature"},
    // An accident that leaves no log is named alone; the reason code stays.
    {"an empty log", "", Reason::no_signature, 0, "the file is empty"},
    {"a ZIP archive", std::string("PK\x03\x04\x14\0\0\0", 8) + STREAM, Reason::no_signature, 0,
        "the file is a ZIP archive, not a log"},
    {"a letter", "Dear organiser,\r\nhere is my flight.\r\n", Reason::no_signature, 0,
        "the file is not an IGC flight log: it has no recorder line at its start and no fixes"},
    {"UTF-16 with a mark",
        std::string("\xff\xfe"
                    "A\0P\0E\0L\0",
            10),
        Reason::no_signature, 0, "a text editor saved the file as UTF-16 text; a log is plain ASCII"},
    {"a byte-order mark in front of a genuine log", "\xef\xbb\xbf" + GENUINE, Reason::content_changed, 0,
        "a text editor saved the file and put a byte-order mark in front of it; the log was changed after the "
        "recorder signed it"},
    {"G records without digits", STREAM + "G\r\nG\r\n", Reason::no_signature, 0,
        "not signed: its signature lines are empty"},
    {"half a signature", STREAM + g_records(Bytes(SIGNATURE.begin(), SIGNATURE.begin() + 64)), Reason::short_signature,
        0, "the signature is incomplete: 64 of 128 bytes"},
    {"another key", STREAM + signed_over(sha1(STREAM), "other_key.pem"), Reason::wrong_key, 0,
        "signed with a key this build does not hold, or its signature was changed"},
    {"an algorithm identifier without its digest",
        STREAM + signed_over(Bytes(DIGEST_INFO_PREFIX.begin(), DIGEST_INFO_PREFIX.end())), Reason::bad_payload, 0,
        "the signature holds 15 bytes that are not a digest of the log"},
    {"the digest in a DigestInfo", STREAM + signed_over([] {
         // The prefix and the 20 bytes of a SHA-1 digest make a payload of 35 bytes. It ends in
         // the right digest and is still refused, with a reason of its own and not as extra bytes.
         Bytes payload(DIGEST_INFO_PREFIX.begin(), DIGEST_INFO_PREFIX.end());
         const Bytes digest = sha1(STREAM);
         payload.insert(payload.end(), digest.begin(), digest.end());
         return payload;
     }()),
        Reason::digestinfo, 0,
        "the signature is not one a recorder makes: it wraps the digest in an algorithm identifier"},
    {"the digest and two bytes more", STREAM + signed_over(with(sha1(STREAM), "\x01\x02")), Reason::extra_payload, 0,
        "the signature carries 2 bytes more than a recorder signs, the mark of a forgery"},
    {"a changed fix", replace_once(GENUINE, "0823482", "0823483"), Reason::content_changed, 0,
        "the log was changed after the recorder signed it"},
    {"lines added at the end", STREAM + FOREIGN_L + ADDED + g_records(SIGNATURE), Reason::content_appended, 11,
        "lines from line 11 on were added after the recorder signed the log"},
    // Lines with LF ends are copied to put their end right, and counted on that path.
    {"lines added at the end of a log with LF ends",
        replace_all(STREAM + FOREIGN_L + ADDED + g_records(SIGNATURE), "\r\n", "\n"), Reason::content_appended, 11,
        "lines from line 11 on were added after the recorder signed the log"},
    // The second pass looks at the digest after each line, also where the first took many at once.
    {"lines added at the end of a long log", LONG_STREAM + ADDED + signed_over(sha1(LONG_STREAM)),
        Reason::content_appended, 310, "lines from line 310 on were added after the recorder signed the log"},
    {"lines added at the end of a long log with LF ends",
        replace_all(LONG_STREAM + ADDED + signed_over(sha1(LONG_STREAM)), "\r\n", "\n"), Reason::content_appended, 310,
        "lines from line 310 on were added after the recorder signed the log"},
    // The search compares digests at the first 4,096 line ends, and one more
    // for every 32 signed bytes: lines that short are searched to the end,
    // shorter ones only so far, and the log is then only changed.
    {"lines added after 4,000 lines of 4 bytes", added_after(stream_of_lines(4000, 4)), Reason::content_appended, 4010,
        "lines from line 4010 on were added after the recorder signed the log"},
    {"lines added after 200,000 lines of 32 bytes", added_after(stream_of_lines(200000, 32)), Reason::content_appended,
        200010, "lines from line 200010 on were added after the recorder signed the log"},
    {"lines added after 20,000 lines of 4 bytes", added_after(stream_of_lines(20000, 4)), Reason::content_changed, 0,
        "the log was changed after the recorder signed it"},
    {"lines added after 200,000 lines of 31 bytes", added_after(stream_of_lines(200000, 31)), Reason::content_changed,
        0, "the log was changed after the recorder signed it"},
    {"lines added after the G records", STREAM + g_records(SIGNATURE) + "G\r\n" + ADDED, Reason::content_appended, 15,
        "lines from line 15 on were added after the recorder signed the log"},
    {"lines added to a log of which nothing was signed", "\r\n" + ADDED + signed_over(sha1("")),
        Reason::content_appended, 2, "lines from line 2 on were added after the recorder signed the log"},
    {"a line changed and lines added", replace_once(STREAM, "Jane", "John") + ADDED + g_records(SIGNATURE),
        Reason::content_changed, 0, "the log was changed after the recorder signed it"},
    {"another maker's log", "AXYZ001\r\n" + STREAM, Reason::no_signature, 0,
        "a log of maker XYZ, which this validator cannot check"},
    {"another maker's valid-looking log still names the key only",
        "AXYZ001\r\n" + STREAM + g_records(sign_payload(sha1("AXYZ001\r\n" + STREAM), key_path("test_key.pem"))),
        Reason::valid, 0, "signed with key test_key.pub"},
};

TEST(ValidateFile, GivesEachReasonWithWhereAndInPlainWords)
{
    const std::string directory = make_temporary_directory();
    const std::string path = directory + "/log.igc";
    for (const ReasonCase& c : REASON_CASES) {
        SCOPED_TRACE(c.why);
        // One path serves all cases, so each write has to replace the whole content of the case
        // before.
        write_file(path, c.log);
        const Verdict from_file = validate_file(path.c_str());
        EXPECT_EQ(from_file.reason, c.reason);
        EXPECT_EQ(from_file.line, c.line);
        EXPECT_EQ(describe_verdict(from_file), c.detail);
        const Verdict in_memory = validate_bytes(c.log.data(), c.log.size());
        // The same bytes from memory and from a file must give the same report; comparing the JSON
        // text covers what it shows of the verdict in one step.
        EXPECT_EQ(verdict_json(in_memory, nullptr), verdict_json(from_file, nullptr));
        // One pass over a stream cannot tell added lines from changed ones.
        const Verdict one_pass = validate_log(memory_log(c.log).reader);
        EXPECT_EQ(one_pass.reason, c.reason == Reason::content_appended ? Reason::content_changed : c.reason);
    }
    std::filesystem::remove_all(directory);
}

// Logs checked with one record of what the search spent share its bound, as
// the lines of one log would: the 4,000 lines of 4 bytes take about 4,010 of
// the 4,096 comparisons and one per 32 signed bytes that they and the next
// log earn, and 20,000 of them meet the bound.
TEST(ValidateBytes, LogsThatShareWhatTheSearchSpentShareItsBound)
{
    // Nine signed lines and the foreign L come before the added ones, so the first added line is
    // 11.
    const std::string short_added = STREAM + FOREIGN_L + ADDED + g_records(SIGNATURE);
    const std::string long_added = added_after(stream_of_lines(4000, 4));
    const std::string past_bound = added_after(stream_of_lines(20000, 4));
    // Finding the end of the long log takes 4,009 comparisons. A short log after it needs only 9
    // more, which fits; a second long log brings the need to 8,018, while both together allow
    // about 5,100. A line of 0 stands for a log whose added lines were not found.
    const struct {
        const char* why;
        std::vector<std::string> logs;
        std::vector<std::uint64_t> lines;
    } cases[] = {
        {"one log", {long_added}, {4010}},
        {"a short log after one that leaves room", {long_added, short_added}, {4010, 11}},
        {"a log after one as long that left too little", {long_added, long_added}, {4010, 0}},
        {"a short log after one that met the bound", {past_bound, short_added}, {0, 0}},
        {"a short log before it", {short_added, past_bound}, {11, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The record is new for each case but stands outside the loop over the logs, so what one
        // log spends is missing for the next.
        AppendedSearchSpent spent;
        std::vector<std::uint64_t> lines;
        for (const std::string& log : c.logs) {
            const Verdict verdict = validate_bytes(log.data(), log.size(), spent);
            // The expected reason follows from the line, so the table needs only the lines; they
            // are compared after the loop, in the order of the logs.
            EXPECT_EQ(verdict.reason, verdict.line != 0 ? Reason::content_appended : Reason::content_changed);
            lines.push_back(verdict.line);
        }
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(ValidateFile, NamesWhyAFileCannotBeOpenedOrRead)
{
    const Verdict missing = validate_file("/nonexistent/log.igc");
    EXPECT_EQ(missing.reason, Reason::cannot_open);
    EXPECT_EQ(describe_verdict(missing), "cannot open the file: No such file or directory");

    // The error comes after 100 bytes, which is six reads of 16 and 4 bytes more. The message must
    // count those 4 bytes as well and not stop at 96.
    const Verdict broken = validate_log(memory_log(GENUINE, 16, 100).reader);
    EXPECT_EQ(broken.reason, Reason::read_error);
    EXPECT_EQ(describe_verdict(broken), "reading stopped with an error after 100 bytes: Input/output error");
}

// Windows has no FIFO to open by name.
#ifndef _WIN32

TEST(ValidateFile, AStreamThatCannotBeReadTwiceStaysChanged)
{
    const Deadline deadline(THREAD_TEST_SECONDS);
    const std::string directory = make_temporary_directory();
    const std::string fifo = directory + "/log.fifo";
    // This is an ASSERT placed before the thread starts, so a failure can leave the test without a
    // running thread behind it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // From an ordinary file these added lines would be found. A FIFO hands out its bytes once, so
    // no second pass can look for them and the verdict stays with changed content.
    const std::string log = STREAM + ADDED + g_records(SIGNATURE);
    // Opening a FIFO for writing blocks until someone opens it for reading, so the writer needs a
    // thread of its own while validate_file reads on this one.
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, log.data(), log.size()), static_cast<ssize_t>(log.size()));
        // The reader sees the end of the stream only when the writing end is closed; without this
        // validate_file would wait for more.
        close(fd);
    });
    const Verdict verdict = validate_file(fifo.c_str());
    // The thread uses fifo and log by reference and must be finished before they go. A std::thread
    // destroyed without a join would end the program.
    writer.join();
    EXPECT_EQ(verdict.reason, Reason::content_changed);
    std::filesystem::remove_all(directory);
}

#endif

}

}
