// SPDX-License-Identifier: ISC

#include "path_text.h"
#include "report_lines.h"
#include "report_options.h"
#include "report_run.h"
#include "report_stream.h"
#include "standard_streams.h"
#include "wildcard_pattern.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace vali {

namespace {

constexpr int USAGE_ERROR = 2;
// What a run that finds no log to check exits with.
constexpr int NO_LOG = 2;

// What --help and --version print counts only once it is written.
int print(const std::string& text) { return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1; }

// The first argument that is a wildcard pattern no file matches, or null.
// Only on Windows does the program see such a pattern: elsewhere the shell
// expands it, and * and ? are letters of a file name.
const std::string* unmatched_pattern(const std::vector<std::string>& paths)
{
#ifdef _WIN32
    const auto found
        = std::find_if(paths.begin(), paths.end(), [](const std::string& path) { return is_wildcard_pattern(path); });
    return found != paths.end() ? &*found : nullptr;
#else
    (void)paths;
    return nullptr;
#endif
}

}

}

int main(int argc, char* argv[])
{
    using namespace vali;
    ReportOptions options;
    const std::string problem = parse_report_options(argc, argv, options);
    if (!problem.empty()) {
        (void)std::fputs(
            (error_line(problem) + "Try 'vali-pelmora-report --help' for more information.\n").c_str(), stderr);
        return USAGE_ERROR;
    }
    if (options.help)
        return print(report_usage());
    if (options.version)
        return print(version_text());
    const StandardStreams streams = guard_standard_streams();
    if (streams == StandardStreams::failed)
        return 1;
    if (streams == StandardStreams::output_closed) {
        (void)std::fputs(error_line("standard output is closed: nothing can be written").c_str(), stderr);
        return 1;
    }
    show_utf8_on_console();
    if (const std::string* pattern = unmatched_pattern(options.paths); pattern != nullptr) {
        (void)std::fputs(error_line("no file matches " + shown_path(*pattern)).c_str(), stderr);
        return NO_LOG;
    }
    // The signed content is bytes, JSON Lines end in LF and CSV rows in CR LF
    // on every system.
    if (!options.stream.empty() || options.json || options.csv)
        write_output_as_bytes();
    if (!options.stream.empty())
        return write_signed_stream(options.stream);
    return run_report(options);
}
