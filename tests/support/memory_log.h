// SPDX-License-Identifier: ISC

#pragma once

#include "log_reader.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace vali {

constexpr std::size_t NEVER_FAILS = static_cast<std::size_t>(-1);

// The bytes and the reads still to come.
struct MemoryStream {
    std::string bytes;
    std::vector<std::size_t> read_sizes;
    std::size_t fail_after;
    std::size_t failing_read = 0;
    std::size_t position = 0;
    std::size_t reads = 0;
};

// A log in memory read through a function, as a file is, and the reader
// that reads it; the reader stays valid while this lives.
struct MemoryLog {
    std::unique_ptr<MemoryStream> stream;
    LogReader reader;
};

// Reads `bytes` (zero bytes included) at most `read_size` bytes a read,
// failing with EIO once `fail_after` bytes are read.
MemoryLog memory_log(const std::string& bytes, std::size_t read_size = 65536, std::size_t fail_after = NEVER_FAILS);

// The same, whose read number `failing_read` (from 1) fails once with EIO,
// reading nothing, and whose later reads succeed.
MemoryLog memory_log_failing_once(const std::string& bytes, std::size_t read_size, std::size_t failing_read);

// The same, with reads that return at most read_sizes[0], read_sizes[1], ...
// bytes in turn (each at least 1), starting again after the last.
MemoryLog memory_log(const std::string& bytes, const std::vector<std::size_t>& read_sizes);

}
