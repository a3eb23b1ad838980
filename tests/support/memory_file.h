// SPDX-License-Identifier: ISC

#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vali {

using FilePtr = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

constexpr std::size_t NEVER_FAILS = static_cast<std::size_t>(-1);

// A read-only stream over `bytes` (zero bytes included) whose reads return at
// most `read_size` bytes each and fail with EIO once `fail_after` bytes are read.
FilePtr open_memory_file(const std::string& bytes, std::size_t read_size = 65536, std::size_t fail_after = NEVER_FAILS);

// The same, whose read number `failing_read` (from 1) fails once with EIO,
// reading nothing, and whose later reads succeed.
FilePtr open_memory_file_failing_once(const std::string& bytes, std::size_t read_size, std::size_t failing_read);

// The same, with reads that return at most read_sizes[0], read_sizes[1], ...
// bytes in turn (each at least 1), starting again after the last.
FilePtr open_memory_file(const std::string& bytes, const std::vector<std::size_t>& read_sizes);

}
