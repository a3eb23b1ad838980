// SPDX-License-Identifier: ISC

#pragma once

// Random logs for the differential tests: lines of every record kind, line
// end and length that the scanner's rules tell apart.

#include <cstddef>
#include <initializer_list>
#include <random>
#include <string>

namespace vali {

// The characters of a plain content line.
extern const std::string TEXT;

std::string pick(std::mt19937_64& random, std::initializer_list<const char*> choices);

// A number from low to high, both included.
std::size_t uniform(std::mt19937_64& random, std::size_t low, std::size_t high);

std::string random_bytes(std::mt19937_64& random, std::size_t length, const std::string& alphabet);

// Up to 30 lines of any kind, now and then thousands; mostly fails to scan.
std::string random_log(std::mt19937_64& random);

// A long log that scans to its end: content lines of all lengths, mostly
// CR LF with runs of LF, so that lines copied to put their end right and runs
// hashed where they stand meet at every place of the read block.
std::string clean_long_log(std::mt19937_64& random);

}
