// SPDX-License-Identifier: ISC

#include "multipart_reader.h"

#include <algorithm>
#include <cstring>

namespace vali {

namespace {

constexpr std::string_view CRLF = "\r\n";
constexpr std::string_view DASHES = "--";
constexpr std::string_view BLANK_LINE = "\r\n\r\n";
constexpr std::size_t NPOS = std::string_view::npos;

bool is_space(char c) { return c == ' ' || c == '\t'; }

// What one step of the reading did: it went on, or it waits for more of the
// body.
enum class Step { went_on, waits };

// Where a thing `size` bytes long may still begin that has not all come in.
std::size_t unfinished_from(std::string_view body, std::size_t size)
{
    return body.size() - std::min(body.size(), size - 1);
}

// The next delimiter not yet passed, or NPOS while none is in: each found is
// counted once.
std::size_t next_delimiter(MultipartReader& reader, std::string_view body)
{
    if (reader.next != NPOS)
        return reader.next;
    const std::size_t found = find_delimiter(body, reader.delimiter, reader.searched);
    if (found == NPOS) {
        reader.searched = std::max(reader.searched, unfinished_from(body, reader.delimiter.size()));
        return NPOS;
    }
    reader.next = found;
    ++reader.delimiters;
    return found;
}

void pass_delimiter(MultipartReader& reader)
{
    reader.at = reader.next + reader.delimiter.size();
    reader.searched = reader.at;
    reader.next = NPOS;
}

Step end_with(MultipartReader& reader, MultipartOutcome outcome)
{
    reader.outcome = outcome;
    reader.stage = ReaderStage::done;
    return Step::went_on;
}

Step read_opening(MultipartReader& reader, std::string_view body, bool whole)
{
    const std::size_t dashed = reader.delimiter.size() - CRLF.size();
    if (body.size() < dashed && !whole)
        return Step::waits;
    // The first delimiter may open the body, with no line end before it.
    if (opens_with_delimiter(body, reader.delimiter)) {
        ++reader.delimiters;
        reader.at = dashed;
        reader.searched = dashed;
    } else {
        if (next_delimiter(reader, body) == NPOS)
            return whole ? end_with(reader, MultipartOutcome::malformed) : Step::waits;
        pass_delimiter(reader);
    }
    reader.stage = ReaderStage::delimiter_end;
    return Step::went_on;
}

Step read_delimiter_end(MultipartReader& reader, std::string_view body, bool whole)
{
    if (body.size() - reader.at < DASHES.size() && !whole)
        return Step::waits;
    reader.closing = body.substr(reader.at).starts_with(DASHES);
    if (reader.closing)
        reader.at += DASHES.size();
    reader.stage = ReaderStage::padding;
    return Step::went_on;
}

// Spaces and tabs may pad the delimiter's line, and nothing else: readers
// that take lines one by one see no closing delimiter in one that goes on.
Step read_padding(MultipartReader& reader, std::string_view body, bool whole)
{
    while (reader.at < body.size() && is_space(body[reader.at]))
        ++reader.at;
    const std::size_t left = body.size() - reader.at;
    if (left < CRLF.size() && !whole)
        return Step::waits;
    const bool line_ends = body.substr(reader.at).starts_with(CRLF);
    if (reader.closing)
        return end_with(reader, left == 0 || line_ends ? MultipartOutcome::split : MultipartOutcome::malformed);
    if (!line_ends)
        return end_with(reader, left < CRLF.size() ? MultipartOutcome::unclosed : MultipartOutcome::malformed);
    reader.part_begin = reader.at + CRLF.size();
    reader.headers_read = false;
    reader.headers_refused = false;
    reader.is_field = false;
    reader.blank_searched = reader.part_begin;
    reader.stage = ReaderStage::part;
    return Step::went_on;
}

// Reads the part's headers once they are in, no delimiter beginning before
// `limit`; `ended` when the part's end is at `limit`.
Step read_headers(MultipartReader& reader, std::string_view body, std::size_t limit, bool ended)
{
    const std::size_t begin = reader.part_begin;
    std::size_t content = 0;
    std::size_t headers_end = begin;
    if (body.size() - std::min(body.size(), begin) < CRLF.size() && !ended)
        return Step::waits;
    if (body.substr(begin).starts_with(CRLF)) {
        // No headers: the blank line's first half is the delimiter line's end.
        if (limit < begin + CRLF.size())
            return Step::waits;
        content = begin + CRLF.size();
    } else {
        const std::size_t blank = body.find(BLANK_LINE, reader.blank_searched);
        if (blank == NPOS || blank + BLANK_LINE.size() > limit) {
            if (ended)
                return end_with(reader, MultipartOutcome::malformed);
            reader.blank_searched = blank != NPOS ? blank : std::max(begin, unfinished_from(body, BLANK_LINE.size()));
            return Step::waits;
        }
        headers_end = blank + CRLF.size();
        content = blank + BLANK_LINE.size();
    }
    UploadPart part;
    const PartHeaders headers = read_part_headers(body.substr(begin, headers_end - begin), begin, reader.field, part);
    reader.headers_read = true;
    // A body that ends in this part is unclosed, however its headers read.
    if (headers == PartHeaders::malformed) {
        reader.headers_refused = true;
        return ended ? end_with(reader, MultipartOutcome::malformed) : Step::went_on;
    }
    reader.is_field = headers == PartHeaders::file;
    if (reader.is_field) {
        part.begin = content;
        reader.current = part;
        if (!reader.first_found) {
            reader.first_found = true;
            reader.first_begin = content;
        }
    }
    return Step::went_on;
}

void vouch_for_first(MultipartReader& reader, std::size_t certain_end)
{
    if (reader.is_field && reader.current.begin == reader.first_begin && certain_end > reader.first_begin)
        reader.first_certain = std::max(reader.first_certain, certain_end - reader.first_begin);
}

Step read_part(MultipartReader& reader, std::string_view body, bool whole)
{
    const std::size_t end = next_delimiter(reader, body);
    if (end == NPOS) {
        if (whole)
            return end_with(reader, MultipartOutcome::unclosed);
        if (!reader.headers_read && read_headers(reader, body, reader.searched, false) == Step::waits)
            return Step::waits;
        if (reader.stage == ReaderStage::part && reader.headers_read)
            vouch_for_first(reader, reader.searched);
        return Step::waits;
    }
    // The next delimiter's line end may be this line's own: an empty part,
    // with no headers.
    if (!reader.headers_read && end > reader.part_begin) {
        read_headers(reader, body, end, true);
        if (reader.stage == ReaderStage::done)
            return Step::went_on;
    }
    if (reader.headers_refused)
        return end_with(reader, MultipartOutcome::malformed);
    if (reader.headers_read && reader.is_field) {
        reader.current.end = end;
        vouch_for_first(reader, end);
        // A body with more parts than these is refused whatever they hold.
        if (reader.parts.size() <= MAX_PARTS) {
            // The part is added once there is room, on the next call.
            if (reader.parts.size() == reader.parts.capacity()) {
                reader.needs_room = true;
                return Step::waits;
            }
            reader.parts.push_back(reader.current);
        }
    }
    pass_delimiter(reader);
    reader.stage = ReaderStage::delimiter_end;
    return Step::went_on;
}

Step read_step(MultipartReader& reader, std::string_view body, bool whole)
{
    switch (reader.stage) {
    case ReaderStage::opening:
        return read_opening(reader, body, whole);
    case ReaderStage::delimiter_end:
        return read_delimiter_end(reader, body, whole);
    case ReaderStage::padding:
        return read_padding(reader, body, whole);
    case ReaderStage::part:
        return read_part(reader, body, whole);
    case ReaderStage::done:
        break;
    }
    return Step::waits;
}

// Readers that take a lone CR or LF for a line end see a delimiter where two
// dashes and the boundary follow one. A boundary begins with a dash, which
// a log hardly ever holds: each is looked at once, at the speed of memchr.
void find_strays(MultipartReader& reader, std::string_view body, bool whole)
{
    const std::string_view dashed = std::string_view(reader.delimiter).substr(CRLF.size());
    const std::size_t end = whole ? body.size() : unfinished_from(body, dashed.size());
    for (std::size_t at = reader.stray_searched; at < end && !reader.stray;) {
        const void* dash = std::memchr(body.data() + at, '-', end - at);
        if (dash == nullptr)
            break;
        const auto found = static_cast<std::size_t>(static_cast<const char*>(dash) - body.data());
        const char before = body[found - 1];
        const bool lone = before == '\r' || (before == '\n' && (found < 2 || body[found - 2] != '\r'));
        reader.stray = lone && body.compare(found, dashed.size(), dashed) == 0;
        at = found + 1;
    }
    reader.stray_searched = std::max(reader.stray_searched, end);
}

void read_body(MultipartReader& reader, std::string_view body, bool whole)
{
    reader.needs_room = false;
    while (reader.stage != ReaderStage::done && read_step(reader, body, whole) == Step::went_on) { }
    if (reader.needs_room)
        return;
    // Past the closing delimiter, or past what makes the body malformed,
    // delimiters are still counted.
    if (reader.stage == ReaderStage::done)
        while (next_delimiter(reader, body) != NPOS)
            pass_delimiter(reader);
    find_strays(reader, body, whole);
}

}

void start_multipart(MultipartReader& reader, std::string_view boundary, std::string_view field)
{
    reader = MultipartReader{};
    reader.delimiter = delimiter_of(boundary);
    reader.field = field;
}

void read_multipart(MultipartReader& reader, std::string_view body) { read_body(reader, body, false); }

MultipartOutcome finish_multipart(MultipartReader& reader, std::string_view body)
{
    read_body(reader, body, true);
    return reader.stray ? MultipartOutcome::malformed : reader.outcome;
}

std::size_t room_to_add(const MultipartReader& reader)
{
    constexpr std::size_t FIRST_ROOM = 16;
    const std::size_t capacity = reader.parts.capacity();
    return std::min(std::max(FIRST_ROOM, 2 * capacity), MAX_PARTS + 1) - capacity;
}

}
