// SPDX-License-Identifier: ISC

#pragma once

#include <openssl/evp.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

namespace vali {

constexpr std::size_t DIGEST_SLOT_SIZE = std::size_t{128} * 1024;
constexpr std::size_t DIGEST_SLOT_COUNT = 8;

// Signed bytes on their way to a thread of their own, which hashes them while
// the scan reads on: a ring of slots, filled by the scan and emptied by the
// hashing thread in turn.
struct DigestThread {
    EVP_MD_CTX* digest = nullptr;
    std::unique_ptr<char[]> slots;
    // Bytes in the slot being filled, which is slot `filled` of the ring.
    std::size_t filling_length = 0;
    std::mutex lock;
    std::condition_variable changed;
    // The rest is shared with the hashing thread, under `lock`. Slots are
    // counted since the start; slot n is at n % DIGEST_SLOT_COUNT.
    std::size_t slot_lengths[DIGEST_SLOT_COUNT] = {};
    std::size_t filled = 0;
    std::size_t hashed = 0;
    bool ended = false;
    // Set once libcrypto refuses an update.
    bool failed = false;
    std::thread hasher;
};

// Starts the hashing thread, which updates `digest`, left alone until
// finish_digest_thread; false, and nothing started, when it cannot.
bool start_digest_thread(DigestThread& thread, EVP_MD_CTX* digest);

// Hands the bytes on, waiting for a slot when all are full.
void hand_to_digest_thread(DigestThread& thread, const char* bytes, std::size_t length);

// Waits until every byte handed on is hashed and the thread has ended; false
// when libcrypto refused an update.
bool finish_digest_thread(DigestThread& thread);

}
