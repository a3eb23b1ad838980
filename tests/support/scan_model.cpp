// SPDX-License-Identifier: ISC

#include "scan_model.h"

#include "log_scan.h"
#include "log_scan_search.h"
#include "test_signer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(address, size) ((void)(address), (void)(size))
#endif

namespace vali {

namespace {

// The scanner's rules written the plain way: one fgets per piece.
struct ModelResult {
    ScanFailure failure = ScanFailure::none;
    // Counted from 1; 0 while nothing has failed.
    std::size_t line = 0;
    // Set only for a character that is no hex digit.
    char character = '\0';
    // The signed lines, each ended by CR LF whatever its end in the log; its SHA-1 is what the
    // scanner's digest must equal.
    std::string stream;
    Bytes signature;
    std::string maker;
};

// Takes upper-case digits only: 'A' gives 10, 'a' gives -1.
int model_nibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Walks the log piece by piece and sorts each by its first character: G records add to the
// signature, signed lines to the stream. It stops at the first failure, keeping what was gathered
// so far.
ModelResult model_scan(const std::string& bytes)
{
    ModelResult result;
    std::size_t at = 0;
    std::size_t line_number = 1;
    bool first = true;
    while (at < bytes.size()) {
        // What fgets with a 1024-byte buffer stores, and what strlen then sees.
        const std::size_t lf = bytes.find('\n', at);
        // fgets keeps one of the 1024 bytes for the terminator. A line of 1500 bytes with its LF
        // thus makes pieces of 1023 and 477, and the second is judged by its own first character
        // as if it were a line.
        const std::size_t size = std::min(lf == std::string::npos ? bytes.size() - at : lf - at + 1, std::size_t{1023});
        const std::string piece = bytes.substr(at, size);
        at += size;
        // What follows a NUL within the piece is not seen: "AB\0CD\n" counts as "AB". `at` has
        // moved past it all the same.
        std::size_t n = std::strlen(piece.c_str());
        while (n > 0 && (piece[n - 1] == '\r' || piece[n - 1] == '\n'))
            --n;
        const std::size_t this_line = line_number;
        // Looks at the true last byte, not at n, so an LF behind a NUL still counts, and the
        // pieces of a long line share one number.
        if (piece.back() == '\n')
            ++line_number;
        // "APEL0A7..." gives "PEL". Only the first piece can name the maker; when that one is
        // blank, the code stays empty.
        if (first && n >= 4 && piece[0] == 'A')
            result.maker = piece.substr(1, 3);
        first = false;
        if (n == 0)
            continue;
        const std::string line(piece, 0, n);
        if (line[0] == 'G') {
            std::size_t p = 1;
            // Two digits a byte, until 128 bytes are there or fewer than two characters are left.
            while (result.signature.size() < 128 && p + 1 < n) {
                const int high = model_nibble(line[p]);
                const int low = model_nibble(line[p + 1]);
                if (high < 0 || low < 0) {
                    result.failure = ScanFailure::not_hex_digit;
                    result.line = this_line;
                    // The first bad digit of the pair is named: "G0a" fails with 'a', "Gxa" with
                    // 'x'.
                    result.character = high < 0 ? line[p] : line[p + 1];
                    return result;
                }
                result.signature.push_back(static_cast<unsigned char>(high * 16 + low));
                p += 2;
            }
            // Something is left over. After 128 bytes any character is one too many, hex digit or
            // not; before that it is a single digit without its partner, as the B in "G0AB". A
            // bare "G" leaves nothing and passes.
            if (p != n) {
                result.failure
                    = result.signature.size() == 128 ? ScanFailure::too_many_bytes : ScanFailure::odd_digit_count;
                result.line = this_line;
                return result;
            }
        } else if (line[0] != 'L' || line.compare(0, 4, "LPEL") == 0) {
            // Of the L records only those that begin with "LPEL" are signed; others are left out
            // without a failure.
            result.stream += line + "\r\n";
        }
    }
    return result;
}

const char* failure_name(ScanFailure failure)
{
    switch (failure) {
    case ScanFailure::none:
        return "none";
    case ScanFailure::read_error:
        return "read error";
    case ScanFailure::not_hex_digit:
        return "not a hex digit";
    case ScanFailure::odd_digit_count:
        return "odd digit count";
    case ScanFailure::too_many_bytes:
        return "too many bytes";
    case ScanFailure::digest_error:
        return "digest error";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

}

std::string compare_with_model(const std::string& bytes, const LogReader& file)
{
    return compare_with_model(bytes, file, best_chunk_search());
}

// Tries each way in a fixed order, so the list begins with the plain one whenever that is
// available.
std::vector<ChunkSearch> available_chunk_searches()
{
    std::vector<ChunkSearch> searches;
    for (const ChunkSearch search : {ChunkSearch::plain, ChunkSearch::sse2, ChunkSearch::avx2, ChunkSearch::simd128})
        if (chunk_search_available(search))
            searches.push_back(search);
    return searches;
}

// The list is made once, on the first call. With three ways available, case 4 takes index 1. The
// list must not be empty, or the remainder would divide by zero.
ChunkSearch chunk_search_in_turn(std::size_t n)
{
    static const std::vector<ChunkSearch> searches = available_chunk_searches();
    return searches[n % searches.size()];
}

const char* chunk_search_name(ChunkSearch search)
{
    switch (search) {
    case ChunkSearch::plain:
        return "plain";
    case ChunkSearch::sse2:
        return "SSE2";
    case ChunkSearch::avx2:
        return "AVX2";
    case ChunkSearch::simd128:
        return "WebAssembly SIMD";
    }
    return "?";
}

namespace {

// How the scanner's result, with `state` after it, differs from the model's.
std::string compare_scan(const ModelResult& expected, const ScanResult& got, ValidationState& state)
{
    // The kind of failure comes first, since the later checks make sense only when both sides
    // agree on it.
    if (got.failure != expected.failure)
        return std::string("the scanner's failure is ") + failure_name(got.failure) + ", the model's "
            + failure_name(expected.failure);
    if (state.maker != expected.maker)
        return "the maker codes differ: '" + std::string(state.maker) + "' and '" + expected.maker + "'";
    // After a failure both stopped part of the way, so the place and the character are compared,
    // but not the digest and the signature.
    if (expected.failure != ScanFailure::none) {
        if (got.line != expected.line)
            return "the failure is on line " + std::to_string(got.line) + ", the model's on "
                + std::to_string(expected.line);
        if (got.character != expected.character)
            return "the failing characters differ";
        return "";
    }
    Bytes digest(DIGEST_SIZE);
    unsigned int length = 0;
    // This finishes the digest in `state`, so a state can be compared only once and takes no more
    // content afterwards.
    if (EVP_DigestFinal_ex(state.digest_context.get(), digest.data(), &length) != 1)
        return "the digest could not be finished";
    if (digest != sha1(expected.stream))
        return "the digests differ";
    if (Bytes(state.signature, state.signature + state.signature_length) != expected.signature)
        return "the signatures differ";
    return "";
}

// The texts are compared up to their terminators; what lies behind those in the fields makes no
// difference.
std::string compare_facts(const HeaderFacts& got, const HeaderFacts& expected)
{
    const bool same = std::strcmp(got.recorder, expected.recorder) == 0 && std::strcmp(got.date, expected.date) == 0
        && std::strcmp(got.pilot, expected.pilot) == 0 && std::strcmp(got.competition_id, expected.competition_id) == 0
        && std::strcmp(got.glider_id, expected.glider_id) == 0
        && std::strcmp(got.glider_type, expected.glider_type) == 0 && got.accident == expected.accident;
    return same ? "" : "the header facts differ";
}

}

// `file` must read the same bytes as `bytes`, as the model takes one and the scanner the other.
// The state is a fresh one, since scanning changes it.
std::string compare_with_model(const std::string& bytes, const LogReader& file, ChunkSearch search)
{
    const ModelResult expected = model_scan(bytes);
    ValidationState state;
    if (!start_validation(state))
        return "the digest could not be started";
    const ScanResult got = scan_log(file, state, search);
    return compare_scan(expected, got, state);
}

std::string compare_hashed_aside_with_model(const std::string& bytes, const LogReader& file)
{
    const ModelResult expected = model_scan(bytes);
    ValidationState state;
    if (!start_validation(state))
        return "the digest could not be started";
    const ScanResult got = scan_log(file, state, Hashing::aside);
    return compare_scan(expected, got, state);
}

// More than a piece and the slack that copies read over.
constexpr std::size_t NOT_ARRIVED_SEEN = 4096;

std::string compare_arrived_with_model(
    const std::string& bytes, const std::vector<std::size_t>& arrivals, ChunkSearch search)
{
    const ModelResult expected = model_scan(bytes);
    ValidationState whole;
    if (!start_validation(whole))
        return "the digest could not be started";
    // The model knows neither byte offsets nor header facts, so the scan of the whole log supplies
    // those two.
    const ScanResult whole_scan = scan_log(memory_reader(bytes.data(), bytes.size()), whole, search);

    // Exactly the log's size, so that AddressSanitizer sees a read past its end.
    const std::size_t size = bytes.size();
    const std::unique_ptr<char[]> buffer(new char[size]);
    char* const log = buffer.get();
    std::memcpy(log, bytes.data(), size);
    ValidationState state;
    if (!start_validation(state))
        return "the digest could not be started";
    ScanProgress progress;
    // Each arrival must be at most the log's size, or the subtraction below would wrap around.
    for (const std::size_t arrived : arrivals) {
        // The bytes just past what has arrived hold what no log holds there,
        // and AddressSanitizer stops a read of any that have not arrived.
        const std::size_t changed = std::min(size - arrived, NOT_ARRIVED_SEEN);
        // A scanner that read too far would take these for line ends and so give another result.
        // Of 10000 bytes with 1000 arrived, the 4096 from 1000 on are changed; with 7000 arrived,
        // the last 3000.
        std::memset(log + arrived, '\n', changed);
        ASAN_POISON_MEMORY_REGION(log + arrived, size - arrived);
        scan_arrived(log, arrived, progress, state, search);
        // The poison is lifted before the true bytes are put back, as the copy writes to the same
        // place.
        ASAN_UNPOISON_MEMORY_REGION(log + arrived, size - arrived);
        std::memcpy(log + arrived, bytes.data() + arrived, changed);
    }
    const ScanResult got = finish_arrived_scan(log, size, progress, state, search);
    // Without a failure the offset is not compared.
    if (got.failure != ScanFailure::none && got.offset != whole_scan.offset)
        return "the failure is at byte " + std::to_string(got.offset) + ", in the whole log at "
            + std::to_string(whole_scan.offset);
    // The facts are compared first, and a difference there is reported before any from the model.
    const std::string facts = compare_facts(state.facts, whole.facts);
    return facts.empty() ? compare_scan(expected, got, state) : facts;
}

}
