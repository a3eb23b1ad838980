// SPDX-License-Identifier: ISC

#include "log_scan.h"

#include "chunk_masks.h"
#include "digest_thread.h"
#include "log_scan_search.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vali {

namespace {

// The signer read the log with a 1024-byte line buffer: a piece is at most
// 1023 characters, up to and including the next LF.
constexpr std::size_t PIECE_LIMIT = LINE_BUFFER_SIZE - 1;
constexpr std::size_t READ_BLOCK_SIZE = std::size_t{64} * 1024;
constexpr std::size_t COPY_BUFFER_SIZE = std::size_t{64} * 1024;
// Lines are copied in fixed steps that may run past their end, into slack
// behind the read block and the copy buffer.
constexpr std::size_t COPY_STEP = 16;
// The lines of a chunk copied whole are copied a chunk at a time.
constexpr std::size_t LINE_COPY_STEP = 64;
constexpr std::size_t SLACK = LINE_COPY_STEP;
constexpr char LINE_END[] = "\r\n";
constexpr std::size_t LINE_END_LENGTH = sizeof(LINE_END) - 1;

// A piece that has not ended when the block does is moved to the front and
// the block refilled behind it, so it must leave room for the rest.
static_assert(PIECE_LIMIT < READ_BLOCK_SIZE);
// After a flush, one copied piece with its CR LF always fits.
static_assert(PIECE_LIMIT + LINE_END_LENGTH <= COPY_BUFFER_SIZE);
// A copy in steps reads and writes at most COPY_STEP - 1 bytes past the end
// of a piece.
static_assert(COPY_STEP >= 1 && COPY_STEP - 1 <= SLACK && LINE_COPY_STEP - 1 <= SLACK);
// One bit a byte of a chunk in a 64-bit mask.
static_assert(CHUNK_SIZE == 64);
// The lines of a chunk taken whole are at most a piece and a chunk long and
// gain a CR each when copied; they fit into the copy buffer after a flush.
static_assert(PIECE_LIMIT + 2 * CHUNK_SIZE <= COPY_BUFFER_SIZE);

// A copy of a fixed size is a pair of vector moves; the fortified memcpy
// would call out for it, its destination being known only at run time.
void copy_step(char* to, const char* from) { __builtin_memcpy(to, from, COPY_STEP); }

[[gnu::always_inline]] inline void copy_line_step(char* to, const char* from)
{
    __builtin_memcpy(to, from, LINE_COPY_STEP);
}

// Where the last LF of a chunk with at least one stands, past the chunk's start.
std::size_t last_line_feed(std::uint64_t line_feeds)
{
    return CHUNK_SIZE - 1 - static_cast<std::size_t>(__builtin_clzll(line_feeds));
}

std::size_t first_line_feed(std::uint64_t line_feeds) { return static_cast<std::size_t>(__builtin_ctzll(line_feeds)); }

// Signed bytes on their way to the digest, in file order. At most one of the
// two holds bytes at any time: a run of whole lines that stand in the read
// block just as they are hashed, or lines copied with their CR LF put right.
struct DigestFeed {
    EVP_MD_CTX* digest = nullptr;
    // Hashes in the digest's stead, when set.
    DigestThread* aside = nullptr;
    // Set once libcrypto refuses an update; the scan then reports it at its end.
    bool failed = false;
    const char* run = nullptr;
    std::size_t run_length = 0;
    char copied[COPY_BUFFER_SIZE + SLACK];
    std::size_t copied_length = 0;

    void update(const char* bytes, std::size_t length)
    {
        if (aside != nullptr)
            hand_to_digest_thread(*aside, bytes, length);
        else if (length > 0 && EVP_DigestUpdate(digest, bytes, length) != 1)
            failed = true;
    }

    void flush()
    {
        update(run, run_length);
        run_length = 0;
        update(copied, copied_length);
        copied_length = 0;
    }

    // `line` is its text followed by exactly one CR LF, as the signer hashed it.
    void in_place(const char* line, std::size_t size, std::uint64_t /*line_number*/)
    {
        if (copied_length > 0 || run + run_length != line) {
            flush();
            run = line;
        }
        run_length += size;
    }

