// SPDX-License-Identifier: ISC

#pragma once

#include "chunk_masks.h"
#include "log_reader.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vali {

// Scans `file`, which reads `bytes`, with the real scanner and `bytes` with a
// plain model of its rules (one fgets per piece); returns how the two
// disagree on the failure and where it is, the digest, the signature or the
// maker code, or "" when they agree.
std::string compare_with_model(const std::string& bytes, const LogReader& file);

// The same, the scanner classifying chunks the given way.
std::string compare_with_model(const std::string& bytes, const LogReader& file, ChunkSearch search);

// The same, the signed lines hashed on a thread of their own.
std::string compare_hashed_aside_with_model(const std::string& bytes, const LogReader& file);

// The same for a log in memory that arrives in parts: the scanner takes what
// the first `arrivals[i]` bytes allow, in turn, then the whole log; it must
// agree with the model, and with the scan of the whole log on where a failure
// is and on the facts of the header.
std::string compare_arrived_with_model(
    const std::string& bytes, const std::vector<std::size_t>& arrivals, ChunkSearch search);

// The ways of classifying chunks this processor has, plain first.
std::vector<ChunkSearch> available_chunk_searches();

// One of them for the n-th case, in turn, so that a test of many cases holds
// each way to the model without taking longer.
ChunkSearch chunk_search_in_turn(std::size_t n);

const char* chunk_search_name(ChunkSearch search);

}
