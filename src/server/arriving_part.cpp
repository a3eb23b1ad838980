// SPDX-License-Identifier: ISC

#include "arriving_part.h"

#include "multipart_upload.h"

#include <algorithm>

namespace vali {

namespace {

constexpr std::string_view HEADERS_END = "\r\n\r\n";
constexpr std::string_view LINE_END = "\r\n";
constexpr std::size_t LINE_END_SIZE = LINE_END.size();

// Where to look for something `size` bytes long, not before `lower`: it may
// have begun in the last bytes searched, where it had not all arrived.
std::size_t search_from(std::size_t lower, std::size_t searched, std::size_t size)
{
    return std::max(lower, searched - std::min(searched, size - 1));
}

bool find_opening(ArrivingPart& part, std::string_view body)
{
    // Too short to tell whether the first delimiter opens it.
    if (body.size() < part.delimiter.size() - LINE_END_SIZE)
        return false;
    std::size_t first = 0;
    if (!opens_with_delimiter(body, part.delimiter)) {
        first = find_delimiter(body, part.delimiter, search_from(0, part.searched, part.delimiter.size()));
        if (first == std::string_view::npos) {
            part.searched = body.size();
            return false;
        }
    }
    part.opened = true;
    part.opening = first
        + (first == 0 && opens_with_delimiter(body, part.delimiter) ? part.delimiter.size() - LINE_END_SIZE
                                                                    : part.delimiter.size());
    part.searched = part.opening;
    return true;
}

// The delimiter's line may be padded with spaces and tabs, and nothing else:
// a closing delimiter, or one that goes on, opens no part.
bool find_line_end(ArrivingPart& part, std::string_view body)
{
    const std::size_t end = body.find(LINE_END, search_from(part.opening, part.searched, LINE_END_SIZE));
    // The line end's CR may be the last byte in so far.
    const std::size_t padded = end != std::string_view::npos ? end
        : body.ends_with('\r')                               ? body.size() - 1
                                                             : body.size();
    if (body.substr(part.opening, padded - part.opening).find_first_not_of(" \t") != std::string_view::npos)
        part.refused = true;
    if (end == std::string_view::npos || part.refused) {
        part.searched = body.size();
        return false;
    }
    part.lined = true;
    part.headers = end + LINE_END_SIZE;
    part.searched = end;
    return true;
}

bool find_content(ArrivingPart& part, std::string_view body)
{
    // A part without headers has its blank line right after the delimiter's,
    // whose line end is the first half of it.
    const std::size_t blank
        = body.find(HEADERS_END, search_from(part.headers - LINE_END_SIZE, part.searched, HEADERS_END.size()));
    if (blank == std::string_view::npos) {
        part.searched = body.size();
        return false;
    }
    const std::size_t headers_end = blank + LINE_END_SIZE;
    UploadPart headers;
    if (read_part_headers(body.substr(part.headers, headers_end - part.headers), part.headers, {}, headers)
        == PartHeaders::malformed) {
        part.refused = true;
        return false;
    }
    part.found = true;
    part.begin = blank + HEADERS_END.size();
    part.searched = part.begin;
    return true;
}

void find_end(ArrivingPart& part, std::string_view body)
{
    const std::size_t next
        = find_delimiter(body, part.delimiter, search_from(part.begin, part.searched, part.delimiter.size()));
    if (next == std::string_view::npos) {
        part.searched = body.size();
        return;
    }
    part.ended = true;
    part.end = next;
}

}

void start_arriving_part(ArrivingPart& part, std::string_view boundary)
{
    part = ArrivingPart{};
    part.delimiter = delimiter_of(boundary);
}

std::size_t arrived_content(ArrivingPart& part, std::string_view body)
{
    if (part.refused || (!part.opened && !find_opening(part, body)) || (!part.lined && !find_line_end(part, body))
        || (!part.found && !find_content(part, body)))
        return 0;
    if (!part.ended)
        find_end(part, body);
    const std::size_t certain = part.ended ? part.end : body.size() - std::min(body.size(), part.delimiter.size() - 1);
    part.vouched = std::max(part.vouched, certain > part.begin ? certain - part.begin : 0);
    return part.vouched;
}

}
