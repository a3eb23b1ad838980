// SPDX-License-Identifier: ISC

#include "upload_budget.h"

#include <malloc.h>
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

using Clock = std::chrono::steady_clock;

std::size_t buffer_capacity(std::size_t size)
{
    return size == 0 ? BUFFER_GRAIN : (size + BUFFER_GRAIN - 1) / BUFFER_GRAIN * BUFFER_GRAIN;
}

// Gives the whole pages between offsets `from` and `to` of `buffer` back to
// the system; they read zero from then on, which nothing relies on.
void give_back_pages(const UploadBuffer& buffer, std::size_t from, std::size_t to)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    char* const bytes = buffer.bytes.get();
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(bytes) % page;
    const std::size_t first = (from + misalignment + page - 1) / page * page - misalignment;
    const std::size_t last = (to + misalignment) / page * page - misalignment;
    if (first < last)
        (void)madvise(bytes + first, last - first, MADV_DONTNEED);
}

// A block of `capacity` bytes of its own pages, none of them resident yet;
// null when the system has no room for it.
std::unique_ptr<char[], UnmapBytes> map_bytes(std::size_t capacity)
{
    void* const bytes = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (bytes == MAP_FAILED)
        return {nullptr, UnmapBytes{}};
    return {static_cast<char*>(bytes), UnmapBytes{capacity}};
}

bool behind_pace(const UploadBuffer& buffer, Clock::time_point now)
{
    const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(now - buffer.taken - PACE_GRACE);
    if (late.count() <= 0)
        return false;
    const auto due = static_cast<std::size_t>(late.count()) * PACE_BYTES_PER_SECOND / 1000;
    // What has arrived is at most a grain short of what it may write.
    return buffer.writable - BUFFER_GRAIN < due;
}

// Takes back from uploads behind the pace the room they were promised and
// have not written to, until `bytes` fit beside what is held.
void reclaim_promises(UploadBudget& budget, std::size_t bytes, Clock::time_point now)
{
    for (UploadBuffer* lent : budget.lent) {
        if (bytes <= budget.limit - budget.held)
            return;
        if (lent->charged == lent->writable || !behind_pace(*lent, now))
            continue;
        // Its borrower writes only below `writable`, raised under the lock
        // held here: these pages are not being written.
        if (lent->touched > lent->writable)
            give_back_pages(*lent, lent->writable, lent->touched);
        lent->touched = std::min(lent->touched, lent->writable);
        budget.held -= lent->charged - lent->writable;
        lent->charged = lent->writable;
    }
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
            [](const UploadBuffer& a, const UploadBuffer& b) { return a.touched < b.touched; });
        // Pushed first: if that fails, nothing has changed.
        dropped.push_back(std::move(*largest));
        budget.kept_bytes -= dropped.back().touched;
        budget.kept.erase(largest);
    }
    return true;
}

// Takes a kept buffer that fits an upload of `capacity` into `buffer`,
// charged at least `capacity`; false when none fits or there is no room.
bool take_kept(UploadBudget& budget, UploadBuffer& buffer, std::size_t capacity, std::vector<UploadBuffer>& dropped)
{
    const auto fits = [capacity](const UploadBuffer& kept) {
        return kept.capacity >= capacity && kept.capacity * FIT_DENOMINATOR <= capacity * FIT_NUMERATOR;
    };
    const auto best = std::min_element(budget.kept.begin(), budget.kept.end(),
        [&](const UploadBuffer& a, const UploadBuffer& b) { return fits(a) && (!fits(b) || a.capacity < b.capacity); });
    if (best == budget.kept.end() || !fits(*best))
        return false;
    buffer = std::move(*best);
    budget.kept.erase(best);
    const std::size_t touched = buffer.touched;
    // Counted as held from here.
    budget.kept_bytes -= touched;
    budget.held += touched;
    const std::size_t more = capacity > touched ? capacity - touched : 0;
    if (!make_room(budget, more, dropped)) {
        budget.held -= touched;
        budget.kept_bytes += touched;
        // Into the place it left: this cannot fail.
        budget.kept.push_back(std::move(buffer));
        buffer = UploadBuffer{};
        return false;
    }
    budget.held += more;
    buffer.charged = touched + more;
    // Its pages past the promise stay until the room is wanted: faulting
    // them in again for each upload costs more than the check.
    if (touched > capacity && budget.limit - budget.held - budget.kept_bytes < capacity) {
        give_back_pages(buffer, capacity, touched);
        budget.held -= touched - capacity;
        buffer.charged = capacity;
        buffer.touched = capacity;
    }
    return true;
}

