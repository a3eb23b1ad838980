// SPDX-License-Identifier: ISC

#pragma once

#include "chunk_masks.h"
#include "log_scan.h"

namespace vali {

// scan_log, its chunks classified the given way, which must be available:
// the tests hold each way to the plain model.
ScanResult scan_log(const LogReader& reader, ValidationState& state, ChunkSearch search);
void scan_arrived(
    const char* bytes, std::size_t size, ScanProgress& progress, ValidationState& state, ChunkSearch search);
ScanResult finish_arrived_scan(
    const char* bytes, std::size_t size, ScanProgress& progress, ValidationState& state, ChunkSearch search);

}
