// SPDX-License-Identifier: ISC

#pragma once

#include "path_list.h"
#include "verdict.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vali {

enum class OutputFormat { text, json, csv };

constexpr std::size_t REASON_COUNT = static_cast<std::size_t>(Reason::internal_error) + 1;
constexpr std::size_t ACCIDENT_COUNT = static_cast<std::size_t>(Accident::not_igc) + 1;

// What a run found: other makers' logs, and files a walk found that look
// like logs, are counted apart from those that failed.
struct RunCounts {
    std::uint64_t valid = 0;
    std::uint64_t failed = 0;
    std::uint64_t other_makers = 0;
    std::uint64_t archives = 0;
    std::uint64_t other_endings = 0;
    // Valid logs flown on another day than the task's, and those whose header
    // gives no day.
    std::uint64_t other_days = 0;
    std::uint64_t no_dates = 0;
    // The failed logs by what their lines say: the reason, or the accident
    // that the words name instead.
    std::uint64_t reasons[REASON_COUNT] = {};
    std::uint64_t accidents[ACCIDENT_COUNT] = {};
};

// Counts the verdict in `counts`.
void count_verdict(RunCounts& counts, const Verdict& verdict);

// Counts a valid log flown on another day than `task_date`, or without a
// flight date; nothing when `task_date` is empty.
void count_date(RunCounts& counts, const Verdict& verdict, std::string_view task_date);

// Counts a file a walk found that looks like a log, by its likeness.
void count_unchecked(RunCounts& counts, Likeness likeness);

// How many lines the counts stand for: logs and files that look like them.
std::uint64_t counted_records(const RunCounts& counts);

// An earlier valid log of the same signed content: its path, and whether the
// path is already as a line shows it, as a file of earlier runs holds it.
struct SameAs {
    std::string_view path;
    bool shown = false;
};

// What a valid log's line adds when its flight date is not `task_date`:
// "flown on 2026-08-15, not 2026-08-16", or "no flight date in its header";
// "" when it is, when `task_date` is empty, and for a log that is not valid.
std::string date_note(const Verdict& verdict, std::string_view task_date);

// The line for one log, with its line end: "PATH: VALID: ...",
// "PATH: FAILED: ..." or "PATH: NOT CHECKED: ..." and the pilot and
// competition ID the log names, then for a log that is not valid the advice
// that JSON and CSV give; or one JSON object or one CSV row. `same_as` may be
// null; a `note` that is not empty follows the verdict's words.
std::string verdict_line(const Verdict& verdict, std::string_view path, OutputFormat format, const SameAs* same_as,
    std::string_view note = {});

// The line for a file a walk found that looks like a log, verdict not
// checked, with its line end, as verdict_line writes it.
std::string unchecked_line(Likeness likeness, std::string_view path, OutputFormat format);

// "200 logs: 190 valid, 3 failed, 7 not checked (logs of other makers);
// failed: 2 signed with a key this build does not hold, 1 changed after the
// recorder signed it", with its line feed, the failures named in the words
// their lines use; the parts after "failed" are left out when their counts
// are 0. With a `task_date`, "; of the valid, 1 not flown on 2026-08-16, 1
// with no flight date in its header" follows, each part left out when its
// count is 0. A demonstration build adds DEMONSTRATION_NOTICE as a second
// line.
std::string summary_line(const RunCounts& counts, std::string_view task_date = {});

// What the walk passed over, a line for standard error: how many files; ""
// when nothing was passed over.
std::string passed_over_lines(const PassedOver& passed);

// The progress line, without a line end: "12 of 200 logs, 1 failed, 512 MB/s";
// the total is left out when it is 0, the speed when it is negative.
std::string progress_text(std::uint64_t done, std::uint64_t total, std::uint64_t failed, double megabytes_per_second);

// A message for standard error: "vali-pelmora-report: MESSAGE", with its line feed.
std::string error_line(const std::string& message);

// The text of --version: the version, then each built-in key's name and the
// SHA-256 fingerprint of its DER SubjectPublicKeyInfo.
std::string version_text();

}