// Lets `buffer` be written below `wanted`, charging what its promise does
// not cover.
bool widen(UploadBudget& budget, UploadBuffer& buffer, std::size_t wanted, std::vector<UploadBuffer>& dropped)
{
    const std::scoped_lock hold(budget.lock);
    if (wanted > buffer.charged) {
        // Its promise was taken back: it is charged as it arrives.
        if (!make_room(budget, wanted - buffer.charged, dropped))
            return false;
        budget.held += wanted - buffer.charged;
        buffer.charged = wanted;
    }
    buffer.writable = wanted;
    buffer.touched = std::max(buffer.touched, wanted);
    return true;
}

void lend(UploadBudget& budget, UploadBuffer& buffer, Clock::time_point now)
{
    buffer.size = 0;
    buffer.writable = BUFFER_GRAIN;
    buffer.taken = now;
    budget.lent.push_back(&buffer);
}

}

void UnmapBytes::operator()(char* bytes) const noexcept { (void)munmap(bytes, length); }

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

bool take_buffer(UploadBudget& budget, UploadBuffer& buffer, std::size_t size, Clock::time_point now)
{
    const std::size_t capacity = buffer_capacity(size);
    {
        // Freed after the lock is let go.
        std::vector<UploadBuffer> dropped;
        const std::scoped_lock hold(budget.lock);
        // Room for the lent buffer's place first: once charged, nothing may fail.
        try {
            budget.lent.reserve(budget.lent.size() + 1);
        } catch (const std::bad_alloc&) {
            return false;
        }
        reclaim_promises(budget, capacity, now);
        if (take_kept(budget, buffer, capacity, dropped)) {
            lend(budget, buffer, now);
            return true;
        }
        if (!make_room(budget, capacity, dropped))
            return false;
        budget.held += capacity;
    }
    // What the threads' allocator arenas hold free, of answers, part lists
    // and connections that have ended, goes back to the system before the
    // budget's room is taken from it afresh.
    (void)malloc_trim(0);
    buffer.bytes = map_bytes(capacity);
    if (!buffer.bytes) {
        release_bytes(budget, capacity);
        return false;
    }
    buffer.capacity = capacity;
    buffer.charged = capacity;
    // Its borrower may write the first grain at once.
    buffer.touched = BUFFER_GRAIN;
    const std::scoped_lock hold(budget.lock);
    try {
        lend(budget, buffer, now);
    } catch (const std::bad_alloc&) {
        budget.held -= capacity;
        buffer = UploadBuffer{};
        return false;
    }
    return true;
}

bool charge_buffer(UploadBudget& budget, UploadBuffer& buffer, std::size_t size)
{
    const std::size_t wanted = std::min(buffer_capacity(size), buffer.capacity);
    // Only this buffer's borrower changes `writable`.
    if (wanted <= buffer.writable)
        return true;
    // Freed after the lock is let go.
    std::vector<UploadBuffer> dropped;
    return widen(budget, buffer, wanted, dropped);
}

void give_back_buffer(UploadBudget& budget, UploadBuffer& buffer)
{
    if (buffer.capacity == 0)
        return;
    {
        const std::scoped_lock hold(budget.lock);
        const auto place = std::find(budget.lent.begin(), budget.lent.end(), &buffer);
        if (place != budget.lent.end())
            budget.lent.erase(place);
        budget.held -= buffer.charged;
        try {
            budget.kept.push_back(std::move(buffer));
            budget.kept_bytes += budget.kept.back().touched;
        } catch (const std::bad_alloc&) {
            // Not kept, then: it is freed below, its charge already taken back.
        }
    }
    buffer = UploadBuffer{};
}

}
