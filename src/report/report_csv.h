// SPDX-License-Identifier: ISC

#pragma once

#include "verdict.h"

#include <string>
#include <string_view>

namespace vali {

// The header row of --csv, with its CR LF, after a UTF-8 byte-order mark
// when `byte_order_mark` is set.
std::string csv_header(bool byte_order_mark);

// One RFC 4180 row for a log, with its CR LF; `shown_same_as`, the earlier
// log's path as a line shows it, may be null, and a `note` that is not empty
// follows the detail after "; ". Paths
// and the header's facts are written as the report's lines show them: a
// path's control characters and bytes that are not UTF-8 as C escapes, the
// facts as HeaderFacts holds them, so the file is UTF-8 whatever the log
// holds. A cell that a spreadsheet would take for a
// formula starts with an apostrophe.
std::string csv_row(
    const Verdict& verdict, std::string_view path, const std::string_view* shown_same_as, std::string_view note);

// The row of a file that was not checked, for `code`, `detail` and `advice`,
// its other cells empty.
std::string csv_unchecked_row(
    std::string_view path, std::string_view code, std::string_view detail, std::string_view advice);

// `text` as one cell: guarded against formulas, quoted when it holds a
// quote, a comma or a line end.
std::string csv_cell(std::string_view text);

}
