// SPDX-License-Identifier: ISC

#include "upload_budget.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace vali {

namespace {

// A kept buffer serves an upload that needs at least two thirds of it.
constexpr std::size_t FIT_NUMERATOR = 3;
constexpr std::size_t FIT_DENOMINATOR = 2;

std::size_t buffer_capacity(std::size_t size)
{
    return size == 0 ? BUFFER_GRAIN : (size + BUFFER_GRAIN - 1) / BUFFER_GRAIN * BUFFER_GRAIN;
}

// Drops kept buffers, the largest charge first, until `bytes` more fit beside what
// is held and kept; false when they cannot. The dropped buffers go to
// `dropped`, to be freed outside the lock.
bool make_room(UploadBudget& budget, std::size_t bytes, std::vector<UploadBuffer>& dropped)
{
    if (bytes > budget.limit - budget.held)
        return false;
    while (bytes > budget.limit - budget.held - budget.kept_bytes) {
        const auto largest = std::max_element(budget.kept.begin(), budget.kept.end(),
            [](const UploadBuffer& a, const UploadBuffer& b) { return a.charged < b.charged; });
        // Pushed first: if that fails, nothing has changed.
        dropped.push_back(std::move(*largest));
        budget.kept_bytes -= dropped.back().charged;
        budget.kept.erase(largest);
    }
    return true;
}

void forget_past_first_grain(UploadBuffer& buffer)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    char* const bytes = buffer.bytes.get();
    // Offsets from `bytes` of the first whole page past the grain and of the
    // end of the last whole page charged.
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(bytes) % page;
    const std::size_t from = (BUFFER_GRAIN + misalignment + page - 1) / page * page - misalignment;
    const std::size_t to = (buffer.charged + misalignment) / page * page - misalignment;
    // The bytes read zero from now on, which nothing relies on.
    if (from < to)
        (void)madvise(bytes + from, to - from, MADV_DONTNEED);
    buffer.charged = BUFFER_GRAIN;
}

}

bool reserve_bytes(UploadBudget& budget, std::size_t bytes)
{
    // Freed after the lock is let go.
    std::vector<UploadBuffer> dropped;
    const std::scoped_lock hold(budget.lock);
    if (!make_room(budget, bytes, dropped))
        return false;
    budget.held += bytes;
    return true;
}

void release_bytes(UploadBudget& budget, std::size_t bytes)
{
    const std::scoped_lock hold(budget.lock);
    budget.held -= bytes;
}

UploadBuffer take_buffer(UploadBudget& budget, std::size_t size)
{
    const std::size_t capacity = buffer_capacity(size);
    const auto fits = [capacity](const UploadBuffer& kept) {
        return kept.capacity >= capacity && kept.capacity * FIT_DENOMINATOR <= capacity * FIT_NUMERATOR;
    };
    {
        // Freed after the lock is let go.
        std::vector<UploadBuffer> dropped;
        const std::scoped_lock hold(budget.lock);
        const auto best = std::min_element(
            budget.kept.begin(), budget.kept.end(), [&](const UploadBuffer& a, const UploadBuffer& b) {
                return fits(a) && (!fits(b) || a.capacity < b.capacity);
            });
        if (best != budget.kept.end() && fits(*best)) {
            UploadBuffer buffer = std::move(*best);
            budget.kept.erase(best);
            budget.kept_bytes -= buffer.charged;
            // Past its first grain it goes back to the system, to be had
            // again as it is written: an upload that trickles into a kept
            // buffer must hold no more than one that trickles into a new one.
            forget_past_first_grain(buffer);
            budget.held += buffer.charged;
            buffer.size = 0;
            return buffer;
        }
        if (!make_room(budget, BUFFER_GRAIN, dropped))
            return {};
        budget.held += BUFFER_GRAIN;
    }
    UploadBuffer buffer;
    try {
        buffer.bytes = std::make_unique_for_overwrite<char[]>(capacity);
    } catch (const std::bad_alloc&) {
        release_bytes(budget, BUFFER_GRAIN);
        return {};
    }
    buffer.capacity = capacity;
    buffer.charged = BUFFER_GRAIN;
    return buffer;
}

bool charge_buffer(UploadBudget& budget, UploadBuffer& buffer, std::size_t size)
{
    const std::size_t wanted = std::min(buffer_capacity(size), buffer.capacity);
    if (wanted <= buffer.charged)
        return true;
    if (!reserve_bytes(budget, wanted - buffer.charged))
        return false;
    buffer.charged = wanted;
    return true;
}

void give_back_buffer(UploadBudget& budget, UploadBuffer buffer)
{
    if (buffer.capacity == 0)
        return;
    const std::size_t charged = buffer.charged;
    const std::scoped_lock hold(budget.lock);
    budget.held -= charged;
    try {
        budget.kept.push_back(std::move(buffer));
    } catch (const std::bad_alloc&) {
        // Not kept, then: the buffer is freed as this returns.
        return;
    }
    budget.kept_bytes += charged;
}

}
