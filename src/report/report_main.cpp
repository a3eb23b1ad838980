// SPDX-License-Identifier: ISC

#include "report_lines.h"
#include "report_options.h"
#include "report_run.h"
#include "report_stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace vali {

namespace {

constexpr int USAGE_ERROR = 2;

// What --help and --version print counts only once it is written.
int print(const std::string& text) { return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1; }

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
    // Whatever file the program opened next would otherwise take the closed
    // descriptor: a log read as the list of paths, or written over by errors.
    for (const int descriptor : {STDIN_FILENO, STDERR_FILENO})
        if (fcntl(descriptor, F_GETFD) == -1 && open("/dev/null", O_RDWR) != descriptor)
            return 1;
    if (fcntl(STDOUT_FILENO, F_GETFD) == -1) {
        (void)std::fputs(error_line("standard output is closed: nothing can be written").c_str(), stderr);
        return 1;
    }
    if (!options.stream.empty())
        return write_signed_stream(options.stream);
    return run_report(options);
}