    void copy(const char* text, std::size_t length, std::uint64_t /*line_number*/)
    {
        if (run_length > 0 || copied_length + length + LINE_END_LENGTH > COPY_BUFFER_SIZE)
            flush();
        // A short copy of unknown length is slow; fixed steps are not.
        for (std::size_t done = 0; done < length; done += COPY_STEP)
            copy_step(copied + copied_length + done, text + done);
        std::memcpy(copied + copied_length + length, LINE_END, LINE_END_LENGTH);
        copied_length += length + LINE_END_LENGTH;
    }

    // The whole lines from `first` to `end`, each ending in one CR LF as it was hashed.
    void in_place_lines(const char* first, const char* end, std::uint64_t line_number)
    {
        in_place(first, static_cast<std::size_t>(end - first), line_number);
    }

    // The lines from `first` to the last LF of `chunk`, whose LFs are
    // `line_feeds`, each ending in a bare LF, copied with a CR put before it.
    [[gnu::always_inline]] void copy_lines(
        const char* first, const char* chunk, std::uint64_t line_feeds, std::uint64_t /*line_number*/)
    {
        if (run_length > 0
            || copied_length + static_cast<std::size_t>(chunk + 2 * CHUNK_SIZE - first) > COPY_BUFFER_SIZE)
            flush();
        char* out = copied + copied_length;
        const char* from = first;
        for (std::uint64_t rest = line_feeds; rest != 0; rest &= rest - 1) {
            const char* lf = chunk + first_line_feed(rest);
            const auto length = static_cast<std::size_t>(lf - from);
            // One step whatever the length, so that the branch of a loop
            // over a line's length is not mispredicted on most lines.
            copy_line_step(out, from);
            for (std::size_t done = LINE_COPY_STEP; done < length; done += LINE_COPY_STEP)
                copy_line_step(out + done, from + done);
            out[length] = '\r';
            out[length + 1] = '\n';
            out += length + LINE_END_LENGTH;
            from = lf + 1;
        }
        copied_length = static_cast<std::size_t>(out - copied);
    }
};

// The lines from `first` to the last LF of `chunk`, whose LFs are
// `line_feeds`, one at a time, copied without their LF.
template <class Sink>
void copy_each_line(
    Sink& sink, const char* first, const char* chunk, std::uint64_t line_feeds, std::uint64_t line_number)
{
    for (std::uint64_t rest = line_feeds; rest != 0; rest &= rest - 1) {
        const char* lf = chunk + first_line_feed(rest);
        sink.copy(first, static_cast<std::size_t>(lf - first), line_number);
        ++line_number;
        first = lf + 1;
    }
}

using Digest = unsigned char[DIGEST_SIZE];

// Whether the search has compared at as many line ends as its bound allows.
bool search_bound_met(const AppendedSearchSpent& spent)
{
    return spent.checks >= APPENDED_SEARCH_FREE_CHECKS + spent.hashed / APPENDED_SEARCH_BYTES_PER_CHECK;
}

// Hashes signed lines one at a time and, after each, compares the digest of
// the lines so far with the one that was signed.
struct PrefixSearch {
    EVP_MD_CTX* running;
    EVP_MD_CTX* scratch;
    const Digest& signed_digest;
    AppendedSearchSpent& spent;
    bool matched = false;
    bool failed = false;
    std::uint64_t first_appended_line = 0;
    bool stopped = false;

    bool prefix_matches()
    {
        unsigned char digest[DIGEST_SIZE];
        unsigned int length = 0;
        return EVP_MD_CTX_copy_ex(scratch, running) == 1 && EVP_DigestFinal_ex(scratch, digest, &length) == 1
            && length == sizeof digest && std::memcmp(digest, signed_digest, sizeof digest) == 0;
    }

