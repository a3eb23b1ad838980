// SPDX-License-Identifier: ISC

#pragma once

#include "verdict.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vali {

// The line for one log, with its line feed: "PATH: VALID: ..." or
// "PATH: FAILED: ...", or with `json` one JSON object.
std::string verdict_line(const Verdict& verdict, std::string_view path, bool json);

// "200 logs: 197 valid, 3 failed", with its line feed.
std::string summary_line(std::uint64_t valid, std::uint64_t failed);

// The progress line, without a line end: "12 of 200 logs, 1 failed, 512 MB/s";
// the total is left out when it is 0, the speed when it is negative.
std::string progress_text(std::uint64_t done, std::uint64_t total, std::uint64_t failed, double megabytes_per_second);

// A message for standard error: "vali-pelmora-report: MESSAGE", with its line feed.
std::string error_line(const std::string& message);

// The text of --version: the version, then each built-in key's name and the
// SHA-256 fingerprint of its DER SubjectPublicKeyInfo.
std::string version_text();

}
