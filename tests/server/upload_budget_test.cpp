// SPDX-License-Identifier: ISC

#include "upload_budget.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace vali {

namespace {

constexpr std::size_t KIB = 1024;

TEST(UploadBudget, RefusesWhatWouldPassTheLimit)
{
    UploadBudget budget;
    budget.limit = 100;
    EXPECT_TRUE(reserve_bytes(budget, 60));
    EXPECT_FALSE(reserve_bytes(budget, 41));
    EXPECT_EQ(budget.held, 60U);
    EXPECT_TRUE(reserve_bytes(budget, 40));
    EXPECT_FALSE(reserve_bytes(budget, 1));
    release_bytes(budget, 60);
    EXPECT_TRUE(reserve_bytes(budget, 60));
    EXPECT_FALSE(reserve_bytes(budget, SIZE_MAX));
    EXPECT_EQ(budget.held, 100U);
}

using Clock = std::chrono::steady_clock;

// Takes a buffer for `size` bytes and writes all of them, as an upload that
// has arrived whole.
void fill_buffer(UploadBudget& budget, UploadBuffer& buffer, std::size_t size, Clock::time_point now = Clock::now())
{
    ASSERT_TRUE(take_buffer(budget, buffer, size, now));
    ASSERT_TRUE(charge_buffer(budget, buffer, size));
    std::memset(buffer.bytes.get(), 'f', size);
    buffer.size = size;
}

// A buffer filled with `size` bytes and given back to be kept.
void keep_filled_buffer(UploadBudget& budget, std::size_t size)
{
    UploadBuffer buffer;
    fill_buffer(budget, buffer, size);
    give_back_buffer(budget, buffer);
}

TEST(UploadBudget, RoundsBuffersUpToTheGrain)
{
    const struct {
        const char* why;
        std::size_t size;
        std::size_t capacity;
    } cases[] = {
        {"a body of unknown, empty size gets one grain", 0, 64 * KIB},
        {"one byte", 1, 64 * KIB},
        {"exactly a grain is not rounded up", 64 * KIB, 64 * KIB},
        {"a byte past a grain takes two", 64 * KIB + 1, 128 * KIB},
        {"exactly three grains", 192 * KIB, 192 * KIB},
        {"a byte past three grains takes four", 192 * KIB + 1, 256 * KIB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        UploadBudget budget;
        budget.limit = 1024 * KIB;
        UploadBuffer buffer;
        ASSERT_TRUE(take_buffer(budget, buffer, c.size, Clock::now()));
        EXPECT_EQ(buffer.capacity, c.capacity);
        // Its whole capacity is charged at once, and writing it charges no more.
        EXPECT_EQ(budget.held, c.capacity);
        EXPECT_TRUE(charge_buffer(budget, buffer, c.size));
        EXPECT_EQ(budget.held, c.capacity);
        give_back_buffer(budget, buffer);
        EXPECT_EQ(buffer.capacity, 0U);
        EXPECT_EQ(budget.held, 0U);
        // Kept for what it may hold in memory: the grain a new block may have
        // had written before, and what was written to it.
        EXPECT_EQ(budget.kept_bytes, c.size <= 64 * KIB ? 64 * KIB : c.capacity);
    }
}

TEST(UploadBudget, RefusesAnUploadWhenItsHeadersArriveNotOnTheWay)
{
    UploadBudget budget;
    budget.limit = 192 * KIB;
    const Clock::time_point now = Clock::now();
    UploadBuffer first;
    ASSERT_TRUE(take_buffer(budget, first, 100 * KIB + 1, now));
    EXPECT_EQ(first.capacity, 128 * KIB);
    EXPECT_EQ(budget.held, 128 * KIB);
    // A second upload announcing more than is left is refused before its body...
    UploadBuffer second;
    EXPECT_FALSE(take_buffer(budget, second, 64 * KIB + 1, now));
    EXPECT_EQ(second.capacity, 0U);
    EXPECT_EQ(budget.held, 128 * KIB);
    // ...one that fits is taken...
    ASSERT_TRUE(take_buffer(budget, second, 64 * KIB, now));
    EXPECT_EQ(budget.held, 192 * KIB);
    // ...and neither is refused on the way, full as the budget is.
    EXPECT_TRUE(charge_buffer(budget, first, 100 * KIB + 1));
    EXPECT_TRUE(charge_buffer(budget, second, 64 * KIB));
    // Never more than its capacity.
    EXPECT_TRUE(charge_buffer(budget, first, 1024 * KIB));
    EXPECT_EQ(budget.held, 192 * KIB);
    give_back_buffer(budget, first);
    give_back_buffer(budget, second);
    EXPECT_EQ(budget.held, 0U);
    EXPECT_EQ(budget.kept_bytes, 192 * KIB);
}

// Room that small uploads give back, one at a time, once went to the next
// small one as often as to a large upload under way, which was refused on
// the way whenever it lost: it could lose for ever.
TEST(UploadBudget, ALargeUploadUnderWayIsNotStarvedBySmallOnes)
{
    UploadBudget budget;
    budget.limit = 320 * KIB;
    const Clock::time_point now = Clock::now();
    UploadBuffer large;
    ASSERT_TRUE(take_buffer(budget, large, 256 * KIB, now));
    // Small uploads of one grain each come and go, up to four under way: as
    // the oldest ends, the next one arrives.
    UploadBuffer small[4];
    std::size_t admitted = 0;
    std::size_t written = 0;
    for (std::size_t step = 0; step < 100 && written < 256 * KIB; ++step) {
        UploadBuffer& arriving = small[step % 4];
        give_back_buffer(budget, arriving);
        if (take_buffer(budget, arriving, 64 * KIB, now)) {
            ++admitted;
            // Once taken, a small one is not refused either.
            EXPECT_TRUE(charge_buffer(budget, arriving, 64 * KIB));
        }
        // The large one's next piece.
        if (charge_buffer(budget, large, written + 32 * KIB))
            written += 32 * KIB;
    }
    EXPECT_EQ(written, 256 * KIB);
    EXPECT_GT(admitted, 0U);
    for (UploadBuffer& buffer : small)
        give_back_buffer(budget, buffer);
    give_back_buffer(budget, large);
    EXPECT_EQ(budget.held, 0U);
}

TEST(UploadBudget, AnUploadBehindThePaceLosesTheRoomItHasNotWritten)
{
    const struct {
        const char* why;
        // What the first upload of 512 KiB has been written when a second
        // one of a grain arrives, and how long after it.
        std::size_t written;
        std::chrono::milliseconds after;
        bool second_taken;
    } cases[] = {
        {"a byte, but before the first quarter second is over", 1, std::chrono::milliseconds(200), false},
        {"a byte after two seconds", 1, std::chrono::milliseconds(2000), true},
        {"nothing after two seconds", 0, std::chrono::milliseconds(2000), true},
        {"at the pace: a grain a second past the first quarter", 192 * KIB, std::chrono::milliseconds(2000), false},
        {"half of it, long behind the pace", 256 * KIB, std::chrono::milliseconds(10000), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        UploadBudget budget;
        budget.limit = 512 * KIB;
        const Clock::time_point start = Clock::now();
        UploadBuffer first;
        ASSERT_TRUE(take_buffer(budget, first, 512 * KIB, start));
        EXPECT_TRUE(charge_buffer(budget, first, c.written));
        UploadBuffer second;
        EXPECT_EQ(take_buffer(budget, second, 64 * KIB, start + c.after), c.second_taken);
        // The first keeps what it may already write, and no more.
        const std::size_t kept_by_first = c.second_taken ? std::max(c.written, 64 * KIB) : 512 * KIB;
        EXPECT_EQ(first.charged, kept_by_first);
        EXPECT_EQ(budget.held, kept_by_first + (c.second_taken ? 64 * KIB : 0));
        // It goes on, charged as it arrives, while there is room.
        if (c.second_taken) {
            const std::size_t room = 512 * KIB - budget.held;
            EXPECT_TRUE(charge_buffer(budget, first, kept_by_first + room));
            EXPECT_FALSE(charge_buffer(budget, first, kept_by_first + room + 1));
        }
        give_back_buffer(budget, first);
        give_back_buffer(budget, second);
        EXPECT_EQ(budget.held, 0U);
    }
}

// A kept buffer is memory the budget can drop, not room another upload took:
// an upload behind the pace loses its promise only when what requests hold
// leaves too little, and keeps it when dropping kept buffers is enough.
TEST(UploadBudget, AKeptBufferDoesNotCostAnUploadBehindThePaceItsPromise)
{
    constexpr std::size_t GRAIN = 64 * KIB;
    UploadBudget budget;
    budget.limit = 10 * GRAIN;
    keep_filled_buffer(budget, 4 * GRAIN);
    ASSERT_EQ(budget.kept_bytes, 4 * GRAIN);
    const Clock::time_point start = Clock::now();
    // The first upload has written nothing past its first grain two seconds on.
    UploadBuffer first;
    ASSERT_TRUE(take_buffer(budget, first, 6 * GRAIN, start));
    EXPECT_EQ(budget.held, 6 * GRAIN);
    // The second fits in the kept buffer beside the first one's whole promise.
    UploadBuffer second;
    ASSERT_TRUE(take_buffer(budget, second, 4 * GRAIN, start + std::chrono::seconds(2)));
    EXPECT_EQ(first.charged, 6 * GRAIN);
    EXPECT_EQ(budget.held, 10 * GRAIN);
    // The first catches up, ahead of the pace again.
    EXPECT_TRUE(charge_buffer(budget, first, 5 * GRAIN));
    // A third finds no room, and the first writes its last grain.
    UploadBuffer third;
    EXPECT_FALSE(take_buffer(budget, third, GRAIN, start + std::chrono::seconds(2)));
    EXPECT_TRUE(charge_buffer(budget, first, 6 * GRAIN));
    EXPECT_EQ(budget.held, 10 * GRAIN);
    give_back_buffer(budget, first);
    give_back_buffer(budget, second);
    give_back_buffer(budget, third);
    EXPECT_EQ(budget.held, 0U);
}

TEST(UploadBudget, KeepsBuffersForUploadsTheyFit)
{
    const struct {
        const char* why;
        std::size_t kept;
        std::size_t wanted;
        bool reused;
    } cases[] = {
        {"about as large", 1024 * KIB, 900 * KIB, true},
        {"the same size", 192 * KIB, 192 * KIB, true},
        {"exactly half as large again as wanted", 192 * KIB, 128 * KIB, true},
        {"more than half as large again", 256 * KIB, 128 * KIB, false},
        {"much larger", 1024 * KIB, 100 * KIB, false},
        {"a byte too small", 192 * KIB, 192 * KIB + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        UploadBudget budget;
        budget.limit = 4096 * KIB;
        UploadBuffer first;
        fill_buffer(budget, first, c.kept);
        const char* memory = first.bytes.get();
        give_back_buffer(budget, first);
        EXPECT_EQ(budget.held, 0U);
        EXPECT_EQ(budget.kept_bytes, c.kept);
        UploadBuffer again;
        ASSERT_TRUE(take_buffer(budget, again, c.wanted, Clock::now()));
        EXPECT_EQ(again.bytes.get() == memory, c.reused);
        EXPECT_EQ(again.size, 0U);
        // A kept one is charged what it holds in memory, for with room to
        // spare it keeps its pages.
        const std::size_t wanted = (c.wanted + 64 * KIB - 1) / (64 * KIB) * (64 * KIB);
        EXPECT_EQ(budget.held, c.reused ? std::max(c.kept, wanted) : wanted);
        EXPECT_EQ(budget.kept_bytes, c.reused ? 0 : c.kept);
        EXPECT_TRUE(charge_buffer(budget, again, c.wanted));
        // What it is written is there to be read.
        again.bytes[c.wanted - 1] = 'z';
        EXPECT_EQ(again.bytes[c.wanted - 1], 'z');
        give_back_buffer(budget, again);
    }
}

TEST(UploadBudget, AKeptBufferGivesBackItsPagesOnlyWhenTheRoomIsWanted)
{
    const struct {
        const char* why;
        std::size_t limit;
        // The second upload's charge, and whether the first one's bytes past
        // its 128 KiB are still there.
        std::size_t held;
        bool pages_kept;
    } cases[] = {
        {"room to spare for another upload", 1024 * KIB, 192 * KIB, true},
        {"no room for another upload of the same size", 256 * KIB, 128 * KIB, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        UploadBudget budget;
        budget.limit = c.limit;
        UploadBuffer first;
        fill_buffer(budget, first, 192 * KIB);
        give_back_buffer(budget, first);
        UploadBuffer again;
        ASSERT_TRUE(take_buffer(budget, again, 128 * KIB, Clock::now()));
        ASSERT_EQ(again.capacity, 192 * KIB);
        EXPECT_EQ(budget.held, c.held);
        // Given back, the pages read zero.
        EXPECT_EQ(again.bytes[160 * KIB], c.pages_kept ? 'f' : '\0');
        give_back_buffer(budget, again);
        EXPECT_EQ(budget.held, 0U);
        EXPECT_EQ(budget.kept_bytes, c.held);
    }
}

TEST(UploadBudget, TakesTheSmallestKeptBufferThatFits)
{
    UploadBudget budget;
    budget.limit = 4096 * KIB;
    UploadBuffer large;
    UploadBuffer small;
    UploadBuffer tiny;
    fill_buffer(budget, large, 256 * KIB);
    fill_buffer(budget, small, 192 * KIB);
    fill_buffer(budget, tiny, 64 * KIB);
    const char* small_memory = small.bytes.get();
    give_back_buffer(budget, large);
    give_back_buffer(budget, small);
    give_back_buffer(budget, tiny);
    // 192 and 256 KiB both fit 129 KiB (192 KiB rounded).
    UploadBuffer taken;
    ASSERT_TRUE(take_buffer(budget, taken, 129 * KIB, Clock::now()));
    EXPECT_EQ(taken.bytes.get(), small_memory);
    EXPECT_EQ(budget.kept_bytes, 320 * KIB);
    give_back_buffer(budget, taken);
}

TEST(UploadBudget, KeptBuffersGiveWayToRequests)
{
    UploadBudget budget;
    budget.limit = 1024 * KIB;
    keep_filled_buffer(budget, 300 * KIB);
    keep_filled_buffer(budget, 600 * KIB);
    // Both kept: 320 + 640 KiB.
    EXPECT_EQ(budget.kept_bytes, 960 * KIB);
    EXPECT_TRUE(reserve_bytes(budget, 100 * KIB));
    // The largest went first, and was enough.
    EXPECT_EQ(budget.kept_bytes, 320 * KIB);
    EXPECT_FALSE(reserve_bytes(budget, 925 * KIB));
    EXPECT_EQ(budget.kept_bytes, 320 * KIB);
    EXPECT_TRUE(reserve_bytes(budget, 700 * KIB));
    EXPECT_EQ(budget.kept_bytes, 0U);
    EXPECT_EQ(budget.held, 800 * KIB);
}

// A buffer's pages leave the process when the budget drops it, whatever the
// allocator would have kept: msync answers ENOMEM for pages not mapped.
TEST(UploadBudget, ADroppedBufferIsNoLongerMapped)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    UploadBudget budget;
    budget.limit = 64 * KIB;
    UploadBuffer buffer;
    fill_buffer(budget, buffer, 64 * KIB);
    void* const first_page = buffer.bytes.get();
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(first_page) % page, 0U);
    give_back_buffer(budget, buffer);
    EXPECT_EQ(budget.kept_bytes, 64 * KIB);
    EXPECT_EQ(msync(first_page, page, MS_ASYNC), 0);
    ASSERT_TRUE(reserve_bytes(budget, 64 * KIB));
    EXPECT_EQ(budget.kept_bytes, 0U);
    errno = 0;
    EXPECT_EQ(msync(first_page, page, MS_ASYNC), -1);
    EXPECT_EQ(errno, ENOMEM);
    release_bytes(budget, 64 * KIB);
}

// Threads that take, write and give back at once never hold, with what is
// kept, more than the limit between them; and an upload's room taken back
// while it is written never takes what it has written. The clock of each
// take is a second later than the last, so that every upload under way is
// behind the pace of the next one.
TEST(UploadBudget, HoldsUnderThreadsAtOnce)
{
    UploadBudget budget;
    budget.limit = 512 * KIB;
    const Clock::time_point start = Clock::now();
    std::atomic<long> seconds{0};
    std::atomic<std::size_t> holding{0};
    std::atomic<bool> passed{false};
    std::atomic<bool> lost{false};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const char mark = static_cast<char>('a' + t);
            for (std::size_t i = 0; i < 2000; ++i) {
                const std::size_t size = (64 + (t * 37 + i) % 100) * KIB;
                UploadBuffer buffer;
                if (!take_buffer(budget, buffer, size, start + std::chrono::seconds(seconds.fetch_add(1))))
                    continue;
                for (std::size_t written = 0; written < size; written += 16 * KIB) {
                    const std::size_t piece = std::min(16 * KIB, size - written);
                    if (!charge_buffer(budget, buffer, written + piece))
                        break;
                    // What it may write now is what is charged for it.
                    if (holding.fetch_add(piece) + piece > budget.limit)
                        passed = true;
                    std::memset(buffer.bytes.get() + written, mark, piece);
                    buffer.size = written + piece;
                }
                if (std::count(buffer.bytes.get(), buffer.bytes.get() + buffer.size, mark)
                    != static_cast<std::ptrdiff_t>(buffer.size))
                    lost = true;
                holding.fetch_sub(buffer.size);
                give_back_buffer(budget, buffer);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(passed.load());
    EXPECT_FALSE(lost.load());
    EXPECT_EQ(budget.held, 0U);
    EXPECT_LE(budget.kept_bytes, budget.limit);
}

}

}
