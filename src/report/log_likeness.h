// SPDX-License-Identifier: ISC

#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace vali {

// What a file that a walk does not take as a log looks like: a log in an
// archive, a log saved under another ending, or neither.
enum class Likeness { none, archive, other_ending };

// How many first bytes tell an archive or a log: a tar archive's "ustar"
// mark stands at byte 257.
constexpr std::size_t LIKENESS_BYTES = 262;

// What the name alone shows: an archive's ending, or ".igc" with more after it.
Likeness name_likeness(const std::string& name);

// What the first bytes of a file show: an archive's magic number, or an IGC
// A record (an A and six upper-case letters or digits) as the first line.
Likeness bytes_likeness(const unsigned char* bytes, std::size_t size);

// What the name of the regular file at `path`, then its first bytes, show;
// none for a file that cannot be read.
Likeness file_likeness(const std::filesystem::path& path, const std::string& name);

}
