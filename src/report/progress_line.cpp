// SPDX-License-Identifier: ISC

#include "progress_line.h"

#include "report_lines.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace vali {

namespace {

constexpr std::chrono::milliseconds REDRAW_INTERVAL{100};
constexpr double BYTES_PER_MEGABYTE = 1e6;
// Carriage return, then the terminal's "erase to the end of the line".
constexpr char ERASE_LINE[] = "\r\033[K";

}

void start_progress(ProgressLine& progress)
{
    progress.enabled = isatty(STDERR_FILENO) == 1;
    progress.start = std::chrono::steady_clock::now();
}

void show_progress(ProgressLine& progress, std::uint64_t done, std::uint64_t total, std::uint64_t failed)
{
    if (!progress.enabled)
        return;
    const auto time = std::chrono::steady_clock::now();
    // A line not on show is drawn at once, so that even a short run shows one.
    if (progress.visible && time - progress.drawn < REDRAW_INTERVAL)
        return;
    const double seconds = std::chrono::duration<double>(time - progress.start).count();
    const double speed = seconds > 0 ? static_cast<double>(progress.bytes) / BYTES_PER_MEGABYTE / seconds : -1;
    const std::string line = ERASE_LINE + progress_text(done, total, failed, speed);
    (void)std::fputs(line.c_str(), stderr);
    progress.visible = true;
    progress.drawn = time;
}

void erase_progress(ProgressLine& progress)
{
    if (!progress.visible)
        return;
    (void)std::fputs(ERASE_LINE, stderr);
    progress.visible = false;
}

}
