// SPDX-License-Identifier: ISC

#include "deadline.h"
#include "digest_thread.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
#include <string>

namespace vali {

namespace {

using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

std::string hex(const unsigned char* bytes, std::size_t size)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 15];
    }
    return text;
}

// The SHA-1 of `input`, handed to the hashing thread `piece` bytes at a time.
std::string digest_aside(const std::string& input, std::size_t piece)
{
    const Context context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1)
        return "libcrypto could not start a digest";
    DigestThread thread;
    if (!start_digest_thread(thread, context.get()))
        return "the thread could not start";
    for (std::size_t at = 0; at < input.size(); at += piece)
        hand_to_digest_thread(thread, input.data() + at, std::min(piece, input.size() - at));
    if (!finish_digest_thread(thread))
        return "an update was refused";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return "libcrypto could not finish the digest";
    return hex(digest, length);
}

std::string one_shot_sha1(const std::string& input)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr) != 1)
        return "libcrypto could not hash";
    return hex(digest, length);
}

}

// Pieces that end inside a slot, on its end and past it, and inputs shorter
// than a slot, longer than one and longer than the whole ring.
TEST(DigestThread, HashesWhatItIsHandedInOrder)
{
    const Deadline deadline(THREAD_TEST_SECONDS);
    std::mt19937_64 random(31);
    std::string noise(5 * DIGEST_SLOT_SIZE * DIGEST_SLOT_COUNT / 2 + 7, '\0');
    for (char& byte : noise)
        byte = static_cast<char>(random());
    const std::string million_a(1000000, 'a');
    struct Case {
        const char* why;
        const std::string& input;
        std::string expected;
    };
    const std::string empty;
    const std::string abc = "abc";
    const Case cases[] = {
        {"nothing at all", empty, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"three bytes", abc, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"a million a's: several slots", million_a, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"random bytes, two and a half rings", noise, one_shot_sha1(noise)},
    };
    const std::size_t pieces[] = {1, 4093, DIGEST_SLOT_SIZE, DIGEST_SLOT_SIZE + 1, 3 * DIGEST_SLOT_SIZE + 5};
    for (const Case& c : cases) {
        for (const std::size_t piece : pieces) {
            // Byte by byte, only what is short enough to finish soon.
            if (piece == 1 && c.input.size() > 100000)
                continue;
            SCOPED_TRACE(std::string(c.why) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(digest_aside(c.input, piece), c.expected);
        }
    }
}

// A context that was never started refuses every update. The scan must not
// wait for room that a thread which stopped hashing never frees, and must
// hear of the refusal at the end.
TEST(DigestThread, TellsOfARefusedUpdateAndStillTakesEverything)
{
    const Deadline deadline(THREAD_TEST_SECONDS);
    const Context context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    ASSERT_TRUE(context);
    const std::string input(3 * DIGEST_SLOT_SIZE * DIGEST_SLOT_COUNT, 'B');
    DigestThread thread;
    ASSERT_TRUE(start_digest_thread(thread, context.get()));
    hand_to_digest_thread(thread, input.data(), input.size());
    EXPECT_FALSE(finish_digest_thread(thread));
}

}
