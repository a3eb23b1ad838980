// SPDX-License-Identifier: ISC

#include "report_stream.h"

#include "log_scan.h"
#include "path_text.h"
#include "report_lines.h"
#include "verdict.h"
#include "verdict_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vali {

namespace {

using LogFile = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

void complain(const std::string& message) { (void)std::fputs(error_line(message).c_str(), stderr); }

// Why the scan stopped, in the words of the report.
std::string scan_problem(const ScanResult& result)
{
    // describe_verdict words a whole Verdict, so the scan's result is wrapped in one. Any failure
    // other than a read error is worded as a bad G record.
    Verdict verdict;
    verdict.scan = result;
    verdict.line = result.line;
    verdict.reason = result.failure == ScanFailure::read_error ? Reason::read_error : Reason::bad_g_record;
    return describe_verdict(verdict);
}

}

// Returns 0 only when the scan reached its end and all output was flushed.
int write_signed_stream(const std::string& path)
{
    // Binary mode, so that every CR and LF reaches the scanner as it stands.
    const LogFile log(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!log) {
        complain("cannot open " + shown_path(path) + ": " + std::strerror(errno));
        return 1;
    }
    const ScanResult result = write_signed_content(log.get(), stdout);
    // ferror catches a write that failed during the scan, fflush one still waiting in the buffer.
    // Output errors are reported ahead of scan errors.
    if (std::ferror(stdout) != 0 || std::fflush(stdout) != 0) {
        complain(std::string("cannot write the signed content: ") + std::strerror(errno));
        return 1;
    }
    // What was written before the failure stays written, so the message and status 1 are what mark
    // it as incomplete.
    if (result.failure != ScanFailure::none) {
        complain(shown_path(path) + ": " + scan_problem(result) + "; the signed content written stops there");
        return 1;
    }
    return 0;
}

}
