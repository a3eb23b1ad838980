#include "log_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The signer read the log with a 1024-byte line buffer: a piece is at most
// 1023 characters, up to and including the next LF.
constexpr std::size_t PIECE_LIMIT = LINE_BUFFER_SIZE - 1;
constexpr std::size_t READ_BLOCK_SIZE = std::size_t{64} * 1024;
constexpr std::size_t COPY_BUFFER_SIZE = std::size_t{64} * 1024;
constexpr std::size_t CHUNK_SIZE = 64;
// Lines are copied in fixed steps that may run past their end, into slack.
constexpr std::size_t COPY_STEP = 16;
constexpr char LINE_END[] = "\r\n";
constexpr std::size_t LINE_END_LENGTH = sizeof(LINE_END) - 1;

// Signed bytes on their way to the digest, in file order. At most one of the
// two holds bytes at any time: a run of whole lines that stand in the read
// block just as they are hashed, or lines copied with their CR LF put right.
struct DigestFeed {
    const char* run = nullptr;
    std::size_t run_length = 0;
    char copied[COPY_BUFFER_SIZE + COPY_STEP];
    std::size_t copied_length = 0;
};

void update_digest(ValidationState& state, const char* bytes, std::size_t length)
{
    if (length > 0 && EVP_DigestUpdate(state.digest_context.get(), bytes, length) != 1)
        check_failed();
}

void flush_feed(DigestFeed& feed, ValidationState& state)
{
    update_digest(state, feed.run, feed.run_length);
    feed.run_length = 0;
    update_digest(state, feed.copied, feed.copied_length);
    feed.copied_length = 0;
}

// `line` is its text followed by exactly one CR LF, as the signer hashed it.
void hash_in_place(DigestFeed& feed, ValidationState& state, const char* line, std::size_t size)
{
    if (feed.copied_length > 0 || feed.run + feed.run_length != line) {
        flush_feed(feed, state);
        feed.run = line;
    }
    feed.run_length += size;
}

void hash_copied(DigestFeed& feed, ValidationState& state, const char* text, std::size_t length)
{
    if (feed.run_length > 0 || feed.copied_length + length + LINE_END_LENGTH > COPY_BUFFER_SIZE)
        flush_feed(feed, state);
    // A short copy of unknown length is slow; fixed steps are not.
    for (std::size_t done = 0; done < length; done += COPY_STEP)
        std::memcpy(feed.copied + feed.copied_length + done, text + done, COPY_STEP);
    std::memcpy(feed.copied + feed.copied_length + length, LINE_END, LINE_END_LENGTH);
    feed.copied_length += length + LINE_END_LENGTH;
}

std::size_t trim_line_end(const char* piece, std::size_t length)
{
    while (length > 0 && (piece[length - 1] == '\r' || piece[length - 1] == '\n'))
        --length;
    return length;
}

unsigned hex_nibble(char digit)
{
    if (digit >= '0' && digit <= '9')
        return static_cast<unsigned>(digit - '0');
    // The signer writes upper case only, so a lower-case digit is a changed record.
    if (digit >= 'A' && digit <= 'F')
        return static_cast<unsigned>(digit - 'A' + 10);
    check_failed();
}

void decode_signature_line(const char* line, std::size_t length, ValidationState& state)
{
    std::size_t position = 1;
    while (state.signature_length < SIGNATURE_SIZE && position + 1 < length) {
        const unsigned high = hex_nibble(line[position]);
        const unsigned low = hex_nibble(line[position + 1]);
        state.signature[state.signature_length] = static_cast<unsigned char>(high * 16 + low);
        ++state.signature_length;
        position += 2;
    }
    // Left-over digits are an odd count or more bytes than the signature holds.
    if (position != length)
        check_failed();
}

bool is_own_l_record(const char* line, std::size_t length)
{
    return length >= OWN_L_PREFIX_LENGTH && std::memcmp(line, OWN_L_PREFIX, OWN_L_PREFIX_LENGTH) == 0;
}

// `size` bytes of the piece are in the file; the first `visible` of them come
// before any zero byte, which ends what the signer looked at.
void take_piece(const char* piece, std::size_t size, std::size_t visible, DigestFeed& feed, ValidationState& state)
{
    const std::size_t length = trim_line_end(piece, visible);
    if (length == 0)
        return;
    if (piece[0] == 'G')
        decode_signature_line(piece, length, state);
    else if (piece[0] == 'L' && !is_own_l_record(piece, length))
        return;
    else if (size == length + LINE_END_LENGTH && piece[length] == '\r' && piece[length + 1] == '\n')
        hash_in_place(feed, state, piece, size);
    else
        hash_copied(feed, state, piece, length);
}

