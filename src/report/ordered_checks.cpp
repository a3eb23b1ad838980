// SPDX-License-Identifier: ISC

#include "ordered_checks.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vali {

namespace {

// Logs numbered in the order taken; log n lives in slots[n % slots.size()]
// from when it is taken until it is delivered.
struct CheckQueue {
    std::mutex mutex;
    // A log is waiting to be checked, or there will be no more.
    std::condition_variable waiting;
    // A log is checked.
    std::condition_variable checked;
    std::vector<LogCheck> slots;
    std::vector<unsigned char> done;
    std::uint64_t taken = 0;
    std::uint64_t claimed = 0;
    std::uint64_t delivered = 0;
    bool no_more = false;
    bool stopped = false;
};

void check_logs(CheckQueue& queue, const std::function<void(LogCheck&)>& check)
{
    std::unique_lock lock(queue.mutex);
    for (;;) {
        queue.waiting.wait(lock, [&] { return queue.claimed < queue.taken || queue.no_more || queue.stopped; });
        if (queue.stopped || queue.claimed == queue.taken)
            return;
        const std::size_t slot = queue.claimed % queue.slots.size();
        ++queue.claimed;
        lock.unlock();
        check(queue.slots[slot]);
        lock.lock();
        queue.done[slot] = 1;
        queue.checked.notify_one();
    }
}

}

void check_in_order(std::size_t jobs, std::size_t window, const std::function<bool(LogCheck&)>& next,
    const std::function<void(LogCheck&)>& check, const std::function<bool(const LogCheck&, ListProgress)>& deliver)
{
    CheckQueue queue;
    queue.slots.resize(window);
    queue.done.assign(window, 0);
    std::vector<std::thread> workers;
    workers.reserve(jobs);
    for (std::size_t i = 0; i < jobs; ++i)
        workers.emplace_back(check_logs, std::ref(queue), std::cref(check));

    std::unique_lock lock(queue.mutex);
    for (;;) {
        const std::size_t oldest = queue.delivered % window;
        // Delivering comes first, so that a slow list does not hold back what is done.
        if (queue.delivered < queue.taken && queue.done[oldest] != 0) {
            queue.done[oldest] = 0;
            const ListProgress progress{queue.taken, queue.no_more};
            lock.unlock();
            const bool go_on = deliver(queue.slots[oldest], progress);
            lock.lock();
            ++queue.delivered;
            if (!go_on)
                break;
            continue;
        }
        if (!queue.no_more && queue.taken - queue.delivered < window) {
            // No thread touches this slot: its last log is delivered, the next is not yet taken.
            LogCheck& free_slot = queue.slots[queue.taken % window];
            lock.unlock();
            const bool more = next(free_slot);
            lock.lock();
            if (more) {
                ++queue.taken;
                queue.waiting.notify_one();
            } else {
                queue.no_more = true;
                queue.waiting.notify_all();
            }
            continue;
        }
        if (queue.no_more && queue.delivered == queue.taken)
            break;
        queue.checked.wait(lock, [&] { return queue.done[queue.delivered % window] != 0; });
    }
    queue.stopped = true;
    queue.waiting.notify_all();
    lock.unlock();
    for (std::thread& worker : workers)
        worker.join();
}

}
