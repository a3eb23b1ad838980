// SPDX-License-Identifier: ISC

#pragma once

#include "validation_state.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace vali {

// The first line of a file of seen flights, which names its format.
constexpr char SEEN_FORMAT_LINE[] = "vali-pelmora-report seen flights 1";

// The valid logs of earlier runs: the SHA-1 of each one's signed content, as
// DIGEST_SIZE bytes, and its path as that run's line showed it.
using SeenFlights = std::unordered_map<std::string, std::string>;

// Reads the file `file_name` into `seen`: after its format line, one line a
// log, 40 lower-case hexadecimal digits of the digest, a tab and the path.
// A file that is not there holds none. "" when it could be read, else what
// is wrong, "FILE:LINE: ..." for a damaged or foreign line.
std::string read_seen_flights(const std::string& file_name, SeenFlights& seen);

// One line of the file, with its line feed, for a digest of DIGEST_SIZE bytes
// and a path as a line shows it.
std::string seen_flight_line(std::string_view digest, std::string_view shown_path);

// Appends `lines` to the file, creating it with its format line when it is
// not there or empty. The lines go in one write on a descriptor opened to
// append, under a lock, so that runs sharing the file never mix their
// lines. "" when they were written, else why not.
std::string append_seen_flights(const std::string& file_name, const std::string& lines);

}
