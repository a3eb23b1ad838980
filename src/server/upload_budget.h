// SPDX-License-Identifier: ISC

#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace vali {

// Upload buffers come in multiples of this, so that one kept buffer fits
// uploads of many sizes.
constexpr std::size_t BUFFER_GRAIN = std::size_t{64} * 1024;

// A block of memory for the bytes of one upload. Only what has been written
// to it is charged, rounded up to the grain: the system gives a fresh block
// this large pages of its own only as they are first written.
struct UploadBuffer {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;
    std::size_t charged = 0;
};

// The bytes all requests in progress may hold at once. Buffers of uploads
// that have ended are kept for the next ones, as long as what requests hold
// and what is kept together stay within the limit: getting fresh memory from
// the system and giving it back for each upload costs more than checking it.
struct UploadBudget {
    std::size_t limit = 0;
    std::mutex lock;
    // Charged to requests in progress.
    std::size_t held = 0;
    // What the buffers in `kept` were charged.
    std::size_t kept_bytes = 0;
    std::vector<UploadBuffer> kept;
};

// Charges `bytes` to a request, dropping kept buffers to make room; false,
// charging nothing, when the requests in progress leave too little.
bool reserve_bytes(UploadBudget& budget, std::size_t bytes);

// Takes back `bytes` that reserve_bytes charged.
void release_bytes(UploadBudget& budget, std::size_t bytes);

// A buffer of at least `size` bytes, charged its first grain: a kept one
// that fits, its memory past that grain given back to the system, or a new
// one. Its capacity is 0 when the
// budget cannot hold it or the system has no memory for it.
UploadBuffer take_buffer(UploadBudget& budget, std::size_t size);

// Charges `buffer` for its first `size` bytes; false, charging nothing, when
// the budget cannot hold them.
bool charge_buffer(UploadBudget& budget, UploadBuffer& buffer, std::size_t size);

// Takes back a buffer from take_buffer and its charge, and keeps it.
void give_back_buffer(UploadBudget& budget, UploadBuffer buffer);

}
