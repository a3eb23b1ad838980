// SPDX-License-Identifier: ISC

#include "report_lines.h"

#include "key_fingerprint.h"
#include "log_likeness.h"
#include "path_list.h"
#include "path_text.h"
#include "public_key.h"
#include "report_csv.h"
#include "verdict_text.h"
#include "version.h"

#include <openssl/crypto.h>

#include <cstdio>

namespace vali {

namespace {

// Turns verdicts, run counts and progress figures into the text a run prints, and keeps the counts
// behind its summary. For a checked log the caller counts the verdict and its date and then asks
// for its line; for a file that only looks like a log it uses count_unchecked and unchecked_line
// instead. The functions share no state but the RunCounts passed to them, which summary_line reads
// once the run is over. Nothing here writes to a stream: the finished string goes back to the
// caller. The word tables are indexed by the values of Reason and Accident, so a change to either
// enum must be matched there.
constexpr char PROGRAM_NAME[] = "vali-pelmora-report";

// "N things" or "1 thing".
std::string count_of(std::uint64_t count, const char* one, const char* many)
{
    // Only a count of exactly 1 takes the singular, so 0 gives "0 logs".
    return std::to_string(count) + ' ' + (count == 1 ? one : many);
}

std::string count_of_logs(std::uint64_t count) { return count_of(count, "log", "logs"); }

// "; pilot NAME, competition ID ID" for a log that names them, else "".
std::string who_flew(const HeaderFacts& facts)
{
    std::string words;
    if (facts.pilot[0] != '\0')
        words += std::string("pilot ") + printable(facts.pilot);
    // The comma is written only after a pilot; a log that names just an ID gives "; competition ID
    // X".
    if (facts.competition_id[0] != '\0')
        words += std::string(words.empty() ? "" : ", ") + "competition ID " + printable(facts.competition_id);
    return words.empty() ? words : "; " + words;
}

// Shared by unchecked_line and verdict_line, so that a file never checked and a log of another
// maker carry the same mark.
constexpr char NOT_CHECKED[] = ": NOT CHECKED: ";

// The words and advice of a file a walk found that looks like a log.
struct Unchecked {
    const char* code;
    const char* detail;
    const char* advice;
};

// Any likeness but archive gets the second set of words, Likeness::none included, so the caller
// must rule that one out first.
Unchecked unchecked(Likeness likeness)
{
    if (likeness == Likeness::archive)
        return {"archive", "an archive, which a walk does not unpack", "Unpack it and check the .igc logs inside."};
    return {"other-ending", "a log under another ending than .igc, which a walk does not take",
        "Rename it to end in .igc, or give its path to check it as it is."};
}

// What the summary calls the failures of each reason, in the words their lines use.
constexpr const char* REASON_WORDS[REASON_COUNT] = {
    "",
    "cannot open the file",
    "reading stopped with an error",
    "a bad signature line",
    "not signed",
    "the signature is incomplete",
    "signed with a key this build does not hold",
    "the signature is not one a recorder makes",
    "bytes more than a recorder signs",
    "bytes that are not a digest of the log",
    "changed after the recorder signed it",
    "added after the recorder signed the log",
    "the check could not be made",
};

// And of the accidents whose words a line gives instead of the reason's.
constexpr const char* ACCIDENT_WORDS[ACCIDENT_COUNT] = {
    "",
    "the file is empty",
    "",
    "as UTF-16 text",
    "a ZIP archive",
    "not an IGC flight log",
};

// Whether the line names the accident in place of the reason.
bool named_instead(Accident accident) { return accident != Accident::none && accident != Accident::utf8_bom; }

}

// A verdict adds to exactly one of valid, other_makers and failed. A failed one also adds to one
// slot of either accidents or reasons, so the two tables together sum to `failed` and the summary
// names a failure once.
void count_verdict(RunCounts& counts, const Verdict& verdict)
{
    if (verdict.reason == Reason::valid) {
        ++counts.valid;
    } else if (from_other_maker(verdict)) {
        ++counts.other_makers;
    } else {
        ++counts.failed;
        if (named_instead(verdict.facts.accident))
            ++counts.accidents[static_cast<std::size_t>(verdict.facts.accident)];
        else
            ++counts.reasons[static_cast<std::size_t>(verdict.reason)];
    }
}

void count_unchecked(RunCounts& counts, Likeness likeness)
{
    if (likeness == Likeness::archive)
        ++counts.archives;
    else
        ++counts.other_endings;
}

// other_days and no_dates are left out because they are part of `valid`, as reasons and accidents
// are part of `failed`; adding them would count a log twice.
std::uint64_t counted_records(const RunCounts& counts)
{
    return counts.valid + counts.failed + counts.other_makers + counts.archives + counts.other_endings;
}

std::string unchecked_line(Likeness likeness, std::string_view path, OutputFormat format)
{
    const Unchecked words = unchecked(likeness);
    if (format == OutputFormat::json) {
        VerdictFields fields;
        fields.reason = words.code;
        fields.detail = words.detail;
        fields.advice = words.advice;
        fields.not_checked = true;
        return fields_json(fields, &path, nullptr) + '\n';
    }
    // No line feed is added here, unlike for JSON and text, because CSV rows end in CR LF.
    if (format == OutputFormat::csv)
        return csv_unchecked_row(path, words.code, words.detail, words.advice);
    return shown_path(path) + NOT_CHECKED + words.detail + ". " + words.advice + '\n';
}

void count_date(RunCounts& counts, const Verdict& verdict, std::string_view task_date)
{
    if (task_date.empty() || verdict.reason != Reason::valid)
        return;
    // The missing date must be tested first: an empty date also differs from `task_date` and would
    // be counted as another day.
    if (verdict.facts.date[0] == '\0')
        ++counts.no_dates;
    else if (task_date != verdict.facts.date)
        ++counts.other_days;
}

std::string date_note(const Verdict& verdict, std::string_view task_date)
{
    // Takes the same cases as count_date, so that the notes on the lines agree with the numbers in
    // the summary. Change both together.
    if (task_date.empty() || verdict.reason != Reason::valid || task_date == verdict.facts.date)
        return "";
    if (verdict.facts.date[0] == '\0')
        return "no flight date in its header";
    return std::string("flown on ") + verdict.facts.date + ", not " + std::string(task_date);
}

std::string verdict_line(
    const Verdict& verdict, std::string_view path, OutputFormat format, const SameAs* same_as, std::string_view note)
{
    // A path read from a file of earlier runs is already as a line shows it.
    const std::string shown_same_as = same_as == nullptr ? std::string()
        : same_as->shown                                 ? std::string(same_as->path)
                                                         : shown_path(same_as->path);
    // A view into `shown_same_as`, which therefore has to stay alive until csv_row has returned.
    const std::string_view shown_view = shown_same_as;
    if (format == OutputFormat::json) {
        // JSON gets the earlier path as it is held, while CSV and text get the form shown_path
        // makes of it.
        const std::string_view* json_same_as = same_as == nullptr ? nullptr : &same_as->path;
        return verdict_json(verdict, &path, json_same_as, note) + '\n';
    }
    if (format == OutputFormat::csv)
        return csv_row(verdict, path, same_as != nullptr ? &shown_view : nullptr, note);
    // Tested in the same order as in count_verdict, so that the word on the line matches the
    // counter the log went to.
    const char* word = verdict.reason == Reason::valid ? ": VALID: "
        : from_other_maker(verdict)                    ? NOT_CHECKED
                                                       : ": FAILED: ";
    std::string line = shown_path(path) + word + describe_verdict(verdict);
    if (!note.empty())
        line.append("; ").append(note);
    line += who_flew(verdict.facts);
    if (same_as != nullptr)
        line += "; the same flight as " + shown_same_as;
    // The advice goes last because it opens a new sentence, after the parts joined by "; ".
    if (verdict.reason != Reason::valid)
        line += std::string(". ") + verdict_advice(verdict);
    return line + '\n';
}

std::string summary_line(const RunCounts& counts, std::string_view task_date)
{
    std::string line = count_of_logs(counted_records(counts)) + ": " + std::to_string(counts.valid) + " valid, "
        + std::to_string(counts.failed) + " failed";
    const std::uint64_t not_checked = counts.other_makers + counts.archives + counts.other_endings;
    if (not_checked != 0) {
        const struct {
            std::uint64_t count;
            const char* one;
            const char* many;
        } kinds[] = {
            {counts.other_makers, "log of another maker", "logs of other makers"},
            {counts.archives, "archive", "archives"},
            {counts.other_endings, "log under another ending", "logs under another ending"},
        };
        // One kind needs no count of its own: "7 not checked (logs of other makers)".
        const bool one_kind = not_checked == counts.other_makers || not_checked == counts.archives
            || not_checked == counts.other_endings;
        // With 5 logs of other makers and 2 archives this gives ", 7 not checked (5 logs of other
        // makers, 2 archives)"; kinds with a count of 0 are skipped.
        line += ", " + std::to_string(not_checked) + " not checked (";
        const char* between = "";
        for (const auto& kind : kinds) {
            if (kind.count == 0)
                continue;
            line += between + (one_kind ? std::string(kind.many) : count_of(kind.count, kind.one, kind.many));
            between = ", ";
        }
        line += ')';
    }
    // `add` holds the separator by reference: the first count that is not 0 opens the group with
    // "; failed: " and those after it follow ", ". When all counts are 0, not even the opening is
    // written.
    const char* separator = "; failed: ";
    const auto add = [&](std::uint64_t count, const char* words) {
        if (count == 0)
            return;
        line += separator + std::to_string(count) + ' ' + words;
        separator = ", ";
    };
    // The slot of Reason::valid stays 0, as count_verdict counts a valid log elsewhere, so `add`
    // skips it. The accidents below continue the same group, since the separator is not reset
    // between the loops.
    for (std::size_t i = 0; i < REASON_COUNT; ++i)
        add(counts.reasons[i], REASON_WORDS[i]);
    for (std::size_t i = 0; i < ACCIDENT_COUNT; ++i)
        add(counts.accidents[i], ACCIDENT_WORDS[i]);
    if (!task_date.empty()) {
        const std::string other_day = "not flown on " + std::string(task_date);
        // Has to be set before the two calls below, so that the first of them to write opens a new
        // group.
        separator = "; of the valid, ";
        add(counts.other_days, other_day.c_str());
        add(counts.no_dates, "with no flight date in its header");
    }
    line += '\n';
    if (demonstration_build())
        line += std::string(DEMONSTRATION_NOTICE) + '\n';
    return line;
}

std::string passed_over_lines(const PassedOver& passed)
{
    if (passed.files == 0)
        return "";
    return "passed over " + count_of(passed.files, "file", "files")
        + " in the folders, as only regular files whose names end in .igc are taken for logs; give a file's path "
          "to check it anyway\n";
}

std::string progress_text(std::uint64_t done, std::uint64_t total, std::uint64_t failed, double megabytes_per_second)
{
    // The plural follows the total when there is one: "1 of 200 logs", but "1 log" when the total
    // is 0.
    std::string text = total != 0 ? std::to_string(done) + " of " + count_of_logs(total) : count_of_logs(done);
    text += ", " + std::to_string(failed) + " failed";
    if (megabytes_per_second >= 0) {
        // snprintf never writes past the buffer, so an absurdly large speed is cut short. The
        // figure is rounded to a whole number: 511.6 shows as 512.
        char speed[32];
        (void)std::snprintf(speed, sizeof speed, ", %.0f MB/s", megabytes_per_second);
        text += speed;
    }
    return text;
}

std::string error_line(const std::string& message) { return std::string(PROGRAM_NAME) + ": " + message + '\n'; }

std::string version_text()
{
    std::string text = std::string(PROGRAM_NAME) + ' ' + VALI_VERSION + '\n';
    // A Windows build holds its own libcrypto, which a security release of OpenSSL makes old.
    text += std::string("libcrypto: ") + OpenSSL_version(OPENSSL_VERSION);
    // sizeof counts the closing NUL, so an empty string has size 1 and anything longer names a
    // built-in library.
    if constexpr (sizeof VALI_LIBCRYPTO_BUILT_IN > 1)
        text += std::string(", built in from ") + VALI_LIBCRYPTO_BUILT_IN;
    text += '\n';
    for (std::size_t i = 0; i < BUILTIN_KEY_COUNT; ++i) {
        // An empty fingerprint means that the key could not be read; its line is still written, so
        // the list names each built-in key.
        const std::string fingerprint = key_fingerprint(BUILTIN_KEYS[i]);
        text += std::string("built-in key ") + BUILTIN_KEYS[i].name + ": SHA-256 fingerprint "
            + (fingerprint.empty() ? "unknown, the key cannot be read" : fingerprint) + '\n';
    }
    if (demonstration_build())
        text += std::string(DEMONSTRATION_NOTICE) + '\n';
    return text;
}

}
