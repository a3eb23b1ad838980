// SPDX-License-Identifier: ISC

#include "log_scan.h"
#include "memory_log.h"
#include "test_signer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace vali {

namespace {

using namespace std::string_literals;

// Runs the log scanner over byte strings and compares what it leaves behind with tables of
// expected results: the digest, the signature bytes, the maker code and the details of a failure.
// A string becomes a reader in scan_bytes, and scan_file takes that reader through
// start_validation, scan_log and the closing of the digest before it copies the results out. The
// tests built on tables repeat their cases at the sizes in READ_SIZES, so that a result that
// depends on where a read ends shows up. The last test leaves this path and gives
// find_first_appended_line a digest it computed itself.
struct Scanned {
    ScanResult result;
    Bytes digest;
    Bytes signature;
    std::string maker;
};

// The order is fixed: start_validation comes before scan_log, and the digest is closed only after
// the scan. It is closed after a failed scan too, so the failure tests can use the same path. The
// checks are EXPECT and not ASSERT because an ASSERT can only stand in a function that returns
// void.
Scanned scan_file(const LogReader& file)
{
    ValidationState state;
    EXPECT_TRUE(start_validation(state));
    const ScanResult result = scan_log(file, state);
    // EVP_DigestFinal_ex writes through a bare pointer and cannot grow the vector, so the vector
    // needs its full size beforehand.
    Bytes digest(DIGEST_SIZE);
    unsigned int length = 0;
    EXPECT_EQ(EVP_DigestFinal_ex(state.digest_context.get(), digest.data(), &length), 1);
    // The state ends with this function, so the signature and the maker code are copied out. Only
    // the first signature_length bytes are taken: a length of 0 gives an empty result, equal to
    // what from_hex makes of an empty string.
    return {result, digest, Bytes(state.signature, state.signature + state.signature_length), state.maker};
}

// A read size of 0: the log in memory, read where it stands, in a buffer of
// exactly its size so that the sanitizers see a read past its end.
Scanned scan_bytes(const std::string& bytes, std::size_t read_size)
{
    if (read_size == 0) {
        // The reader is handed the address of this vector, so the vector has to live until the
        // scan is done. For an empty log data() may be null, with a size of 0.
        const std::vector<char> exact(bytes.begin(), bytes.end());
        return scan_file(memory_reader(exact.data(), exact.size()));
    }
    // The object memory_log returns is a temporary that lives until the end of the full
    // expression, so the scan has to run within this one statement.
    return scan_file(memory_log(bytes, read_size).reader);
}

// Takes the digits two at a time, so "0102" gives the bytes 1 and 2. The condition i + 1 < size
// gives no bytes for an empty string and drops a last digit without a partner, so the tables must
// hold even numbers of digits.
Bytes from_hex(const std::string& hex)
{
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Short reads must not change how a log is cut into pieces.
constexpr std::size_t READ_SIZES[] = {0, 1, 7, 1023, 1024, 65536};

// A log and the exact bytes that should be hashed for it, written out as text. A case without
// signature_hex expects that no signature bytes were stored, and this is checked as strictly as a
// filled one.
struct StreamCase {
    const char* why;
    std::string log;
    std::string stream;
    std::string signature_hex = "";
};

// Both strings must stand above the tables that use them, since objects at namespace scope in a
// translation unit are initialised in the order of their definitions. One letter and X1022 fill a
// piece of 1023 characters, so what follows them begins the next piece.
const std::string X1022(1022, 'x');
const std::string X1023(1023, 'x');

// A piece holds at most 1023 characters, line end included. X1022 and a CR fill one, which leaves
// the LF alone in a blank piece; the 1500 characters of "B", X1022 and 477 times 'z' split after
// the first 1023. Logs that hold a zero byte need the s suffix, because a plain literal would be
// cut at that byte when it is converted to a string.
const StreamCase STREAM_CASES[] = {
    {"an empty file hashes nothing", "", ""},
    {"CR LF lines are their own normal form", "A1\r\nB2\r\n", "A1\r\nB2\r\n"},
    {"LF ends become CR LF", "A1\nB2\n", "A1\r\nB2\r\n"},
    {"a last line without an end still gets CR LF", "A1\r\nB2", "A1\r\nB2\r\n"},
    {"CR CR LF is one line end", "A1\r\r\n", "A1\r\n"},
    {"a lone CR at the end is stripped", "A1\r", "A1\r\n"},
    {"a CR inside a line is content", "A1\rB2\n", "A1\rB2\r\n"},
    {"a CR that follows an LF starts the next line", "A1\n\rB2\n", "A1\r\n\rB2\r\n"},
    {"blank lines take no part", "\r\n\n\r\r\nA1\r\n\n\r\n", "A1\r\n"},
    {"trailing spaces are content", "A1  \r\n", "A1  \r\n"},
    {"a line of 1023 characters is one line; its end is a blank piece", X1023 + "\r\n", X1023 + "\r\n"},
    {"a line of 1022 characters: the LF is a blank piece", X1022 + "\r\n", X1022 + "\r\n"},
    {"a line of 1024 characters is two pieces, each hashed with CR LF", X1023 + "y\r\n", X1023 + "\r\ny\r\n"},
    {"a line of 1500 characters is pieces of 1023 and 477", "B" + X1022 + std::string(477, 'z') + "\n",
        "B" + X1022 + "\r\n" + std::string(477, 'z') + "\r\n"},
    {"a line of 2047 characters is three pieces", X1023 + X1023 + "q\n", X1023 + "\r\n" + X1023 + "\r\nq\r\n"},
    {"a piece that begins with G is decoded", "B" + X1022 + "G0A\r\n", "B" + X1022 + "\r\n", "0A"},
    {"a piece that begins with a foreign L is ignored", "B" + X1022 + "LXYZ1\r\nC\r\n", "B" + X1022 + "\r\nC\r\n"},
    {"a piece that begins with the own L is hashed", "B" + X1022 + "LPELa\r\n", "B" + X1022 + "\r\nLPELa\r\n"},
    {"a zero byte ends the part of a piece that is looked at", "AB\0CD\r\nE\r\n"s, "AB\r\nE\r\n"},
    {"a piece that begins with a zero byte is blank", "\0G1\r\nA\r\n"s, "A\r\n"},
    {"a zero byte makes L followed by the code foreign", "LPE\0L\r\n"s, ""},
    {"a zero byte after the own prefix keeps it own", "LPEL\0x\r\n"s, "LPEL\r\n"},
    {"a zero byte ends a G line's digits", "G0A\0zz\r\n"s, "", "0A"},
    {"the letter L and the maker code alone is an own L record", "LPEL\r\n", "LPEL\r\n"},
    {"an own L record with text is hashed", "LPELFLIGHT:1\r\n", "LPELFLIGHT:1\r\n"},
    {"an own L record without a line end is hashed", "LPEL", "LPEL\r\n"},
    {"the letter L alone is foreign", "L\r\n", ""},
    {"L and two letters of the code is foreign", "LPE\r\nLP\n", ""},
    {"L and another maker's code is foreign", "LXYZPEL\r\n", ""},
    {"the maker code in lower case is foreign", "Lpel\r\nLPel\r\n", ""},
    {"a lower-case l is content", "lPEL\r\nlxyz\r\n", "lPEL\r\nlxyz\r\n"},
    {"a space then G is content", " G0A\r\n", " G0A\r\n"},
    {"a lower-case g is content, not a signature", "g0A\r\n", "g0A\r\n"},
    {"G lines anywhere take no part in the digest", "G01\r\nA\r\nG02\r\nB\r\nG03\r\n", "A\r\nB\r\n", "010203"},
    {"G lines may use LF or no line end", "G01\nA\nG02", "A\r\n", "0102"},
    {"a G line ending in CR CR LF", "G0A\r\r\n", "", "0A"},
    {"bytes above 0x7F are content", "\xB0\xFF\r\n", "\xB0\xFF\r\n"},
};

TEST(ScanLog, HashesTheNormalisedStreamAndCollectsTheSignature)
{
    for (const StreamCase& c : STREAM_CASES) {
        for (const std::size_t read_size : READ_SIZES) {
            SCOPED_TRACE(std::string(c.why) + ", reads of " + std::to_string(read_size));
            const Scanned result = scan_bytes(c.log, read_size);
            EXPECT_EQ(result.result.failure, ScanFailure::none);
            // The expected stream is hashed independently and only digests are compared, so a
            // mismatch says that the normalised bytes differ but not where.
            EXPECT_EQ(result.digest, sha1(c.stream));
            EXPECT_EQ(result.signature, from_hex(c.signature_hex));
        }
    }
}

// Four rounds of the 16 digits make 64 characters, and doubling them gives 128 digits, or 64
// bytes. HEX_256 is then 128 bytes, which the cases below treat as a full signature.
const std::string HEX_128 = [] {
    std::string hex;
    for (int i = 0; i < 64; ++i)
        hex += "0123456789ABCDEF"[i % 16];
    return hex + hex;
}();
const std::string HEX_256 = HEX_128 + HEX_128;

// The character is compared in each failure case. Its default of zero therefore demands that the
// scanner leaves the field at zero when the failure is not about a digit.
struct Failure {
    ScanFailure failure;
    std::uint64_t line;
    char character = '\0';
};

// The outcome holds either the hex digits of the signature a good scan stores or the failure
// expected instead. An empty string is a success that stores nothing.
struct SignatureCase {
    const char* why;
    std::string log;
    std::variant<std::string, Failure> outcome;
};

const SignatureCase SIGNATURE_CASES[] = {
    {"G alone stores nothing", "G\r\n", ""},
    {"G then one digit", "G0\r\n", Failure{ScanFailure::odd_digit_count, 1}},
    {"G then 0 and A stores 0x0A", "G0A\r\n", "0A"},
    {"an odd number of digits", "A\r\nG0A1\r\n", Failure{ScanFailure::odd_digit_count, 2}},
    {"a lower-case digit", "G0a\r\n", Failure{ScanFailure::not_hex_digit, 1, 'a'}},
    {"the high digit is judged first", "B\nB\nGxy\r\n", Failure{ScanFailure::not_hex_digit, 3, 'x'}},
    {"a space that is decoded", "GA \r\n", Failure{ScanFailure::not_hex_digit, 1, ' '}},
    {"a CR inside the digits", "G0\rA\r\n", Failure{ScanFailure::not_hex_digit, 1, '\r'}},
    {"lines are counted by line feeds, not CRs", "A\rB\r\n\nG0A1\r\n", Failure{ScanFailure::odd_digit_count, 3}},
    {"the second piece of a long line is on the same line", std::string(1023, 'x') + "G0\nG0\n",
        Failure{ScanFailure::odd_digit_count, 1}},
    {"digits spread over lines join in file order", "GFF\r\nG0001\r\nG\r\n", "FF0001"},
    {"256 digits in one line", "G" + HEX_256 + "\r\n", HEX_256},
    {"256 digits in two lines", "G" + HEX_128 + "\r\nG" + HEX_128 + "\r\n", HEX_256},
    {"256 digits in 128 lines of two",
        [] {
            std::string log;
            // Two digits a line turn the 256 digits into 128 G lines, so the signature must be
            // gathered across many records.
            for (std::size_t i = 0; i < HEX_256.size(); i += 2)
                log += "G" + HEX_256.substr(i, 2) + "\r\n";
            return log;
        }(),
        HEX_256},
    {"258 digits in one line", "G" + HEX_256 + "00\r\n", Failure{ScanFailure::too_many_bytes, 1}},
    {"258 digits over two lines", "G" + HEX_256 + "\r\nG00\r\n", Failure{ScanFailure::too_many_bytes, 2}},
    {"G alone after a full signature", "G" + HEX_256 + "\r\nG\r\nG\n", HEX_256},
    {"a bad digit after a full signature is a byte too many", "G" + HEX_256 + "\r\nGZ\r\n",
        Failure{ScanFailure::too_many_bytes, 2}},
    {"a G line of 1023 characters overflows the signature", "G" + std::string(1022, '0') + "\r\n",
        Failure{ScanFailure::too_many_bytes, 1}},
};

TEST(ScanLog, DecodesSignatureRecords)
{
    for (const SignatureCase& c : SIGNATURE_CASES) {
        for (const std::size_t read_size : READ_SIZES) {
            SCOPED_TRACE(std::string(c.why) + ", reads of " + std::to_string(read_size));
            const Scanned scanned = scan_bytes(c.log, read_size);
            // A success compares the stored bytes and a failure compares kind, line and character.
            // What was stored before a failure is not looked at.
            if (const auto* hex = std::get_if<std::string>(&c.outcome)) {
                EXPECT_EQ(scanned.result.failure, ScanFailure::none);
                EXPECT_EQ(scanned.signature, from_hex(*hex));
            } else {
                const Failure& failure = std::get<Failure>(c.outcome);
                EXPECT_EQ(scanned.result.failure, failure.failure);
                EXPECT_EQ(scanned.result.line, failure.line);
                EXPECT_EQ(scanned.result.character, failure.character);
            }
        }
    }
}

TEST(ScanLog, GivesTheOffsetOfWhatFailed)
{
    // Past the first read block the offset counts the blocks before it.
    std::string lines;
    // A line is 69 letters and CR LF, 71 bytes, so the thousand lines take 71,000 bytes. That is
    // more than 65,536, the largest read size tried.
    for (int i = 0; i < 1000; ++i)
        lines += std::string(69, 'B') + "\r\n";
    // Offsets count from 0. In "B1\r\nG0A0x" the G is byte 4 and the x byte 8; behind the 71,000
    // bytes of lines the x of "G0A0x" is byte 71,004. After X1023 the G is byte 1023 and the x
    // byte 1025, so the offset does not start again with a new piece.
    const struct {
        const char* why;
        std::string log;
        ScanFailure failure;
        std::uint64_t offset;
    } cases[] = {
        {"a bad digit: the offset of the digit", "B1\r\nG0A0x\r\n", ScanFailure::not_hex_digit, 8},
        {"an odd count: the offset of the G record", "B1\r\nG0A1\r\n", ScanFailure::odd_digit_count, 4},
        {"a bad digit past the first read block", lines + "G0A0x\r\n", ScanFailure::not_hex_digit, 71004},
        {"an odd count past the first read block", lines + "G0A1\r\n", ScanFailure::odd_digit_count, 71000},
        {"a bad digit in the second piece of a long line", X1023 + "G0x\r\n", ScanFailure::not_hex_digit, 1025},
    };
    for (const auto& c : cases) {
        for (const std::size_t read_size : READ_SIZES) {
            SCOPED_TRACE(std::string(c.why) + ", reads of " + std::to_string(read_size));
            const Scanned scanned = scan_bytes(c.log, read_size);
            EXPECT_EQ(scanned.result.failure, c.failure);
            EXPECT_EQ(scanned.result.offset, c.offset);
        }
    }
}

TEST(ScanLog, AcceptsExactlyTheUpperCaseHexDigits)
{
    const std::string digits = "0123456789ABCDEF";
    for (int code = 1; code < 256; ++code) {
        const char c = static_cast<char>(code);
        // An LF would end the G line before the digit.
        if (c == '\n')
            continue;
        SCOPED_TRACE("digit byte " + std::to_string(code));
        // The s suffix makes this a string concatenation; with a plain literal, adding c would
        // move a pointer.
        const std::string log = "G0"s + c + "\r\n";
        const Scanned scanned = scan_bytes(log, 65536);
        if (digits.find(c) != std::string::npos) {
            EXPECT_EQ(scanned.result.failure, ScanFailure::none);
            // The position of a digit in the list is its value. For 'A' that is 10, and behind the
            // high digit 0 the stored byte is 0x0A.
            EXPECT_EQ(scanned.signature, (Bytes{static_cast<unsigned char>(digits.find(c))}));
        } else if (c == '\r' || c == '\0') {
            // Both end what is looked at: the G line then holds one digit.
            EXPECT_EQ(scanned.result.failure, ScanFailure::odd_digit_count);
        } else {
            EXPECT_EQ(scanned.result.failure, ScanFailure::not_hex_digit);
            EXPECT_EQ(scanned.result.character, c);
        }
    }
}

TEST(ScanLog, ReadErrorEndsTheRun)
{
    const std::string log = "A1\r\nB2\r\nG0A\r\nB3\r\n";
    // The limit includes log.size(): an error in place of the end of the file must fail the scan
    // even when all the bytes have arrived. With reads of 4 bytes the error falls both on the edge
    // of a read and inside one.
    for (std::size_t fail_after = 0; fail_after <= log.size(); ++fail_after) {
        SCOPED_TRACE("read fails after " + std::to_string(fail_after) + " bytes");
        const Scanned scanned = scan_file(memory_log(log, 4, fail_after).reader);
        EXPECT_EQ(scanned.result.failure, ScanFailure::read_error);
        EXPECT_EQ(scanned.result.offset, fail_after);
        EXPECT_EQ(scanned.result.error_number, EIO);
    }
}

TEST(ScanLog, AReadThatFailsOnceStillFailsTheScan)
{
    // Later reads succeed: the bytes of the failed read are missing all the same.
    const std::string log = "A1\r\nB2\r\nB3\r\nG0A\r\n";
    const Scanned scanned = scan_file(memory_log_failing_once(log, 4, 2).reader);
    EXPECT_EQ(scanned.result.failure, ScanFailure::read_error);
    EXPECT_EQ(scanned.result.error_number, EIO);
}

TEST(ScanLog, NotesTheMakerCodeOfAnARecordOnTheFirstLine)
{
    // The code is the three characters after the A, so four characters are the least that give
    // one. A blank first line still counts as the first line, which is why the A record behind it
    // yields nothing.
    const struct {
        const char* why;
        std::string log;
        std::string maker;
    } cases[] = {
        {"an A record of the maker", "APEL0A7\r\nB1\r\n", "PEL"},
        {"another maker", "AXYZABC\nB1\n", "XYZ"},
        {"an A record of exactly four characters", "AXYZ", "XYZ"},
        {"an A record of three characters", "AXY\r\n", ""},
        {"a zero byte shortens the record", "AXY\0Z\r\n"s, ""},
        {"an A record on the second line", "\r\nAXYZ1\r\n", ""},
        {"a lower-case a", "axct1\r\n", ""},
        {"an A record longer than a piece", "AXYZ" + std::string(2000, '1') + "\n", "XYZ"},
    };
    for (const auto& c : cases) {
        for (const std::size_t read_size : READ_SIZES) {
            SCOPED_TRACE(std::string(c.why) + ", reads of " + std::to_string(read_size));
            EXPECT_EQ(scan_bytes(c.log, read_size).maker, c.maker);
        }
    }
}

// The search for lines added after signing makes its k-th comparison of
// digests, at the end of the k-th signed line, only while k is at most 4096
// plus one for every 32 signed bytes so far, each line counted with the CR LF
// it is hashed with. In lines of at most 32 bytes the last signed line is the
// first to pass that.
constexpr bool compared_at(std::size_t signed_lines, std::size_t signed_bytes)
{
    // The division rounds down, so a further comparison is earned only when 32 more signed bytes
    // are complete.
    return signed_lines <= 4096 + signed_bytes / 32;
}

// The two header lines of 17 and 13 bytes, then lines of 3 bytes, "B" and
// CR LF: the search reaches the end of 4,518 of them, and not of 4,519.
constexpr std::size_t HEADER_LINES = 2;
constexpr std::size_t HEADER_BYTES = 17 + 13;
constexpr std::size_t LINE_BYTES = 3;
constexpr std::size_t LONGEST_SEARCHED = 4518;
// With 4,518 short lines there are 4,520 signed lines and 13,584 bytes, which allow 4096 + 424 =
// 4,520 comparisons, just enough. One line more makes 4,521 lines and 13,587 bytes, which still
// allow only 4,520.
static_assert(compared_at(HEADER_LINES + LONGEST_SEARCHED, HEADER_BYTES + LONGEST_SEARCHED * LINE_BYTES));
static_assert(!compared_at(HEADER_LINES + LONGEST_SEARCHED + 1, HEADER_BYTES + (LONGEST_SEARCHED + 1) * LINE_BYTES));

// As scan_bytes reads a log.
std::uint64_t first_appended_line(
    const std::string& bytes, std::size_t read_size, const unsigned char (&signed_digest)[DIGEST_SIZE])
{
    if (read_size == 0) {
        const std::vector<char> exact(bytes.begin(), bytes.end());
        return find_first_appended_line(memory_reader(exact.data(), exact.size()), signed_digest);
    }
    return find_first_appended_line(memory_log(bytes, read_size).reader, signed_digest);
}

TEST(FindFirstAppendedLine, SearchesUpToItsBoundAndNoFurther)
{
    const std::string header = "APEL0A7FLIGHT:1\r\nHFDTE150826\r\n";
    // The constants of the static_asserts describe this header, so a change to its text must
    // change them too.
    ASSERT_EQ(header.size(), HEADER_BYTES);
    const std::string added = "B1015154712390N00823490EA012500127001108\r\nE101516PEV\r\n";
    // The line sought is the one after the signed ones, 2 + 4518 + 1 = 4521. A result of 0 means
    // that the search found no such line.
    const struct {
        const char* why;
        std::size_t lines;
        bool bare_line_feeds;
        std::uint64_t first_added;
    } cases[] = {
        {"CR LF lines up to the bound", LONGEST_SEARCHED, false, HEADER_LINES + LONGEST_SEARCHED + 1},
        {"CR LF lines a line past the bound", LONGEST_SEARCHED + 1, false, 0},
        {"LF lines up to the bound", LONGEST_SEARCHED, true, HEADER_LINES + LONGEST_SEARCHED + 1},
        {"LF lines a line past the bound", LONGEST_SEARCHED + 1, true, 0},
    };
    for (const auto& c : cases) {
        std::string signed_content = header;
        for (std::size_t i = 0; i < c.lines; ++i)
            signed_content += "B\r\n";
        ASSERT_EQ(signed_content.size(), HEADER_BYTES + c.lines * LINE_BYTES);
        const Bytes digest = sha1(signed_content);
        // The search takes a reference to an array of exactly DIGEST_SIZE bytes, which a vector
        // cannot bind to, hence the copy.
        unsigned char signed_digest[DIGEST_SIZE];
        ASSERT_EQ(digest.size(), sizeof signed_digest);
        std::copy(digest.begin(), digest.end(), signed_digest);
        std::string log = signed_content + added + "G0123456789ABCDEF\r\n";
        // The CRs go only after the digest was taken over the CR LF form. The bound must count
        // that form too: by the 9,064 bytes the LF lines really take, only 4096 + 283 = 4,379
        // comparisons would be allowed, and the 4,520 needed would not be reached.
        if (c.bare_line_feeds)
            log.erase(std::remove(log.begin(), log.end(), '\r'), log.end());
        for (const std::size_t read_size : READ_SIZES) {
            SCOPED_TRACE(std::string(c.why) + ", reads of " + std::to_string(read_size));
            EXPECT_EQ(first_appended_line(log, read_size, signed_digest), c.first_added);
        }
    }
}

}

}
