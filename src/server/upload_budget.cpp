// SPDX-License-Identifier: ISC

#include "upload_budget.h"

#include <algorithm>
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

// Drops kept buffers, the largest first, until `bytes` more fit beside what
// is held and kept; false when they cannot. The dropped buffers go to
// `dropped`, to be freed outside the lock.
bool make_room(UploadBudget& budget, std::size_t bytes, std::vector<UploadBuffer>& dropped)
{
    if (bytes > budget.limit - budget.held)
        return false;
    while (bytes > budget.limit - budget.held - budget.kept_bytes) {
        const auto largest = std::max_element(budget.kept.begin(), budget.kept.end(),
            [](const UploadBuffer& a, const UploadBuffer& b) { return a.capacity < b.capacity; });
        budget.kept_bytes -= largest->capacity;
        dropped.push_back(std::move(*largest));
        budget.kept.erase(largest);
    }
    return true;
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
            budget.kept_bytes -= buffer.capacity;
            budget.held += buffer.capacity;
            buffer.size = 0;
            return buffer;
        }
        if (!make_room(budget, capacity, dropped))
            return {};
        budget.held += capacity;
    }
    UploadBuffer buffer;
    try {
        buffer.bytes = std::make_unique_for_overwrite<char[]>(capacity);
    } catch (const std::bad_alloc&) {
        release_bytes(budget, capacity);
        return {};
    }
    buffer.capacity = capacity;
    return buffer;
}

void give_back_buffer(UploadBudget& budget, UploadBuffer buffer)
{
    if (buffer.capacity == 0)
        return;
    const std::scoped_lock hold(budget.lock);
    budget.held -= buffer.capacity;
    budget.kept_bytes += buffer.capacity;
    budget.kept.push_back(std::move(buffer));
}

}
