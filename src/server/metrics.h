// SPDX-License-Identifier: ISC

#pragma once

#include "upload_budget.h"
#include "verdict.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace vali {

// The upper bounds, in seconds, of the buckets of the check-time histogram;
// a last bucket, +Inf, holds the rest.
constexpr std::array<double, 11> CHECK_SECONDS_BUCKETS
    = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1.0};

// What GET /metrics tells, counted since the server started.
struct Metrics {
    std::mutex lock;
    // By route and status.
    std::map<std::pair<std::string, unsigned>, std::uint64_t> requests;
    // By the reason code shown, "valid" for a valid log: static strings.
    std::map<std::string_view, std::uint64_t> verdicts;
    std::uint64_t bytes_checked = 0;
    std::array<std::uint64_t, CHECK_SECONDS_BUCKETS.size() + 1> check_buckets = {};
    double check_seconds = 0;
    std::uint64_t checks = 0;
};

// The route a path is counted under: the API's paths, the page's files as
// "page", anything else as "other", so that clients cannot make the series
// grow without end.
std::string_view metrics_route(std::string_view path);

// Counts one answered request; status 0 for one that got no answer.
void count_request(Metrics& metrics, std::string_view path, unsigned status);

// Checks a log in memory and counts its verdict, its bytes and its time;
// the search for appended lines spends from `spent`.
Verdict check_counted(Metrics* metrics, const char* bytes, std::size_t size, AppendedSearchSpent& spent);

// check_arrived, adding the time it takes to `seconds`.
void check_arrived_timed(ArrivingLog& log, const char* bytes, std::size_t size, double& seconds);

// Finishes the check of a log that arrived in parts and counts it as
// check_counted does, its parts having taken `seconds` before.
Verdict finish_counted(Metrics* metrics, ArrivingLog& log, const char* bytes, std::size_t size, double seconds,
    AppendedSearchSpent& spent);

// The Prometheus text format of all counts and of the budget now.
std::string metrics_text(Metrics& metrics, UploadBudget& budget);

}
