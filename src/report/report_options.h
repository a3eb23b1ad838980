// SPDX-License-Identifier: ISC

#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vali {

// The most logs checked at once.
constexpr std::size_t MAX_JOBS = 1024;

struct ReportOptions {
    std::vector<std::string> paths;
    // The file that lists more paths, "-" for standard input; empty for none.
    std::string files_from;
    // The list's paths end in NUL bytes, not line feeds.
    bool null_separated = false;
    bool json = false;
    bool csv = false;
    // --csv=spreadsheet: the CSV starts with a UTF-8 byte-order mark.
    bool csv_byte_order_mark = false;
    bool quiet = false;
    // Logs checked at once; 0 for one per CPU the process may use.
    std::size_t jobs = 0;
    // The task's day, "YYYY-MM-DD", that valid logs' flight dates are
    // compared with; empty for none.
    std::string date;
    // The file of the flights of earlier runs; empty for none.
    std::string seen;
    // The log whose signed content to write; empty for none.
    std::string stream;
    bool help = false;
    bool version = false;
};

// Reads the command line into `options`: "" when it is usable, else what is
// wrong with it, in one line.
std::string parse_report_options(int argc, char* argv[], ReportOptions& options);

// The text of --help.
const char* report_usage();

}
