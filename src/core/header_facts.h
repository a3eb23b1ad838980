// SPDX-License-Identifier: ISC

#pragma once

#include <cstddef>

namespace vali {

// A fact holds at most FACT_SIZE - 1 bytes and a terminating NUL. A longer
// value is cut there, or up to three bytes sooner so that a UTF-8 sequence is
// not split; a value also ends at a zero byte.
constexpr std::size_t FACT_SIZE = 80;
// "YYYY-MM-DD" and its NUL.
constexpr std::size_t DATE_SIZE = 11;
// The maker code and the serial of an A record: its six characters after the A.
constexpr std::size_t RECORDER_LENGTH = 6;

// What the first bytes of a file show that a pilot can put right: the common
// accidents that make a log fail.
enum class Accident {
    none,
    empty,
    // A byte-order mark that an editor added in front of the A record.
    utf8_bom,
    // Text saved as UTF-16, with or without a byte-order mark.
    utf16,
    // A ZIP archive, as mail programs and download pages make them.
    zip,
    // Neither an A record as the first line nor a B record in the bytes read.
    not_igc,
};

// Who flew what, as the log's A and H records say it. An empty string is a
// fact the log does not give. Nothing here is vouched for unless the log is
// valid. Each fact is UTF-8 without control characters, fit to show a
// person: a value that is not valid UTF-8 is read as Latin-1, byte for byte,
// and a control character (C0, DEL or C1) becomes U+FFFD.
struct HeaderFacts {
    char recorder[RECORDER_LENGTH + 1] = {};
    char date[DATE_SIZE] = {};
    char pilot[FACT_SIZE] = {};
    char competition_id[FACT_SIZE] = {};
    char glider_id[FACT_SIZE] = {};
    char glider_type[FACT_SIZE] = {};
    Accident accident = Accident::none;
};

// Reads the facts from the first `size` bytes of a log, up to its first B
// record; of an H record given twice, the first counts. The date is HFDTE in
// the form DDMMYY or DATE:DDMMYY,NN, with YY from 80 on taken as 19YY; it is
// left empty when it is not a day of the calendar.
void read_header_facts(const char* bytes, std::size_t size, HeaderFacts& facts);

}