    void take(const char* text, std::size_t length, const char* end, std::size_t end_length, std::uint64_t line_number)
    {
        if (first_appended_line != 0 || failed || stopped)
            return;
        if (matched) {
            first_appended_line = line_number;
            return;
        }
        if (EVP_DigestUpdate(running, text, length) != 1 || EVP_DigestUpdate(running, end, end_length) != 1)
            failed = true;
        spent.hashed += length + end_length;
        if (search_bound_met(spent)) {
            stopped = true;
            return;
        }
        ++spent.checks;
        matched = prefix_matches();
    }

    void in_place(const char* line, std::size_t size, std::uint64_t line_number)
    {
        take(line, size, LINE_END, 0, line_number);
    }

    void copy(const char* text, std::size_t length, std::uint64_t line_number)
    {
        take(text, length, LINE_END, LINE_END_LENGTH, line_number);
    }

    // Each line on its own, for the digest is looked at after each.
    void in_place_lines(const char* first, const char* end, std::uint64_t line_number)
    {
        while (first < end) {
            const auto* lf = static_cast<const char*>(std::memchr(first, '\n', static_cast<std::size_t>(end - first)));
            in_place(first, static_cast<std::size_t>(lf + 1 - first), line_number);
            ++line_number;
            first = lf + 1;
        }
    }

    void copy_lines(const char* first, const char* chunk, std::uint64_t line_feeds, std::uint64_t line_number)
    {
        copy_each_line(*this, first, chunk, line_feeds, line_number);
    }

    static void flush() { }
};

// Writes signed bytes to a stream in the order DigestFeed hashes them: a run
// of lines that stand in the read block as they are hashed goes out in one
// write. After a failed write it writes nothing more.
struct ContentWriter {
    std::FILE* out = nullptr;
    bool failed = false;
    // errno of the failed write.
    int error = 0;
    const char* run = nullptr;
    std::size_t run_length = 0;

    void write(const char* bytes, std::size_t length)
    {
        if (!failed && length > 0 && std::fwrite(bytes, 1, length, out) != length) {
            failed = true;
            error = errno;
        }
    }

    void flush()
    {
        write(run, run_length);
        run_length = 0;
    }

    void in_place(const char* line, std::size_t size, std::uint64_t /*line_number*/)
    {
        if (run + run_length != line) {
            flush();
            run = line;
        }
        run_length += size;
    }

    void copy(const char* text, std::size_t length, std::uint64_t /*line_number*/)
    {
        flush();
        write(text, length);
        write(LINE_END, LINE_END_LENGTH);
    }

    void in_place_lines(const char* first, const char* end, std::uint64_t line_number)
    {
        in_place(first, static_cast<std::size_t>(end - first), line_number);
    }

