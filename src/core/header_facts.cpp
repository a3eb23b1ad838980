// SPDX-License-Identifier: ISC

#include "header_facts.h"

#include "utf8_sequence.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace vali {

namespace {

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
constexpr std::string_view ZIP_MAGIC = "PK\x03\x04";
// "H", the source of the record (F, P, O), then its three-letter code.
constexpr std::size_t H_CODE_OFFSET = 2;
constexpr std::size_t H_PREFIX_LENGTH = 5;
constexpr std::size_t DATE_DIGITS = 6;
constexpr int FIRST_YEAR_OF_1900S = 80;

// U+FFFD, the replacement character, in UTF-8.
constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

static_assert(DATE_SIZE == sizeof "YYYY-MM-DD");

bool starts_with(std::string_view bytes, std::string_view prefix)
{
    return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

Accident first_bytes_accident(std::string_view bytes)
{
    if (bytes.empty())
        return Accident::empty;
    if (starts_with(bytes, ZIP_MAGIC))
        return Accident::zip;
    if (starts_with(bytes, "\xFF\xFE") || starts_with(bytes, "\xFE\xFF"))
        return Accident::utf16;
    // UTF-16 without a mark: the A record's letter with a zero byte before or after it.
    if (starts_with(bytes, std::string_view("A\0", 2)) || starts_with(bytes, std::string_view("\0A", 2)))
        return Accident::utf16;
    if (starts_with(bytes, UTF8_BOM))
        return Accident::utf8_bom;
    return Accident::none;
}

std::string_view trim_spaces(std::string_view text)
{
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// A C0 or C1 control character or DEL, as one code point.
bool is_control(unsigned code_point) { return code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0); }

// The code point of the valid UTF-8 sequence of `length` bytes at `bytes`,
// as far as is_control needs it: a longer sequence is never a control.
unsigned code_point_of(std::string_view bytes, std::size_t length)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (length == 1)
        return byte(0);
    if (length == 2)
        return ((byte(0) & 0x1FU) << 6) | (byte(1) & 0x3FU);
    return 0x800U;
}

// Appends `piece` to the `written` bytes of `out` when it fits whole before
// the closing NUL: a character is never cut.
template <std::size_t Size> bool append_whole(char (&out)[Size], std::size_t& written, std::string_view piece)
{
    if (piece.size() > Size - 1 - written)
        return false;
    piece.copy(out + written, piece.size());
    written += piece.size();
    return true;
}

// `value` as text a person can be shown, in `out`, as many whole characters
// as fit: UTF-8 as it is, or, when the value is not valid UTF-8, each byte
// read as Latin-1, as older recorders write names; a control character
// becomes U+FFFD. Returns the length written, which leaves room in `out`
// for the NUL.
template <std::size_t Size> std::size_t readable_text(std::string_view value, char (&out)[Size])
{
    const bool utf8 = is_utf8(value);
    std::size_t written = 0;
    for (std::size_t i = 0; i < value.size();) {
        const std::size_t length = utf8 ? utf8_sequence_length(value.substr(i)) : 1;
        const unsigned code_point
            = utf8 ? code_point_of(value.substr(i), length) : static_cast<unsigned char>(value[i]);
        const char latin1[]
            = {static_cast<char>(0xC0U | (code_point >> 6)), static_cast<char>(0x80U | (code_point & 0x3FU))};
        std::string_view piece = value.substr(i, length);
        if (is_control(code_point))
            piece = REPLACEMENT;
        else if (!utf8 && code_point >= 0x80)
            piece = std::string_view(latin1, sizeof latin1);
        if (!append_whole(out, written, piece))
            break;
        i += length;
    }
    return written;
}

template <std::size_t Size> void set_fact(char (&fact)[Size], std::string_view value)
{
    if (fact[0] != '\0')
        return;
    value = value.substr(0, std::min(value.size(), value.find('\0')));
    fact[readable_text(value, fact)] = '\0';
}

int two_digits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int month, int year)
{
    constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

// `value` is what follows HFDTE: DDMMYY, or DATE:DDMMYY,NN.
void set_date(HeaderFacts& facts, std::string_view value)
{
    if (facts.date[0] != '\0')
        return;
    if (const std::size_t colon = value.find(':'); colon != std::string_view::npos)
        value.remove_prefix(colon + 1);
    value = trim_spaces(value);
    if (value.size() < DATE_DIGITS || (value.size() > DATE_DIGITS && value[DATE_DIGITS] != ','))
        return;
    if (!std::all_of(value.begin(), value.begin() + DATE_DIGITS, [](char c) { return c >= '0' && c <= '9'; }))
        return;
    const int day = two_digits(value, 0);
    const int month = two_digits(value, 2);
    const int short_year = two_digits(value, 4);
    const int year = short_year >= FIRST_YEAR_OF_1900S ? 1900 + short_year : 2000 + short_year;
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(month, year))
        return;
    const char text[DATE_SIZE] = {static_cast<char>('0' + year / 1000), static_cast<char>('0' + year / 100 % 10),
        value[4], value[5], '-', value[2], value[3], '-', value[0], value[1], '\0'};
    std::memcpy(facts.date, text, sizeof text);
}

void take_h_record(HeaderFacts& facts, std::string_view line)
{
    if (line.size() < H_PREFIX_LENGTH)
        return;
    const std::string_view code = line.substr(H_CODE_OFFSET, 3);
    std::string_view value = line.substr(H_PREFIX_LENGTH);
    if (code == "DTE") {
        set_date(facts, value);
        return;
    }
    // The long name of the field, as in HFPLTPILOTINCHARGE:, comes before a colon.
    if (const std::size_t colon = value.find(':'); colon != std::string_view::npos)
        value.remove_prefix(colon + 1);
    value = trim_spaces(value);
    if (code == "PLT")
        set_fact(facts.pilot, value);
    else if (code == "CID")
        set_fact(facts.competition_id, value);
    else if (code == "GID")
        set_fact(facts.glider_id, value);
    else if (code == "GTY")
        set_fact(facts.glider_type, value);
}

}

void read_header_facts(const char* bytes, std::size_t size, HeaderFacts& facts)
{
    std::string_view rest(bytes, size);
    facts.accident = first_bytes_accident(rest);
    if (facts.accident == Accident::utf16 || facts.accident == Accident::zip || facts.accident == Accident::empty)
        return;
    // The facts of a log that an editor marked are still the pilot's.
    if (facts.accident == Accident::utf8_bom)
        rest.remove_prefix(UTF8_BOM.size());
    bool first_line = true;
    bool a_record_first = false;
    bool b_record = false;
    while (!rest.empty() && !b_record) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        while (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (first_line && starts_with(line, "A")) {
            a_record_first = true;
            set_fact(facts.recorder, line.substr(1, RECORDER_LENGTH));
        }
        first_line = false;
        if (starts_with(line, "B"))
            b_record = true;
        else if (starts_with(line, "H"))
            take_h_record(facts, line);
    }
    if (facts.accident == Accident::none && !a_record_first && !b_record)
        facts.accident = Accident::not_igc;
}

}
