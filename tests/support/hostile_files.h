// SPDX-License-Identifier: ISC

#pragma once

#include <string>
#include <vector>

namespace vali {

// A file no recorder writes, and the reason the report gives it.
struct HostileFile {
    const char* why;
    std::string path;
    // The report's JSON value of "reason": "null" for a valid log, else the quoted code.
    const char* reason;
};

// Writes the hostile files under `directory`, in its folder hostile, and
// lists them with a device that reads as empty.
std::vector<HostileFile> hostile_files(const std::string& directory);

}