// Bit i is set when chunk[i] is an LF.
std::uint64_t line_feed_mask(const char* chunk)
{
    std::uint64_t mask = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    for (std::size_t i = 0; i < CHUNK_SIZE; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + i));
        mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf))))
            << i;
    }
#else
    for (std::size_t i = 0; i < CHUNK_SIZE; ++i)
        mask |= static_cast<std::uint64_t>(chunk[i] == '\n') << i;
#endif
    return mask;
}

// Takes the whole lines from `begin` on, below `limit`, that are one piece
// each and plainly content: the bulk of a log, at the speed of a memory scan.
// Returns where it stopped; the piece there is for take_piece. This is
// take_piece's content branch spelled out for the common line shapes; going
// through take_piece itself cost a tenth of the run on a large log.
std::size_t take_plain_lines(
    const char* block, std::size_t begin, std::size_t limit, DigestFeed& feed, ValidationState& state)
{
    std::size_t line = begin;
    for (std::size_t chunk = begin; chunk + CHUNK_SIZE <= limit && chunk - line < PIECE_LIMIT; chunk += CHUNK_SIZE) {
        for (std::uint64_t lfs = line_feed_mask(block + chunk); lfs != 0; lfs &= lfs - 1) {
            const std::size_t lf = chunk + static_cast<std::size_t>(__builtin_ctzll(lfs));
            const std::size_t size = lf - line + 1;
            const char first = block[line];
            if (size > PIECE_LIMIT || first == 'G' || first == 'L')
                return line;
            if (size >= 3 && block[lf - 1] == '\r' && block[lf - 2] != '\r')
                hash_in_place(feed, state, block + line, size);
            else if (size >= 2 && block[lf - 1] != '\r')
                hash_copied(feed, state, block + line, size - 1);
            else
                return line;
            line = lf + 1;
        }
    }
    return line;
}

std::size_t find_zero(const char* block, std::size_t from, std::size_t end)
{
    const void* zero = std::memchr(block + from, '\0', end - from);
    return zero == nullptr ? end : static_cast<std::size_t>(static_cast<const char*>(zero) - block);
}

// The size of the piece at `start`, as one fgets with the signer's buffer
// reads it; 0 when the block ends before the piece does.
std::size_t cut_piece(const char* start, std::size_t available, bool file_ended)
{
    const void* lf = std::memchr(start, '\n', std::min(available, PIECE_LIMIT));
    if (lf != nullptr)
        return static_cast<std::size_t>(static_cast<const char*>(lf) - start) + 1;
    if (available >= PIECE_LIMIT || file_ended)
        return std::min(available, PIECE_LIMIT);
    return 0;
}

// Moves the unread bytes from `begin` to the front of the block and fills the
// rest from the file; returns the new end of the bytes in the block.
std::size_t refill_block(std::FILE* file, char* block, std::size_t begin, std::size_t end, bool& file_ended)
{
    const std::size_t kept = end - begin;
    std::memmove(block, block + begin, kept);
    const std::size_t wanted = READ_BLOCK_SIZE - kept;
    const std::size_t got = std::fread(block + kept, 1, wanted, file);
    // The unread rest of a failing file may hold signed lines.
    if (got < wanted && std::ferror(file))
        check_failed();
    file_ended = std::feof(file) != 0;
    return kept + got;
}

}

void scan_log(std::FILE* file, ValidationState& state)
{
    // The slack past the read block is never filled, only read over by copies.
    char block[READ_BLOCK_SIZE + COPY_STEP] = {};
    DigestFeed feed;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t zero_at = 0;
    bool file_ended = false;
    for (;;) {
        begin = take_plain_lines(block, begin, zero_at, feed, state);
        const std::size_t size = cut_piece(block + begin, end - begin, file_ended);
        if (size > 0) {
            take_piece(block + begin, size, std::min(size, zero_at - begin), feed, state);
            begin += size;
            if (zero_at < begin)
                zero_at = find_zero(block, begin, end);
        } else if (file_ended) {
            break;
        } else {
            // The feed may point into the block, which is about to move.
            flush_feed(feed, state);
            end = refill_block(file, block, begin, end, file_ended);
            begin = 0;
            zero_at = find_zero(block, 0, end);
        }
    }
    flush_feed(feed, state);
}