    void copy_lines(const char* first, const char* chunk, std::uint64_t line_feeds, std::uint64_t line_number)
    {
        copy_each_line(*this, first, chunk, line_feeds, line_number);
    }
};

std::size_t trim_line_end(const char* piece, std::size_t length)
{
    while (length > 0 && (piece[length - 1] == '\r' || piece[length - 1] == '\n'))
        --length;
    return length;
}

constexpr unsigned NOT_A_DIGIT = 16;

unsigned hex_nibble(char digit)
{
    if (digit >= '0' && digit <= '9')
        return static_cast<unsigned>(digit - '0');
    // The signer writes upper case only, so a lower-case digit is a changed record.
    if (digit >= 'A' && digit <= 'F')
        return static_cast<unsigned>(digit - 'A' + 10);
    return NOT_A_DIGIT;
}

// Sets result.failure and where in the line it is found, at result.offset
// relative to the line, when the line breaks a rule.
void decode_signature_line(const char* line, std::size_t length, ValidationState& state, ScanResult& result)
{
    ++state.g_records;
    std::size_t position = 1;
    while (state.signature_length < SIGNATURE_SIZE && position + 1 < length) {
        const unsigned high = hex_nibble(line[position]);
        const unsigned low = hex_nibble(line[position + 1]);
        if (high == NOT_A_DIGIT || low == NOT_A_DIGIT) {
            const std::size_t bad = high == NOT_A_DIGIT ? position : position + 1;
            result = {ScanFailure::not_hex_digit, 0, bad, line[bad], 0};
            return;
        }
        state.signature[state.signature_length] = static_cast<unsigned char>(high * 16 + low);
        ++state.signature_length;
        position += 2;
    }
    // Left-over digits are more bytes than the signature holds or an odd count.
    if (position != length) {
        const bool full = state.signature_length == SIGNATURE_SIZE;
        result = {full ? ScanFailure::too_many_bytes : ScanFailure::odd_digit_count, 0, 0, '\0', 0};
    }
}

bool is_own_l_record(const char* line, std::size_t length)
{
    return length >= OWN_L_PREFIX_LENGTH && std::memcmp(line, OWN_L_PREFIX, OWN_L_PREFIX_LENGTH) == 0;
}

// `size` bytes of the piece are in the file; the first `visible` of them come
// before any zero byte, which ends what the signer looked at.
template <class Sink>
void take_piece(const char* piece, std::size_t size, std::size_t visible, std::uint64_t line_number, Sink& sink,
    ValidationState& state, ScanResult& result)
{
    const std::size_t length = trim_line_end(piece, visible);
    if (length == 0)
        return;
    if (piece[0] == 'G')
        decode_signature_line(piece, length, state, result);
    else if (piece[0] == 'L' && !is_own_l_record(piece, length))
        return;
    else if (size == length + LINE_END_LENGTH && piece[length] == '\r' && piece[length + 1] == '\n')
        sink.in_place(piece, size, line_number);
    else
        sink.copy(piece, length, line_number);
}

bool plain_start(char first) { return first != 'G' && first != 'L' && first != '\r' && first != '\n'; }

using MaskFunction = ChunkMasks (*)(const char*);
using CountFunction = std::uint64_t (*)(std::uint64_t);

// Takes the whole lines from `begin` on, below `limit`, that are one piece
// each and plainly content: the bulk of a log, at the speed of a memory scan.
// Returns where it stopped; the piece there is for take_piece. A chunk whose
// pieces all start with neither G, L, CR nor LF and all end in one CR LF, or
// all in a bare LF, is taken whole from its masks; any other chunk goes line
// by line, through take_piece's content branch spelled out for the common
// line shapes.
template <MaskFunction masks_of, CountFunction count_of, class Sink>
[[gnu::always_inline]] inline std::size_t take_plain_lines(
    const char* block, std::size_t begin, std::size_t limit, std::uint64_t& lines_ended, Sink& sink)
{
    std::size_t line = begin;
    // What the bytes before the chunk say about its first bits: a piece starts
    // at `begin`, and the byte before it is no CR, or it starts no piece.
    std::uint64_t starts_carry = 1;
    std::uint64_t returns_carry = 0;
    for (std::size_t chunk = begin; chunk + CHUNK_SIZE <= limit && chunk - line < PIECE_LIMIT; chunk += CHUNK_SIZE) {
        const ChunkMasks masks = masks_of(block + chunk);
        const std::uint64_t lfs = masks.line_feeds;
        const std::uint64_t starts = (lfs << 1) | starts_carry;
        const std::uint64_t after_return = (masks.carriage_returns << 1) | (returns_carry >> 63);
        const std::uint64_t after_two_returns = (masks.carriage_returns << 2) | (returns_carry >> 62);
        starts_carry = lfs >> 63;
        returns_carry = masks.carriage_returns;
        // A piece that started in an earlier chunk was looked at only at its LF.
        const bool plain_starts = (starts & masks.not_plain_starts) == 0 && (line >= chunk || plain_start(block[line]))
            && (lfs == 0 || chunk + first_line_feed(lfs) - line < PIECE_LIMIT);
        if (plain_starts && (lfs & ~after_return) == 0 && (lfs & after_two_returns) == 0) {
            if (lfs == 0)
                continue;
            // The chunks like it that follow are taken with it, in one span;
            // each holds an LF, so no piece in them reaches the limit.
            std::uint64_t last_lfs = lfs;
            std::uint64_t lines = count_of(lfs);
            while (chunk + 2 * CHUNK_SIZE <= limit) {
                const ChunkMasks next = masks_of(block + chunk + CHUNK_SIZE);
                const std::uint64_t next_lfs = next.line_feeds;
                const std::uint64_t breaks = (((next_lfs << 1) | starts_carry) & next.not_plain_starts)
                    | (next_lfs & ~((next.carriage_returns << 1) | (returns_carry >> 63)))
                    | (next_lfs & ((next.carriage_returns << 2) | (returns_carry >> 62)));
                if (next_lfs == 0 || breaks != 0)
                    break;
                chunk += CHUNK_SIZE;
                starts_carry = next_lfs >> 63;
                returns_carry = next.carriage_returns;
                last_lfs = next_lfs;
                lines += count_of(next_lfs);
            }
            const std::size_t end = chunk + last_line_feed(last_lfs) + 1;
            sink.in_place_lines(block + line, block + end, lines_ended + 1);
            lines_ended += lines;
            line = end;
            continue;
        }
        if (plain_starts && (lfs & after_return) == 0) {
            sink.copy_lines(block + line, block + chunk, lfs, lines_ended + 1);
            lines_ended += count_of(lfs);
            line = chunk + last_line_feed(lfs) + 1;
            // The chunks like it that follow, each holding an LF.
            while (chunk + 2 * CHUNK_SIZE <= limit) {
                const ChunkMasks next = masks_of(block + chunk + CHUNK_SIZE);
                const std::uint64_t next_lfs = next.line_feeds;
                const std::uint64_t breaks = (((next_lfs << 1) | starts_carry) & next.not_plain_starts)
                    | (next_lfs & ((next.carriage_returns << 1) | (returns_carry >> 63)));
                if (next_lfs == 0 || breaks != 0)
                    break;
                chunk += CHUNK_SIZE;
                starts_carry = next_lfs >> 63;
                returns_carry = next.carriage_returns;
                sink.copy_lines(block + line, block + chunk, next_lfs, lines_ended + 1);
                lines_ended += count_of(next_lfs);
                line = chunk + last_line_feed(next_lfs) + 1;
            }
            continue;
        }
        for (std::uint64_t rest = lfs; rest != 0; rest &= rest - 1) {
            const std::size_t lf = chunk + first_line_feed(rest);
            const std::size_t size = lf - line + 1;
            const char first = block[line];
            if (size > PIECE_LIMIT || first == 'G' || first == 'L')
                return line;
            if (size >= 3 && block[lf - 1] == '\r' && block[lf - 2] != '\r')
                sink.in_place(block + line, size, lines_ended + 1);
            else if (size >= 2 && block[lf - 1] != '\r')
                sink.copy(block + line, size - 1, lines_ended + 1);
            else
                return line;
            ++lines_ended;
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

// The maker code of an A record that is the first line, of at least four
// characters before its end, as the first piece shows it.
void note_maker(const char* block, std::size_t end, bool file_ended, ValidationState& state)
{
    const std::size_t size = cut_piece(block, end, file_ended);
    const std::size_t length = trim_line_end(block, std::min(size, find_zero(block, 0, size)));
    if (length > MAKER_CODE_LENGTH && block[0] == 'A') {
        std::memcpy(state.maker, block + 1, MAKER_CODE_LENGTH);
        state.maker[MAKER_CODE_LENGTH] = '\0';
    }
}

// The facts that the log's first read block shows, `end` bytes of it.
void read_first_block(const char* block, std::size_t end, bool file_ended, ValidationState& state)
{
    note_maker(block, end, file_ended, state);
    read_header_facts(block, end, state.facts);
}

struct Block {
    // Where the scanner reads: `storage`, or a log in memory up to the last
    // SLACK bytes, which go to `storage` so that copies read over them there.
    const char* bytes = storage;
    std::size_t end = 0;
    // Bytes of the file before bytes[0].
    std::uint64_t offset = 0;
    bool file_ended = false;
    // The slack past the read block is never filled, only read over by copies.
    char storage[READ_BLOCK_SIZE + SLACK] = {};
};

// The unread rest of a log in memory, moved at its end, is less than a piece
// and its last SLACK bytes.
static_assert(PIECE_LIMIT + SLACK <= READ_BLOCK_SIZE);

// Moves the unread bytes from `begin` to the front of the storage and fills
// the rest from the reader. Inlined where the block is a local, so that the
// fortified fread knows the size of the storage it fills and checks against it.
[[gnu::always_inline]] inline bool refill_block(
    const LogReader& reader, Block& block, std::size_t begin, ScanResult& result)
{
    const std::size_t kept = block.end - begin;
    std::memmove(block.storage, block.bytes + begin, kept);
    block.bytes = block.storage;
    block.offset += begin;
    block.end = kept;
    if (reader.file == nullptr && reader.read == nullptr) {
        const std::size_t taken = static_cast<std::size_t>(block.offset) + kept;
        // An empty log may have no bytes at all to point to.
        if (reader.size > taken) {
            std::memcpy(block.storage + kept, reader.bytes + taken, reader.size - taken);
            block.end += reader.size - taken;
        }
        block.file_ended = true;
        return true;
    }
    while (block.end < READ_BLOCK_SIZE) {
        int error = 0;
        std::size_t got = 0;
        if (reader.file != nullptr) {
            got = std::fread(block.storage + block.end, 1, READ_BLOCK_SIZE - block.end, reader.file);
            if (std::ferror(reader.file) != 0)
                error = errno != 0 ? errno : EIO;
        } else {
            got = reader.read(reader.source, block.storage + block.end, READ_BLOCK_SIZE - block.end, error);
        }
        block.end += got;
        // A read that failed once leaves a gap, even when later reads succeed;
        // and the unread rest of a failing file may hold signed lines.
        if (error != 0) {
            result = {ScanFailure::read_error, 0, block.offset + block.end, '\0', error};
            return false;
        }
        if (got == 0) {
            block.file_ended = true;
            break;
        }
    }
    return true;
}

// A log in memory is scanned where it stands, all but its last SLACK bytes.
// Its first block's facts are read here unless a scan of its first bytes did.
void start_block(const LogReader& reader, Block& block, const ScanProgress& progress, ValidationState& state)
{
    if (reader.file != nullptr || reader.read != nullptr || reader.size <= SLACK)
        return;
    block.bytes = reader.bytes;
    block.end = reader.size - SLACK;
    if (progress.started)
        return;
    // What a first read block of the log would show.
    const std::size_t first_block = std::min(reader.size, READ_BLOCK_SIZE);
    read_first_block(reader.bytes, first_block, first_block == reader.size, state);
}

// Takes the pieces from `begin` to `end`: all of them when the log ends
// there, else those that end before it. Returns false, with `result` set,
// at a failure; else `begin` is left where the pieces taken end.
template <MaskFunction masks_of, CountFunction count_of, class Sink>
[[gnu::always_inline]] inline bool take_pieces(const char* bytes, std::size_t end, std::uint64_t offset, bool log_ended,
    std::size_t& begin, std::uint64_t& lines_ended, Sink& sink, ValidationState& state, ScanResult& result)
{
    std::size_t zero_at = find_zero(bytes, begin, end);
    for (;;) {
        begin = take_plain_lines<masks_of, count_of>(bytes, begin, zero_at, lines_ended, sink);
        const std::size_t size = cut_piece(bytes + begin, end - begin, log_ended);
        if (size == 0)
            return true;
        const char* piece = bytes + begin;
        take_piece(piece, size, std::min(size, zero_at - begin), lines_ended + 1, sink, state, result);
        if (result.failure != ScanFailure::none) {
            result.line = lines_ended + 1;
            result.offset += offset + begin;
            // The lines before the failure are owed all the same: a writer shows them.
            sink.flush();
            return false;
        }
        lines_ended += piece[size - 1] == '\n' ? 1 : 0;
        begin += size;
        if (zero_at < begin)
            zero_at = find_zero(bytes, begin, end);
    }
}

// The whole log from where `progress` stands, from a reader.
struct WholeLog {
    const LogReader& reader;
};

// The first bytes of a log in memory, of which more are to come.
struct ArrivedBytes {
    const char* bytes;
    std::size_t size;
};

// Inlined into each way's own function, so that a way's vector instructions
// are inlined in turn.
template <MaskFunction masks_of, CountFunction count_of, class Sink>
[[gnu::always_inline]] inline ScanResult scan_pieces(
    const WholeLog& input, ScanProgress& progress, ValidationState& state, Sink& sink)
{
    const LogReader& reader = input.reader;
    ScanResult result;
    Block block;
    start_block(reader, block, progress, state);
    std::size_t begin = progress.taken;
    std::uint64_t lines_ended = progress.lines_ended;
    while (take_pieces<masks_of, count_of>(
        block.bytes, block.end, block.offset, block.file_ended, begin, lines_ended, sink, state, result)) {
        // The feed may point into the block, which is about to move.
        sink.flush();
        if (block.file_ended)
            return result;
        const bool first = block.offset == 0 && block.end == 0;
        if (!refill_block(reader, block, begin, result))
            return result;
        if (first)
            read_first_block(block.bytes, block.end, block.file_ended, state);
        begin = 0;
    }
    return result;
}

// Takes the pieces that the bytes so far hold, short of the last SLACK bytes,
// which copies may read over. The first call is given at least a read block.
template <MaskFunction masks_of, CountFunction count_of, class Sink>
[[gnu::always_inline]] inline ScanResult scan_pieces(
    const ArrivedBytes& input, ScanProgress& progress, ValidationState& state, Sink& sink)
{
    if (!progress.started) {
        read_first_block(input.bytes, READ_BLOCK_SIZE, false, state);
        progress.started = true;
    }
    ScanResult result;
    if (take_pieces<masks_of, count_of>(
            input.bytes, input.size - SLACK, 0, false, progress.taken, progress.lines_ended, sink, state, result))
        sink.flush();
    return result;
}

// Each way in a function of its own: inlined together, their read blocks would
// share one frame, every page of which the stack probes touch.
template <class Input, class Sink>
[[gnu::noinline]] ScanResult scan_plain(const Input& input, ScanProgress& progress, ValidationState& state, Sink& sink)
{
    return scan_pieces<plain_masks, count_bits>(input, progress, state, sink);
}

#if defined(__x86_64__)
template <class Input, class Sink>
[[gnu::noinline]] ScanResult scan_sse2(const Input& input, ScanProgress& progress, ValidationState& state, Sink& sink)
{
    return scan_pieces<sse2_masks, count_bits>(input, progress, state, sink);
}

template <class Input, class Sink>
[[gnu::noinline]] __attribute__((target("avx2,popcnt,bmi"))) ScanResult scan_avx2(
    const Input& input, ScanProgress& progress, ValidationState& state, Sink& sink)
{
    return scan_pieces<avx2_masks, count_bits_popcnt>(input, progress, state, sink);
}
#elif defined(__wasm_simd128__)
template <class Input, class Sink>
[[gnu::noinline]] ScanResult scan_simd128(
    const Input& input, ScanProgress& progress, ValidationState& state, Sink& sink)
{
    return scan_pieces<simd128_masks, count_bits_popcnt>(input, progress, state, sink);
}
#endif

template <class Input, class Sink>
ScanResult scan_with(ChunkSearch search, const Input& input, ScanProgress& progress, ValidationState& state, Sink& sink)
{
    switch (search) {
#if defined(__x86_64__)
    case ChunkSearch::sse2:
        return scan_sse2(input, progress, state, sink);
    case ChunkSearch::avx2:
        return scan_avx2(input, progress, state, sink);
#elif defined(__wasm_simd128__)
    case ChunkSearch::simd128:
        return scan_simd128(input, progress, state, sink);
#endif
    default:
        return scan_plain(input, progress, state, sink);
    }
}

template <class Sink>
ScanResult scan_with(ChunkSearch search, const LogReader& reader, ValidationState& state, Sink& sink)
{
    ScanProgress progress;
    return scan_with(search, WholeLog{reader}, progress, state, sink);
}

// Hashes what the scan takes; a digest that libcrypto refused fails the scan.
template <class Input>
ScanResult digest_with(ChunkSearch search, const Input& input, ScanProgress& progress, ValidationState& state,
    DigestThread* aside = nullptr)
{
    DigestFeed feed;
    feed.digest = state.digest_context.get();
    feed.aside = aside;
    ScanResult result = scan_with(search, input, progress, state, feed);
    if (aside != nullptr && !finish_digest_thread(*aside))
        feed.failed = true;
    if (result.failure == ScanFailure::none && feed.failed)
        result.failure = ScanFailure::digest_error;
    return result;
}

}

ScanResult scan_log(const LogReader& reader, ValidationState& state, ChunkSearch search)
{
    ScanProgress progress;
    return digest_with(search, WholeLog{reader}, progress, state);
}

ScanResult scan_log(const LogReader& reader, ValidationState& state)
{
    return scan_log(reader, state, best_chunk_search());
}

ScanResult scan_log(const LogReader& reader, ValidationState& state, Hashing hashing)
{
    DigestThread aside;
    if (hashing == Hashing::here || !start_digest_thread(aside, state.digest_context.get()))
        return scan_log(reader, state);
    ScanProgress progress;
    return digest_with(best_chunk_search(), WholeLog{reader}, progress, state, &aside);
}

void scan_arrived(
    const char* bytes, std::size_t size, ScanProgress& progress, ValidationState& state, ChunkSearch search)
{
    // The first block's facts are read from a whole block, as a scan from a
    // reader reads them; and a piece is never cut short by the end of what came.
    if (size < READ_BLOCK_SIZE + SLACK || progress.result.failure != ScanFailure::none)
        return;
    progress.result = digest_with(search, ArrivedBytes{bytes, size}, progress, state);
}

void scan_arrived(const char* bytes, std::size_t size, ScanProgress& progress, ValidationState& state)
{
    scan_arrived(bytes, size, progress, state, best_chunk_search());
}

ScanResult finish_arrived_scan(
    const char* bytes, std::size_t size, ScanProgress& progress, ValidationState& state, ChunkSearch search)
{
    if (progress.result.failure != ScanFailure::none)
        return progress.result;
    const LogReader reader = memory_reader(bytes, size);
    return digest_with(search, WholeLog{reader}, progress, state);
}

ScanResult finish_arrived_scan(const char* bytes, std::size_t size, ScanProgress& progress, ValidationState& state)
{
    return finish_arrived_scan(bytes, size, progress, state, best_chunk_search());
}

std::uint64_t find_first_appended_line(const LogReader& reader, const unsigned char (&signed_digest)[DIGEST_SIZE])
{
    AppendedSearchSpent spent;
    return find_first_appended_line(reader, signed_digest, spent);
}

std::uint64_t find_first_appended_line(
    const LogReader& reader, const unsigned char (&signed_digest)[DIGEST_SIZE], AppendedSearchSpent& spent)
{
    // Logs that share a bound already met are not read again.
    if (search_bound_met(spent))
        return 0;
    ValidationState state;
    if (!start_validation(state))
        return 0;
    const DigestContext scratch(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!scratch)
        return 0;
    PrefixSearch search{state.digest_context.get(), scratch.get(), signed_digest, spent};
    // The recorder may have signed no line at all.
    search.matched = search.prefix_matches();
    const ScanResult result = scan_with(best_chunk_search(), reader, state, search);
    return result.failure == ScanFailure::none && !search.failed ? search.first_appended_line : 0;
}

ScanResult write_signed_content(const LogReader& reader, std::FILE* out)
{
    ValidationState state;
    ContentWriter writer;
    writer.out = out;
    const ScanResult result = scan_with(best_chunk_search(), reader, state, writer);
    // The reads after a failed write set errno anew; the caller is owed the write's.
    if (writer.failed)
        errno = writer.error;
    return result;
}

ScanResult scan_log(std::FILE* file, ValidationState& state) { return scan_log(file_reader(file), state); }

ScanResult write_signed_content(std::FILE* file, std::FILE* out)
{
    return write_signed_content(file_reader(file), out);
}

}
