// SPDX-License-Identifier: ISC

#include "multipart_split_reference.h"

#include <cstring>
#include <string>

namespace vali {

namespace {

// The sizes of these two also serve as offsets below, where a delimiter is taken as CRLF, two
// dashes and the boundary.
constexpr std::string_view CRLF = "\r\n";
constexpr std::string_view DASHES = "--";

bool is_space(char c) { return c == ' ' || c == '\t'; }

}

bool has_stray_delimiter(std::string_view body, std::string_view delimiter)
{
    // Each CR and each LF is looked at once, at the speed of memchr: a body
    // of dashes under a boundary of dashes costs no more than a log.
    const std::string_view dashed = delimiter.substr(CRLF.size());
    const auto lone_end_before_dashes = [&](char end) {
        for (std::size_t at = 0; at < body.size();) {
            const void* found = std::memchr(body.data() + at, end, body.size() - at);
            if (found == nullptr)
                return false;
            const auto p = static_cast<std::size_t>(static_cast<const char*>(found) - body.data());
            // A CR is paired by the LF after it, an LF by the CR before it. The checks on p keep
            // both looks inside the body.
            const bool paired = end == '\r' ? p + 1 < body.size() && body[p + 1] == '\n' : p > 0 && body[p - 1] == '\r';
            // p + 1 is at most the body's size, which compare accepts; a tail shorter than the
            // dashed boundary just compares unequal. In "a\n--b" under boundary "b", the LF at 1
            // is lone and "--b" follows, so the answer is true.
            if (!paired && body.compare(p + 1, dashed.size(), dashed) == 0)
                return true;
            at = p + 1;
        }
        return false;
    };
    return lone_end_before_dashes('\r') || lone_end_before_dashes('\n');
}

std::size_t count_delimiters(std::string_view body, std::string_view boundary)
{
    const std::string delimiter = delimiter_of(boundary);
    // A delimiter that opens the body has no CRLF before it, so the search below, which looks for
    // the full delimiter, cannot count it.
    std::size_t count = opens_with_delimiter(body, delimiter) ? 1 : 0;
    for (std::size_t at = find_delimiter(body, delimiter, 0); at != std::string_view::npos;
         at = find_delimiter(body, delimiter, at + delimiter.size()))
        ++count;
    return count;
}

MultipartOutcome split_multipart(
    std::string_view body, std::string_view boundary, std::vector<UploadPart>& parts, std::string_view field)
{
    const std::string delimiter = delimiter_of(boundary);
    // This comes before any splitting, so a stray delimiter anywhere, even in the preamble or
    // epilogue, refuses the whole body.
    if (has_stray_delimiter(body, delimiter))
        return MultipartOutcome::malformed;
    const auto find_next = [&](std::size_t from) { return find_delimiter(body, delimiter, from); };
    std::size_t at = 0;
    // The first delimiter may open the body, with no line end before it.
    if (opens_with_delimiter(body, delimiter)) {
        // Only the dashes and boundary were present: for "b0und" the delimiter has 9 bytes, and
        // reading goes on at 7.
        at = delimiter.size() - CRLF.size();
    } else {
        at = find_next(0);
        if (at == std::string_view::npos)
            return MultipartOutcome::malformed;
        at += delimiter.size();
    }
    // Each turn starts with `at` just past a boundary, and every path either returns or moves `at`
    // past a later one, so the loop ends.
    while (true) {
        const bool closing = body.substr(at).starts_with(DASHES);
        if (closing)
            at += DASHES.size();
        // Spaces and tabs may pad the delimiter's line.
        while (at < body.size() && is_space(body[at]))
            ++at;
        // Readers that take lines one by one see no closing delimiter in
        // one that goes on.
        if (closing)
            return at == body.size() || body.substr(at).starts_with(CRLF) ? MultipartOutcome::split
                                                                          : MultipartOutcome::malformed;
        // With fewer than two bytes left, a CRLF could not fit, and the body counts as unclosed;
        // otherwise other text after the padding makes it malformed.
        if (!body.substr(at).starts_with(CRLF))
            return body.size() - at < CRLF.size() ? MultipartOutcome::unclosed : MultipartOutcome::malformed;
        // The next delimiter's line end may be this line's own: an empty
        // part, with no headers.
        const std::size_t next = find_next(at);
        if (next == std::string_view::npos)
            return MultipartOutcome::unclosed;
        const std::size_t part_begin = at + CRLF.size();
        // If `next` equals `at` or part_begin, there is neither header nor content, and nothing is
        // added.
        if (next > part_begin) {
            const std::string_view text = body.substr(part_begin, next - part_begin);
            std::size_t content_begin = CRLF.size();
            std::size_t headers_size = 0;
            // A part that opens with a blank line has no headers, and its content starts right
            // after that CRLF.
            if (!text.starts_with(CRLF)) {
                // The search stays within this part, so a blank line in a later part cannot end
                // these headers.
                const std::size_t blank = text.find("\r\n\r\n");
                if (blank == std::string_view::npos)
                    return MultipartOutcome::malformed;
                // The last header line keeps its CRLF. For "X-A: 1\r\n\r\nhi", blank is 6, the
                // headers take 8 bytes and the content starts at 10.
                headers_size = blank + CRLF.size();
                content_begin = blank + 2 * CRLF.size();
            }
            UploadPart part;
            const PartHeaders headers = read_part_headers(text.substr(0, headers_size), part_begin, field, part);
            if (headers == PartHeaders::malformed)
                return MultipartOutcome::malformed;
            if (headers == PartHeaders::file) {
                part.begin = part_begin + content_begin;
                // `next` points at the CRLF before the dashes, so that line end is not part of the
                // content.
                part.end = next;
                parts.push_back(part);
            }
        }
        at = next + delimiter.size();
    }
}

MultipartOutcome read_in_pieces(MultipartReader& reader, std::string_view body, std::string_view boundary,
    const std::vector<std::size_t>& cuts, std::string_view field)
{
    start_multipart(reader, boundary, field);
    // Returns whether the reader stopped for lack of room, in which case the caller must repeat
    // the same call.
    const auto make_room = [&] {
        if (!reader.needs_room)
            return false;
        reader.parts.reserve(reader.parts.capacity() + room_to_add(reader));
        return true;
    };
    for (const std::size_t cut : cuts) {
        // Each call gets the whole body so far, not just the new piece.
        do
            read_multipart(reader, body.substr(0, cut));
        while (make_room());
    }
    MultipartOutcome outcome;
    // An outcome reached while room was lacking is overwritten; only the last call's is returned.
    do
        outcome = finish_multipart(reader, body);
    while (make_room());
    return outcome;
}

}
