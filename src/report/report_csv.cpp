// SPDX-License-Identifier: ISC

#include "report_csv.h"

#include "path_text.h"
#include "public_key.h"
#include "verdict_text.h"

#include <cstring>

namespace vali {

namespace {

// The fields of the JSON object, in its order, but for the reason another
// maker's log would have had, which a column would show beside the others'.
constexpr char COLUMNS[] = "path,verdict,reason,detail,advice,line,maker,recorder,date,pilot,competition_id,glider_id,"
                           "glider_type,same_as,signed_sha1,key";
// What tells a spreadsheet program that the file is UTF-8.
constexpr char BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";
constexpr char ROW_END[] = "\r\n";
// The columns after advice.
constexpr std::size_t FACT_COLUMNS = 11;
// What spreadsheets take as the start of a formula.
constexpr char FORMULA_STARTS[] = "=+-@\t\r";

// A cell after the first, which csv_row writes alone: an empty first cell
// leaves the row empty, so its size cannot tell whether a cell came before.
void add_cell(std::string& row, std::string_view text)
{
    row += ',';
    row += csv_cell(text);
}

std::string hex(const unsigned char* bytes, std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += "0123456789abcdef"[bytes[i] >> 4];
        text += "0123456789abcdef"[bytes[i] & 0x0F];
    }
    return text;
}

}

std::string csv_unchecked_row(
    std::string_view path, std::string_view code, std::string_view detail, std::string_view advice)
{
    std::string row = csv_cell(shown_path(path));
    add_cell(row, "not-checked");
    add_cell(row, code);
    add_cell(row, detail);
    add_cell(row, advice);
    return row + std::string(FACT_COLUMNS, ',') + ROW_END;
}

std::string csv_cell(std::string_view text)
{
    std::string cell;
    if (!text.empty() && std::strchr(FORMULA_STARTS, text.front()) != nullptr)
        cell += '\'';
    cell.append(text);
    if (cell.find_first_of("\",\r\n") == std::string::npos)
        return cell;
    std::string quoted = "\"";
    for (const char c : cell) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string csv_header(bool byte_order_mark)
{
    return (byte_order_mark ? std::string(BYTE_ORDER_MARK) : std::string()) + COLUMNS + ROW_END;
}

std::string csv_row(
    const Verdict& verdict, std::string_view path, const std::string_view* shown_same_as, std::string_view note)
{
    const HeaderFacts& facts = verdict.facts;
    std::string row = csv_cell(shown_path(path));
    add_cell(row, verdict_word(verdict));
    add_cell(row, shown_reason_code(verdict));
    add_cell(row, note.empty() ? describe_verdict(verdict) : describe_verdict(verdict) + "; " + std::string(note));
    add_cell(row, verdict_advice(verdict));
    add_cell(row, verdict.line != 0 ? std::to_string(verdict.line) : "");
    add_cell(row, printable(verdict.maker));
    add_cell(row, printable(facts.recorder));
    add_cell(row, facts.date);
    add_cell(row, printable(facts.pilot));
    add_cell(row, printable(facts.competition_id));
    add_cell(row, printable(facts.glider_id));
    add_cell(row, printable(facts.glider_type));
    add_cell(row, shown_same_as != nullptr ? *shown_same_as : "");
    add_cell(row, verdict.scan_finished ? hex(verdict.signed_sha1, sizeof verdict.signed_sha1) : "");
    const bool keyed = verdict.key >= 0 && static_cast<std::size_t>(verdict.key) < BUILTIN_KEY_COUNT;
    add_cell(row, keyed ? BUILTIN_KEYS[verdict.key].name : "");
    return row + ROW_END;
}

}
