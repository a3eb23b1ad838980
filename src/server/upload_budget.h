// SPDX-License-Identifier: ISC

#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace vali {

// Upload buffers come in multiples of this, so that one kept buffer fits
// uploads of many sizes.
constexpr std::size_t BUFFER_GRAIN = std::size_t{64} * 1024;

// An upload that arrives slower than this, after the first quarter second,
// may lose the room it was promised to an upload that arrives later.
constexpr std::size_t PACE_BYTES_PER_SECOND = BUFFER_GRAIN;
constexpr std::chrono::milliseconds PACE_GRACE{250};

// Unmaps a block of upload bytes: each has a mapping of its own, so that the
// memory it held leaves the process with it, whichever thread's allocator
// arena would otherwise have kept it.
struct UnmapBytes {
    std::size_t length = 0;
    void operator()(char* bytes) const noexcept;
};

// A block of memory for the bytes of one upload. It is promised the room of
// its whole upload when it is taken, so that an upload under way is never
// refused for room another one took after it, unless it falls behind the pace.
struct UploadBuffer {
    std::unique_ptr<char[], UnmapBytes> bytes;
    std::size_t capacity = 0;
    std::size_t size = 0;
    // Charged to the budget: at least what the block can hold in memory.
    std::size_t charged = 0;
    // Its borrower writes below this offset only; it is raised, a grain at a
    // time, under the budget's lock.
    std::size_t writable = 0;
    // Pages past this offset have not been written since the block was made
    // or last gave them back: the system holds no memory for them.
    std::size_t touched = 0;
    std::chrono::steady_clock::time_point taken;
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
    // What the buffers in `kept` can hold in memory.
    std::size_t kept_bytes = 0;
    std::vector<UploadBuffer> kept;
    // The buffers of uploads in progress, each where its request holds it.
    std::vector<UploadBuffer*> lent;
};

// Charges `bytes` to a request, dropping kept buffers to make room; false,
// charging nothing, when the requests in progress leave too little.
bool reserve_bytes(UploadBudget& budget, std::size_t bytes);

// Takes back `bytes` that reserve_bytes charged.
void release_bytes(UploadBudget& budget, std::size_t bytes);

// Readies `buffer`, which must stay where it is until it is given back, for
// an upload of `size` bytes taken at `now`, charging the budget all of it: a
// kept buffer that fits, or a new one. False, with `buffer` left empty, when
// the budget cannot hold it now or the system has no memory for it.
bool take_buffer(
    UploadBudget& budget, UploadBuffer& buffer, std::size_t size, std::chrono::steady_clock::time_point now);

// Readies `buffer` for its first `size` bytes to be written; false, charging
// nothing, when they are past what it was promised and the budget cannot
// hold them.
bool charge_buffer(UploadBudget& budget, UploadBuffer& buffer, std::size_t size);

// Takes back a buffer from take_buffer and its charge, and keeps it; the
// buffer is left empty.
void give_back_buffer(UploadBudget& budget, UploadBuffer& buffer);

}
