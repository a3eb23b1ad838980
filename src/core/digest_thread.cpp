// SPDX-License-Identifier: ISC

#include "digest_thread.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace vali {

namespace {

// The scan waits for half of a full ring.
static_assert(DIGEST_SLOT_COUNT >= 2 && DIGEST_SLOT_COUNT % 2 == 0);

void hash_slots(DigestThread& thread)
{
    bool failed = false;
    std::unique_lock<std::mutex> guard(thread.lock);
    for (;;) {
        thread.changed.wait(guard, [&thread] { return thread.filled > thread.hashed || thread.ended; });
        if (thread.filled == thread.hashed)
            break;
        const std::size_t index = thread.hashed % DIGEST_SLOT_COUNT;
        const std::size_t length = thread.slot_lengths[index];
        guard.unlock();
        // After a refusal the rest is only taken off the ring, so that the scan never waits for room.
        if (!failed && EVP_DigestUpdate(thread.digest, thread.slots.get() + index * DIGEST_SLOT_SIZE, length) != 1)
            failed = true;
        guard.lock();
        ++thread.hashed;
        thread.changed.notify_all();
    }
    thread.failed = failed;
}

// The slots are written here and read on another core. Stores through this
// core's cache would, on the ring's next turn, first have to take each line
// back from the other core's; streaming stores write whole lines to memory.
void copy_to_slot(char* to, const char* from, std::size_t length)
{
#if defined(__x86_64__)
    constexpr std::size_t VECTOR = sizeof(__m128i);
    const std::size_t head = std::min(length, (VECTOR - reinterpret_cast<std::uintptr_t>(to) % VECTOR) % VECTOR);
    std::memcpy(to, from, head);
    std::size_t done = head;
    for (; done + VECTOR <= length; done += VECTOR)
        _mm_stream_si128(
            reinterpret_cast<__m128i*>(to + done), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done)));
    std::memcpy(to + done, from + done, length - done);
#else
    std::memcpy(to, from, length);
#endif
}

void hand_on_slot(DigestThread& thread)
{
#if defined(__x86_64__)
    // Streaming stores are not ordered with the others: the hashing thread
    // must see them all before it sees the slot handed on.
    _mm_sfence();
#endif
    {
        const std::lock_guard<std::mutex> guard(thread.lock);
        thread.slot_lengths[thread.filled % DIGEST_SLOT_COUNT] = thread.filling_length;
        ++thread.filled;
    }
    thread.changed.notify_all();
    thread.filling_length = 0;
}

// A full ring is waited on until half of it is free, so that the scan sleeps
// and is woken once for every half a ring, not for every slot.
void wait_for_free_slot(DigestThread& thread)
{
    std::unique_lock<std::mutex> guard(thread.lock);
    if (thread.filled - thread.hashed < DIGEST_SLOT_COUNT)
        return;
    thread.changed.wait(guard, [&thread] { return thread.filled - thread.hashed <= DIGEST_SLOT_COUNT / 2; });
}

}

bool start_digest_thread(DigestThread& thread, EVP_MD_CTX* digest)
{
    thread.digest = digest;
    thread.slots.reset(new (std::nothrow) char[DIGEST_SLOT_SIZE * DIGEST_SLOT_COUNT]);
    if (!thread.slots)
        return false;
    try {
        thread.hasher = std::thread(hash_slots, std::ref(thread));
    } catch (const std::system_error&) {
        thread.slots.reset();
        return false;
    }
    return true;
}

void hand_to_digest_thread(DigestThread& thread, const char* bytes, std::size_t length)
{
    while (length > 0) {
        if (thread.filling_length == 0)
            wait_for_free_slot(thread);
        char* slot = thread.slots.get() + (thread.filled % DIGEST_SLOT_COUNT) * DIGEST_SLOT_SIZE;
        const std::size_t taken = std::min(length, DIGEST_SLOT_SIZE - thread.filling_length);
        copy_to_slot(slot + thread.filling_length, bytes, taken);
        thread.filling_length += taken;
        bytes += taken;
        length -= taken;
        if (thread.filling_length == DIGEST_SLOT_SIZE)
            hand_on_slot(thread);
    }
}

bool finish_digest_thread(DigestThread& thread)
{
    if (thread.filling_length > 0)
        hand_on_slot(thread);
    {
        const std::lock_guard<std::mutex> guard(thread.lock);
        thread.ended = true;
    }
    thread.changed.notify_all();
    thread.hasher.join();
    return !thread.failed;
}

}
