// SPDX-License-Identifier: ISC

#pragma once

#include "log_reader.h"
#include "validation_state.h"

#include <cstdint>
#include <cstdio>

namespace vali {

enum class ScanFailure {
    none,
    read_error,
    // G record rules: a character that is not an upper-case hex digit, an odd
    // number of digits, more bytes than the signature holds.
    not_hex_digit,
    odd_digit_count,
    too_many_bytes,
    // libcrypto refused to hash.
    digest_error,
};

struct ScanResult {
    ScanFailure failure = ScanFailure::none;
    // The line, counted from 1 by line feeds, where the failure was found.
    std::uint64_t line = 0;
    // The byte offset of the failing character or G record; for a read error,
    // how many bytes were read before it.
    std::uint64_t offset = 0;
    // The character that is not a hex digit.
    char character = '\0';
    // errno of a read error.
    int error_number = 0;
};

// Where the scan of a log that arrives piece by piece in one buffer stands
// between the pieces.
struct ScanProgress {
    // The first byte not taken yet, and the lines ended before it.
    std::size_t taken = 0;
    std::uint64_t lines_ended = 0;
    // Whether the facts of the log's first block were read.
    bool started = false;
    // The failure that ended the scan early.
    ScanResult result;
};

// Reads the log to its end in one pass: hashes the signed lines into
// state.digest_context and decodes the G records into state.signature.
// Stops at the first bad G record or read error.
ScanResult scan_log(const LogReader& reader, ValidationState& state);
ScanResult scan_log(std::FILE* file, ValidationState& state);

// Where the signed lines are hashed: on the scanning thread, or on a thread of
// their own while the scan reads on, which is faster for a large log when
// another CPU is free, at the cost of a copy of the signed bytes.
enum class Hashing { here, aside };

ScanResult scan_log(const LogReader& reader, ValidationState& state, Hashing hashing);

// Takes what the first `size` bytes of a log at `bytes`, more of which are to
// come behind them, allow, from where `progress` stands: scan_log in parts,
// while each part is fresh in the cache. Each call is given all the bytes so
// far, where they stood at the last call.
void scan_arrived(const char* bytes, std::size_t size, ScanProgress& progress, ValidationState& state);

// Takes the rest of the log, all `size` bytes of it now at `bytes`, and gives
// what scan_log would have.
ScanResult finish_arrived_scan(const char* bytes, std::size_t size, ScanProgress& progress, ValidationState& state);

// Comparing the digest of the signed lines so far with the signed one costs
// far more than hashing a recorder's line: the search for lines added after
// signing compares at no more than the first APPENDED_SEARCH_FREE_CHECKS
// signed lines' ends and one more for every APPENDED_SEARCH_BYTES_PER_CHECK
// signed bytes, so that it costs a few first passes at most, however short
// the lines. A recorder's lines are longer: only a log made to be slow meets
// the bound.
constexpr std::uint64_t APPENDED_SEARCH_FREE_CHECKS = 4096;
constexpr std::uint64_t APPENDED_SEARCH_BYTES_PER_CHECK = 32;

// What the search for appended lines has spent: the signed bytes it hashed
// and the line ends it compared at. One search starts from nothing; the
// searches of several logs that share one record share the bound, as if
// their signed lines were those of one log.
struct AppendedSearchSpent {
    std::uint64_t hashed = 0;
    std::uint64_t checks = 0;
};

// Reads a log, whose first pass ended with a signature over `signed_digest`
// that is not the digest of its signed content, once more: the number of the
// first signed line after the signed lines whose digest that is, or 0 when no
// run of the first signed lines has it or the search stopped at its bound
// before finding one.
std::uint64_t find_first_appended_line(const LogReader& reader, const unsigned char (&signed_digest)[DIGEST_SIZE]);
std::uint64_t find_first_appended_line(
    const LogReader& reader, const unsigned char (&signed_digest)[DIGEST_SIZE], AppendedSearchSpent& spent);

// Writes the signed content of the log to `out`: the bytes scan_log hashes,
// in the order it hashes them. Stops where scan_log would; a failed write
// shows in std::ferror(out), and leaves its errno.
ScanResult write_signed_content(const LogReader& reader, std::FILE* out);
ScanResult write_signed_content(std::FILE* file, std::FILE* out);

}
