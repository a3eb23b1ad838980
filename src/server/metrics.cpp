// SPDX-License-Identifier: ISC

#include "metrics.h"

#include "verdict_text.h"
#include "web_assets.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>

namespace vali {

namespace {

// Counts the requests answered and the logs checked in a shared Metrics, and writes those counts
// out as Prometheus text. A log in memory is timed and counted in one call; one that arrives in
// parts adds up its time part by part and is counted once, when it is finished. Both ways meet in
// one helper that updates the totals. The checking runs outside the metrics lock, which is taken
// only to update or to print the counts. The budget has a lock of its own, released before the
// metrics lock is taken.
constexpr unsigned BUSY_STATUS = 503;
constexpr char VALID_LABEL[] = "valid";
// Paths are compared whole, so "/check/" does not match "/check".
constexpr std::string_view ROUTES[] = {"/check", "/api/vali/json", "/metrics", "/version", "/healthz"};

std::string number(double value)
{
    // Nine significant digits with an exponent fit well within 32 bytes, so the length returned is
    // what was written. Trailing zeros are dropped: 1.0 gives "1".
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%.9g", value);
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : "0";
}

void header(std::string& out, const char* name, const char* type, const char* help)
{
    out += std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

// Labels are written as they come, without escaping, so their values must hold no quote, backslash
// or line end. Empty labels leave out the braces.
void sample(std::string& out, const char* name, std::string_view labels, const std::string& value)
{
    out += name;
    if (!labels.empty()) {
        out += '{';
        out += labels;
        out += '}';
    }
    out += ' ' + value + '\n';
}

}

// The view returned points to static text, not into `path`, so it stays valid after the request's
// path is gone.
std::string_view metrics_route(std::string_view path)
{
    const auto* const known = std::find(std::begin(ROUTES), std::end(ROUTES), path);
    if (known != std::end(ROUTES))
        return *known;
    return find_web_asset(path) != nullptr ? "page" : "other";
}

void count_request(Metrics& metrics, std::string_view path, unsigned status)
{
    const std::lock_guard<std::mutex> hold(metrics.lock);
    ++metrics.requests[{std::string(metrics_route(path)), status}];
}

namespace {

// Without metrics the verdict is passed through uncounted, so checking works the same with
// counting off.
Verdict counted(Metrics* metrics, const Verdict& verdict, std::size_t size, double seconds)
{
    if (metrics == nullptr)
        return verdict;
    std::size_t bucket = 0;
    // Finds the first bound not below the time, since a bucket includes its upper bound: 0.0025
    // stops at index 2, 0.003 at index 3 (0.005). A time of 1.5 passes all eleven bounds and lands
    // in the extra last slot, index 11.
    while (bucket < CHECK_SECONDS_BUCKETS.size() && seconds > CHECK_SECONDS_BUCKETS[bucket])
        ++bucket;
    // All the totals change under one lock, so the buckets always add up to `checks` when they are
    // printed.
    const std::lock_guard<std::mutex> hold(metrics->lock);
    // The map keeps only a view of its key, so the code's text has to outlive the metrics.
    ++metrics->verdicts[verdict.reason == Reason::valid ? VALID_LABEL : shown_reason_code(verdict)];
    metrics->bytes_checked += size;
    ++metrics->check_buckets[bucket];
    metrics->check_seconds += seconds;
    ++metrics->checks;
    return verdict;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}

Verdict check_counted(Metrics* metrics, const char* bytes, std::size_t size, AppendedSearchSpent& spent)
{
    const auto start = std::chrono::steady_clock::now();
    // The check is a statement of its own because arguments are evaluated in no fixed order: as an
    // argument beside seconds_since, it could run after the time was read.
    const Verdict verdict = validate_bytes(bytes, size, spent);
    return counted(metrics, verdict, size, seconds_since(start));
}

// Adds only the time spent checking, not the wait between parts, and counts nothing itself.
void check_arrived_timed(ArrivingLog& log, const char* bytes, std::size_t size, double& seconds)
{
    const auto start = std::chrono::steady_clock::now();
    check_arrived(log, bytes, size);
    seconds += seconds_since(start);
}

// The log enters the histogram once, with its whole time: parts that took 0.003 and a finish of
// 0.003 make 0.006, in the 0.01 bucket.
Verdict finish_counted(
    Metrics* metrics, ArrivingLog& log, const char* bytes, std::size_t size, double seconds, AppendedSearchSpent& spent)
{
    const auto start = std::chrono::steady_clock::now();
    const Verdict verdict = finish_arrived(log, bytes, size, spent);
    return counted(metrics, verdict, size, seconds + seconds_since(start));
}

std::string metrics_text(Metrics& metrics, UploadBudget& budget)
{
    std::size_t held = 0;
    std::size_t kept = 0;
    std::size_t limit = 0;
    {
        // The budget's numbers are copied together and its lock let go before the metrics lock is
        // taken, so the two are never held at once here and uploads do not wait while the text is
        // built.
        const std::lock_guard<std::mutex> hold(budget.lock);
        held = budget.held;
        kept = budget.kept_bytes;
        limit = budget.limit;
    }
    std::string out;
    const std::lock_guard<std::mutex> hold(metrics.lock);
    header(out, "vali_http_requests_total", "counter", "Requests answered, by route and status (0: no answer).");
    std::uint64_t busy = 0;
    for (const auto& [key, count] : metrics.requests) {
        sample(out, "vali_http_requests_total",
            "route=\"" + key.first + "\",status=\"" + std::to_string(key.second) + '"', std::to_string(count));
        // The refusals are summed over all routes while these lines are written, and printed after
        // the loop, because the lines of one metric must stay together.
        if (key.second == BUSY_STATUS)
            busy += count;
    }
    header(out, "vali_busy_refusals_total", "counter", "Requests refused with 503: the upload budget was spent.");
    sample(out, "vali_busy_refusals_total", "", std::to_string(busy));
    header(out, "vali_verdicts_total", "counter", "Logs checked, by verdict: valid, other-maker or the reason code.");
    for (const auto& [code, count] : metrics.verdicts)
        sample(out, "vali_verdicts_total", "reason=\"" + std::string(code) + '"', std::to_string(count));
    header(out, "vali_checked_bytes_total", "counter", "Bytes of logs checked.");
    sample(out, "vali_checked_bytes_total", "", std::to_string(metrics.bytes_checked));
    header(out, "vali_check_seconds", "histogram", "Time to check one log.");
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i < CHECK_SECONDS_BUCKETS.size(); ++i) {
        // The stored counts are per bucket, but Prometheus expects each bucket to include those
        // below it: stored 2, 0, 3 are printed as 2, 2, 5.
        cumulative += metrics.check_buckets[i];
        sample(out, "vali_check_seconds_bucket", "le=\"" + number(CHECK_SECONDS_BUCKETS[i]) + '"',
            std::to_string(cumulative));
    }
    // The +Inf bucket must equal the count of all checks, so `checks` is printed for it, which
    // already includes the times past the last bound.
    sample(out, "vali_check_seconds_bucket", "le=\"+Inf\"", std::to_string(metrics.checks));
    sample(out, "vali_check_seconds_sum", "", number(metrics.check_seconds));
    sample(out, "vali_check_seconds_count", "", std::to_string(metrics.checks));
    header(out, "vali_upload_budget_held_bytes", "gauge", "Bytes of the upload budget held by requests now.");
    sample(out, "vali_upload_budget_held_bytes", "", std::to_string(held));
    header(out, "vali_upload_budget_kept_bytes", "gauge", "Bytes of buffers kept for the next uploads.");
    sample(out, "vali_upload_budget_kept_bytes", "", std::to_string(kept));
    header(out, "vali_upload_budget_limit_bytes", "gauge", "The upload budget: --threads times --max-upload and more.");
    sample(out, "vali_upload_budget_limit_bytes", "", std::to_string(limit));
    return out;
}

}
