// SPDX-License-Identifier: ISC

#include "report_run.h"

#include "cpu_count.h"
#include "log_check.h"
#include "ordered_checks.h"
#include "path_list.h"
#include "path_text.h"
#include "progress_line.h"
#include "report_csv.h"
#include "report_lines.h"
#include "seen_flights.h"
#include "verdict_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vali {

namespace {

// Lines go out in order, so while one log is slow (large, on a slow disk, its
// thread descheduled) the others can only run ahead as far as the window
// reaches: with 4 a thread, threads sat idle a third of the time. The window
// still bounds memory whatever the length of the list.
constexpr std::size_t IN_FLIGHT_PER_JOB = 16;
// None failed, but some logs are of other makers, or files a walk found look
// like logs: not checked, not wrong.
constexpr int NOT_CHECKED_STATUS = 3;
// A file of earlier runs that cannot be read, or a line of it that is
// damaged or foreign, is an error of the command, as a bad option is.
constexpr int SEEN_FILE_STATUS = 2;

void complain(const std::string& message) { (void)std::fputs(error_line(message).c_str(), stderr); }

void check_log(LogCheck& check, bool measure, std::size_t free_cpus)
{
    check.verdict = check_listed_log(check.log, free_cpus);
    struct stat status { };
    check.bytes
        = measure && stat(check.log.path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

struct Tally {
    RunCounts counts;
    // errno of the write to standard output that failed; 0 while none has.
    int output_error = 0;
};

bool write_text(const std::string& text) { return std::fwrite(text.data(), 1, text.size(), stdout) == text.size(); }

// The first valid log of each signed content, by its SHA-1: some 100 bytes
// and the path a valid log.
struct FirstValid {
    std::unordered_map<std::string, std::string> paths;
    // Those of earlier runs, their paths as their lines showed them.
    SeenFlights seen;
    // The lines for the file of earlier runs, when there is one: this run's
    // first valid logs of a content it does not hold.
    bool keeps_new_lines = false;
    std::string new_lines;
};

// The earlier valid log of the same signed content, in this run or an
// earlier one; remembers a valid log that is the first of its content. A
// path given twice names one file, not a flight handed in twice.
std::optional<SameAs> same_as(FirstValid& first_valid, const LogCheck& item)
{
    if (!item.verdict.scan_finished)
        return std::nullopt;
    std::string digest(reinterpret_cast<const char*>(item.verdict.signed_sha1), sizeof item.verdict.signed_sha1);
    if (const auto found = first_valid.seen.find(digest); found != first_valid.seen.end()) {
        if (found->second == shown_path(item.log.path))
            return std::nullopt;
        return SameAs{found->second, true};
    }
    if (const auto found = first_valid.paths.find(digest); found != first_valid.paths.end()) {
        if (found->second == item.log.path)
            return std::nullopt;
        return SameAs{found->second, false};
    }
    if (item.verdict.reason == Reason::valid) {
        if (first_valid.keeps_new_lines)
            first_valid.new_lines += seen_flight_line(digest, shown_path(item.log.path));
        first_valid.paths.emplace(std::move(digest), item.log.path);
    }
    return std::nullopt;
}

}

int run_report(const ReportOptions& options)
{
    PathList paths;
    paths.arguments = options.paths;
    const char separator = options.null_separated ? '\0' : '\n';
    if (!options.files_from.empty() && !open_list_file(paths, options.files_from, separator)) {
        complain("cannot open the list " + shown_path(options.files_from) + ": " + std::strerror(errno));
        return 1;
    }
    FirstValid first_valid;
    first_valid.keeps_new_lines = !options.seen.empty();
    if (first_valid.keeps_new_lines) {
        if (const std::string problem = read_seen_flights(options.seen, first_valid.seen); !problem.empty()) {
            complain(problem);
            return SEEN_FILE_STATUS;
        }
    }
    ProgressLine progress;
    start_progress(progress);
    // Lines on the terminal the progress line is drawn on must not run into it.
    const bool output_on_terminal = progress.enabled && isatty(STDOUT_FILENO) == 1;
    const std::size_t jobs = options.jobs != 0 ? options.jobs : usable_cpus();
    Tally tally;
    const OutputFormat format
        = options.json ? OutputFormat::json : (options.csv ? OutputFormat::csv : OutputFormat::text);
    if (format == OutputFormat::csv && !write_text(csv_header(options.csv_byte_order_mark)))
        tally.output_error = errno != 0 ? errno : EIO;

    const auto next = [&](LogCheck& item) { return next_log_path(paths, item.log); };
    const std::size_t cpus = usable_cpus();
    // A core that no other check holds, as at the tail of a run or in a run
    // of a few large logs, hashes a large log while this thread reads it.
    std::atomic<std::size_t> checking{0};
    const auto check = [&](LogCheck& item) {
        if (item.log.likeness != Likeness::none)
            return;
        const std::size_t others = checking.fetch_add(1, std::memory_order_relaxed);
        check_log(item, progress.enabled, cpus > others ? cpus - others : 1);
        checking.fetch_sub(1, std::memory_order_relaxed);
    };
    // A file a walk found that looks like a log gets a line, never checked.
    const auto line_of = [&](const LogCheck& item) {
        if (item.log.likeness != Likeness::none) {
            count_unchecked(tally.counts, item.log.likeness);
            return unchecked_line(item.log.likeness, item.log.path, format);
        }
        count_verdict(tally.counts, item.verdict);
        count_date(tally.counts, item.verdict, options.date);
        progress.bytes += item.bytes;
        const std::optional<SameAs> earlier = same_as(first_valid, item);
        return verdict_line(
            item.verdict, item.log.path, format, earlier ? &*earlier : nullptr, date_note(item.verdict, options.date));
    };
    const auto deliver = [&](const LogCheck& item, ListProgress list) {
        const std::string line = line_of(item);
        if (output_on_terminal)
            erase_progress(progress);
        if (tally.output_error != 0 || !write_text(line) || (output_on_terminal && std::fflush(stdout) != 0)) {
            tally.output_error = errno != 0 ? errno : EIO;
            return false;
        }
        if (list.taken > 1)
            show_progress(progress, counted_records(tally.counts), list.complete ? list.taken : 0, tally.counts.failed);
        return true;
    };
    check_in_order(jobs, jobs * IN_FLIGHT_PER_JOB, next, check, deliver);
    erase_progress(progress);

    if (tally.output_error == 0 && std::fflush(stdout) != 0)
        tally.output_error = errno != 0 ? errno : EIO;
    if (tally.output_error != 0) {
        complain(std::string("cannot write the verdicts: ") + std::strerror(tally.output_error));
        return 1;
    }
    bool seen_error = false;
    if (!options.seen.empty()) {
        if (const std::string problem = append_seen_flights(options.seen, first_valid.new_lines); !problem.empty()) {
            complain("cannot add this run's flights to " + problem);
            seen_error = true;
        }
    }
    if (paths.list_error != 0)
        complain("cannot read the list " + shown_path(options.files_from) + ": " + std::strerror(paths.list_error));
    else if (counted_records(tally.counts) == 0) {
        complain("no logs to check: no path given names a log or a directory that holds one");
        (void)std::fputs(passed_over_lines(paths.passed_over).c_str(), stderr);
        return 2;
    }
    if (!options.quiet)
        (void)std::fputs(
            (summary_line(tally.counts, options.date) + passed_over_lines(paths.passed_over)).c_str(), stderr);
    if (tally.counts.failed != 0 || paths.list_error != 0 || seen_error)
        return 1;
    return counted_records(tally.counts) != tally.counts.valid ? NOT_CHECKED_STATUS : 0;
}

}
