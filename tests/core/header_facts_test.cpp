// SPDX-License-Identifier: ISC

#include "header_facts.h"
#include "verdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace vali {

namespace {

using namespace std::string_literals;

// An IGC fix at 10:15:12, 47 degrees 12.345 minutes north and 8 degrees 23.456 minutes east. Put
// after the H records it closes the header, and its own CR LF lets a case append a further line,
// as the one with the late pilot does.
const std::string FIX = "B1015124712345N00823456EA0123401256\r\n";

// The log goes in, and the members after it are the facts wanted back. An empty string means that
// the fact must be absent, so each case also pins the facts its log never mentions.
struct HeaderCase {
    const char* why;
    std::string log;
    std::string recorder;
    std::string date;
    std::string pilot;
    std::string glider_id;
    Accident accident;
};

// Far longer than a fact can hold, so a copy that ignored the field's size would run well past it.
const std::string LONG_NAME(std::size_t{1024} * 1024, 'x');
// 78 ASCII bytes, then a two-byte character that would end at byte 80.
const std::string CUT_NAME = std::string(78, 'y') + "\xc3\xa9" + "z";
// 76 ASCII bytes, then a four-byte character that would end at byte 80.
const std::string FOUR_BYTE_CUT_NAME = std::string(76, 'y') + "\xf0\x9f\x98\x80" + "z";

// These strings are joined at start-up, so the constants they use must stay defined above this
// table. A literal is split after a hex escape when the next character is itself a hex digit: in
// one piece, the D of Dupont would be read as part of the escape before it. The s suffix keeps
// zero bytes inside a literal, as the UTF-16 logs need; without it the string would end at the
// first zero.
const HeaderCase HEADER_CASES[] = {
    {"the short date form and the long field names",
        "APELA1BFLIGHT:1\r\nHFDTE150826\r\nHFPLTPILOTINCHARGE: Jane Roe\r\n"
        "HFGIDGLIDERID:D-1234\r\n"
            + FIX,
        "PELA1B", "2026-08-15", "Jane Roe", "D-1234", Accident::none},
    {"the DATE: form with a flight number", "APELA1B\nHFDTEDATE:290224,01\nHFPLTPILOT:Jo\n" + FIX, "PELA1B",
        "2024-02-29", "Jo", "", Accident::none},
    {"a year from 80 on is of the 1900s", "APELA1B\r\nHFDTE311299\r\n" + FIX, "PELA1B", "1999-12-31", "", "",
        Accident::none},
    {"80 itself is of the 1900s", "APELA1B\r\nHFDTE010180\r\n" + FIX, "PELA1B", "1980-01-01", "", "", Accident::none},
    {"79 is of the 2000s", "APELA1B\r\nHFDTE311279\r\n" + FIX, "PELA1B", "2079-12-31", "", "", Accident::none},
    {"no H records: every fact but the recorder is absent", "APELA1B\r\n" + FIX, "PELA1B", "", "", "", Accident::none},
    {"an A record shorter than maker and serial", "AXY\r\n" + FIX, "XY", "", "", "", Accident::none},
    {"of a record given twice the first counts",
        "APELA1B\r\nHFDTE010126\r\nHFDTE020226\r\nHFPLTPILOT:First\r\n"
        "HFPLTPILOT:Second\r\n"
            + FIX,
        "PELA1B", "2026-01-01", "First", "", Accident::none},
    {"an H record after the first fix is not header", "APELA1B\r\n" + FIX + "HFPLTPILOT:Late\r\n", "PELA1B", "", "", "",
        Accident::none},
    {"a date that is no day: 99/99/99", "APELA1B\r\nHFDTE999999\r\n" + FIX, "PELA1B", "", "", "", Accident::none},
    {"a date that is no day: 29 February of a common year", "APELA1B\r\nHFDTE290225\r\n" + FIX, "PELA1B", "", "", "",
        Accident::none},
    {"a date with trailing text that is not a flight number", "APELA1B\r\nHFDTE1508261\r\n" + FIX, "PELA1B", "", "", "",
        Accident::none},
    {"a 1 MiB pilot name is cut to the fact's size", "APELA1B\r\nHFPLTPILOT:" + LONG_NAME + "\r\n" + FIX, "PELA1B", "",
        std::string(FACT_SIZE - 1, 'x'), "", Accident::none},
    {"a cut does not split a UTF-8 sequence", "APELA1B\r\nHFPLTPILOT:" + CUT_NAME + "\r\n" + FIX, "PELA1B", "",
        std::string(78, 'y'), "", Accident::none},
    {"a name that is not UTF-8 is read as Latin-1, and a control character replaced",
        "APELA1B\r\nHFPLTPILOT:caf\xe9\x1b[2J\r\n" + FIX, "PELA1B", "", "caf\xc3\xa9\xef\xbf\xbd[2J", "",
        Accident::none},
    {"Latin-1 letters from the top half, each two bytes of UTF-8",
        "APELA1B\r\nHFPLTPILOT:P\xe1l Tak\xe1ts \xff\r\n" + FIX, "PELA1B", "", "P\xc3\xa1l Tak\xc3\xa1ts \xc3\xbf", "",
        Accident::none},
    {"a no-break space of Latin-1 is a letter of the name, not a control",
        "APELA1B\r\nHFPLTPILOT:Jean\xa0"
        "Dupont\r\n"
            + FIX,
        "PELA1B", "",
        "Jean\xc2\xa0"
        "Dupont",
        "", Accident::none},
    {"a no-break space of UTF-8 is a letter of the name, not a control",
        "APELA1B\r\nHFPLTPILOT:Jean\xc2\xa0"
        "Dupont\r\n"
            + FIX,
        "PELA1B", "",
        "Jean\xc2\xa0"
        "Dupont",
        "", Accident::none},
    {"a date holding a four-byte character is no date", "APELA1B\r\nHFDTE1508\xf0\x9f\x98\x80\r\n" + FIX, "PELA1B", "",
        "", "", Accident::none},
    {"valid UTF-8 stays as it is", "APELA1B\r\nHFPLTPILOT:P\xc3\xa1l\r\n" + FIX, "PELA1B", "", "P\xc3\xa1l", "",
        Accident::none},
    {"a C1 control of UTF-8 and DEL are replaced",
        "APELA1B\r\nHFPLTPILOT:a\xc2\x9b"
        "b\x7f"
        "c\r\n"
            + FIX,
        "PELA1B", "",
        "a\xef\xbf\xbd"
        "b\xef\xbf\xbd"
        "c",
        "", Accident::none},
    {"a tab and a lone CR inside a name are replaced", "APELA1B\r\nHFPLTPILOT:a\tb\rc\r\n" + FIX, "PELA1B", "",
        "a\xef\xbf\xbd"
        "b\xef\xbf\xbd"
        "c",
        "", Accident::none},
    // Latin-1 bytes 80 to 9F are C1 controls.
    {"a Latin-1 C1 control is replaced", "APELA1B\r\nHFPLTPILOT:a\x85\xe9\r\n" + FIX, "PELA1B", "",
        "a\xef\xbf\xbd\xc3\xa9", "", Accident::none},
    {"a long Latin-1 name is cut where a character starts",
        "APELA1B\r\nHFPLTPILOT:" + std::string(200, '\xe9') + "\r\n" + FIX, "PELA1B", "",
        [] {
            // The string constructor repeats one char, not a two-byte sequence, hence the loop.
            // Each of the 200 Latin-1 bytes grows to two, and 39 of them make 78 bytes; a fortieth
            // would end at byte 80, where no room is left for the closing zero.
            std::string cut;
            for (int i = 0; i < 39; ++i)
                cut += "\xc3\xa9";
            return cut;
        }(),
        "", Accident::none},
    {"a cut does not split a four-byte UTF-8 sequence", "APELA1B\r\nHFPLTPILOT:" + FOUR_BYTE_CUT_NAME + "\r\n" + FIX,
        "PELA1B", "", std::string(76, 'y'), "", Accident::none},
    {"a zero byte ends a value", "APELA1B\r\nHFPLTPILOT:Jo\0hidden\r\n"s + FIX, "PELA1B", "", "Jo", "", Accident::none},
    {"an empty value is absent", "APELA1B\r\nHFPLTPILOT:  \r\n" + FIX, "PELA1B", "", "", "", Accident::none},
    {"the facts behind a UTF-8 byte-order mark",
        "\xef\xbb\xbf"
        "APELA1B\r\nHFPLTPILOT:Jo\r\n"
            + FIX,
        "PELA1B", "", "Jo", "", Accident::utf8_bom},
    {"UTF-16 with a mark",
        "\xff\xfe"
        "A\0P\0"s,
        "", "", "", "", Accident::utf16},
    {"UTF-16 big-endian without a mark", "\0A\0P\0E\0L"s, "", "", "", "", Accident::utf16},
    {"a ZIP archive", "PK\x03\x04\x14\0\0\0"s + "log.igc", "", "", "", "", Accident::zip},
    {"an empty file", "", "", "", "", "", Accident::empty},
    {"a text that is not a log", "Dear organiser,\r\nhere is my flight.\r\n", "", "", "", "", Accident::not_igc},
    {"fixes without an A record are still a log", FIX, "", "", "", "", Accident::none},
};

TEST(HeaderFacts, ReadsTheHeaderAndNamesTheAccident)
{
    for (const HeaderCase& c : HEADER_CASES) {
        SCOPED_TRACE(c.why);
        // The size is passed along because some logs hold zero bytes. The facts are read through
        // the whole check here, as a caller gets them; whether the log is valid is not compared.
        const Verdict verdict = validate_bytes(c.log.data(), c.log.size());
        EXPECT_EQ(verdict.facts.recorder, c.recorder);
        EXPECT_EQ(verdict.facts.date, c.date);
        EXPECT_EQ(verdict.facts.pilot, c.pilot);
        EXPECT_EQ(verdict.facts.glider_id, c.glider_id);
        // An accident does not by itself empty the facts: behind a UTF-8 mark the recorder and
        // pilot are still wanted, while for UTF-16 every fact is.
        EXPECT_EQ(verdict.facts.accident, c.accident);
    }
}

TEST(HeaderFacts, ReadsEachFieldItsOwnRecord)
{
    // The four values differ, so a value stored in the wrong field shows. The pilot's record
    // starts with HP where the table above has HF: the second letter must not decide whether it is
    // read.
    const std::string log = "APELA1B\r\nHFCIDCOMPETITIONID:X7\r\nHFGTYGLIDERTYPE:Kite 15\r\nHFGIDGLIDERID:D-1\r\n"
                            "HPPLTPILOTINCHARGE:Jo\r\n"
        + FIX;
    HeaderFacts facts;
    read_header_facts(log.data(), log.size(), facts);
    // EXPECT_STREQ compares the text; with two C strings EXPECT_EQ would compare their addresses.
    EXPECT_STREQ(facts.competition_id, "X7");
    EXPECT_STREQ(facts.glider_type, "Kite 15");
    EXPECT_STREQ(facts.glider_id, "D-1");
    EXPECT_STREQ(facts.pilot, "Jo");
}

// One character of a value as the log writes it, and as a fact shows it.
struct Piece {
    // The two lengths can differ, and the limit of a fact applies to the shown one: the Latin-1
    // letter E9 is one byte written and two shown, a control such as 1B one written and three
    // shown.
    const char* why;
    std::string written;
    std::string shown;
};

const std::string REPLACEMENT = "\xef\xbf\xbd";

// No piece is shown shorter than it is written, and the largest growth is threefold, which is
// where the last entry of ENDS comes from. A new piece that grows more would need a larger end
// there.
const Piece PIECES[] = {
    {"ASCII", "A", "A"},
    {"a two-byte sequence", "\xc3\xa9", "\xc3\xa9"},
    {"a three-byte sequence", "\xe2\x82\xac", "\xe2\x82\xac"},
    {"a four-byte sequence", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    {"a Latin-1 letter, two bytes shown", "\xe9", "\xc3\xa9"},
    {"a Latin-1 no-break space, two bytes shown", "\xa0", "\xc2\xa0"},
    {"a no-break space of UTF-8", "\xc2\xa0", "\xc2\xa0"},
    {"a C0 control, three bytes shown", "\x1b", REPLACEMENT},
    {"a Latin-1 C1 control, three bytes shown", "\x85", REPLACEMENT},
    {"a C1 control of UTF-8, three bytes shown", "\xc2\x9b", REPLACEMENT},
};

// Ties the start of a record, up to and including its colon, to the member its value lands in. The
// pointer to member lets one loop go through the fields; it accepts just members that are arrays
// of FACT_SIZE chars.
struct FactRecord {
    const char* line_start;
    char (HeaderFacts::*field)[FACT_SIZE];
};

// The test below uses this table twice: for the field being filled and for the others, which must
// stay empty. A field left out here is checked in neither way.
const FactRecord FACT_RECORDS[] = {
    {"HFPLTPILOTINCHARGE:", &HeaderFacts::pilot},
    {"HFCIDCOMPETITIONID:", &HeaderFacts::competition_id},
    {"HFGIDGLIDERID:", &HeaderFacts::glider_id},
    {"HFGTYGLIDERTYPE:", &HeaderFacts::glider_type},
};

// The ends a value's characters are placed around: the fact's last byte, its
// closing zero, and three bytes for each of its bytes, as much as a value
// could grow to were every byte shown as U+FFFD.
const std::size_t ENDS[] = {FACT_SIZE - 1, FACT_SIZE, 3 * FACT_SIZE};

// The plain model: `lead` ASCII letters, then `count` pieces, kept whole as
// long as they fit in the fact's FACT_SIZE - 1 bytes.
std::string shown_value(std::size_t lead, const Piece& piece, std::size_t count)
{
    std::string shown(std::min(lead, FACT_SIZE - 1), 'A');
    // Stopping at the first piece that does not fit is enough, as all pieces of a value are alike.
    // Were FACT_SIZE 80, a two-byte piece would fit 39 times after no letter, leaving one of the
    // 79 bytes unused, and also 39 times after one letter, filling them all.
    for (std::size_t i = 0; i < count && shown.size() + piece.shown.size() <= FACT_SIZE - 1; ++i)
        shown += piece.shown;
    return shown;
}

// Each field's value is "A" times `lead`, then `count` pieces: for every
// lead up to a piece's length, the value or its shown text ends on each
// side of every end above, and a long value runs past them all.
TEST(HeaderFacts, KeepsWholeCharactersUpToTheFactsEndInEveryField)
{
    // Four fields, ten pieces with 28 leads between them and 19 counts for each lead make 2128
    // short logs.
    for (const FactRecord& record : FACT_RECORDS) {
        for (const Piece& piece : PIECES) {
            // Each further letter moves the pieces on by one byte, so that an end falls at another
            // place inside a multi-byte piece instead of always between two.
            for (std::size_t lead = 0; lead <= piece.written.size(); ++lead) {
                // The long value: about 4 * FACT_SIZE written bytes, beyond the largest end
                // whatever the piece's length.
                std::vector<std::size_t> counts = {(4 * FACT_SIZE) / piece.written.size()};
                // For each end, the count that just reaches it or stops short, with one less and
                // one more. With an end of 79, one letter and a width of two, (79 - 1) / 2 is 39,
                // so counts 38, 39 and 40 give 77, 79 and 81 bytes. Written and shown widths both
                // matter, since either could be mistaken for the limit. Where they are equal the
                // counts come twice, which merely repeats a log.
                for (const std::size_t end : ENDS)
                    for (const std::size_t width : {piece.written.size(), piece.shown.size()})
                        for (std::size_t count = (end - lead) / width - 1; count <= (end - lead) / width + 1; ++count)
                            counts.push_back(count);
                for (const std::size_t count : counts) {
                    std::string value(lead, 'A');
                    for (std::size_t i = 0; i < count; ++i)
                        value += piece.written;
                    SCOPED_TRACE(std::string(record.line_start) + " " + piece.why + ", after " + std::to_string(lead)
                        + " letters, " + std::to_string(count) + " times");
                    // The A record makes the text a log and the fix ends its header, so the value
                    // is the one thing that varies.
                    const std::string log = "APELA1B\r\n" + std::string(record.line_start) + value + "\r\n" + FIX;
                    HeaderFacts facts;
                    read_header_facts(log.data(), log.size(), facts);
                    // Building a string from the array reads up to its closing zero, so the field
                    // must be terminated even when its value was cut.
                    EXPECT_EQ(std::string(facts.*record.field), shown_value(lead, piece, count));
                    // A value written past the end of its own field could land in a neighbouring
                    // one, which the check of the tested field alone would miss.
                    for (const FactRecord& other : FACT_RECORDS) {
                        if (other.field != record.field) {
                            EXPECT_STREQ(facts.*other.field, "");
                        }
                    }
                }
            }
        }
    }
}

// The recorder is the six bytes after the A: a character they cut makes
// them bytes of Latin-1.
TEST(HeaderFacts, KeepsWholeCharactersOfTheRecorder)
{
    // Six bytes is the limit twice over: for what is taken from the line and for what is shown. In
    // the case PEL and F0 9F 98 80, the six taken end at 98, so they are read as Latin-1; F0
    // becomes two bytes, which makes five, and the three-byte replacement for 9F no longer fits.
    // After PELA1 even the two bytes for F0 are too many, so the fact stays at five.
    const struct {
        const char* a_record;
        const char* recorder;
    } cases[] = {
        {"APE\xf0\x9f\x98\x80", "PE\xf0\x9f\x98\x80"},
        {"AP\xf0\x9f\x98\x80X", "P\xf0\x9f\x98\x80X"},
        // F0 is Latin-1's small eth, 9F a C1 control.
        {"APEL\xf0\x9f\x98\x80", "PEL\xc3\xb0"},
        {"APELA1\xf0\x9f\x98\x80", "PELA1"},
        {"AP\xe2\x82\xac\xe2\x82\xac", "P\xc3\xa2\xef\xbf\xbd"},
        {"A\xe9\xe9\xe9PP", "\xc3\xa9\xc3\xa9\xc3\xa9"},
        {"A\xc3\xa9\xc3\xa9\xc3\xa9PP", "\xc3\xa9\xc3\xa9\xc3\xa9"},
        {"A\xc2\xa0PELA1", "\xc2\xa0PELA"},
        {"A\xa0PELA1", "\xc2\xa0PELA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a_record);
        // The line end follows the A record directly, so a record with fewer than six bytes after
        // its A, such as the one with three E9 and PP, is bounded by its line.
        const std::string log = std::string(c.a_record) + "\r\n" + FIX;
        HeaderFacts facts;
        read_header_facts(log.data(), log.size(), facts);
        EXPECT_STREQ(facts.recorder, c.recorder);
    }
}

}

}
