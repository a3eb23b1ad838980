// SPDX-License-Identifier: ISC

#include "arriving_part.h"

#include "multipart_upload.h"

#include <algorithm>

namespace vali {

namespace {

constexpr std::string_view HEADERS_END = "\r\n\r\n";
constexpr std::size_t LINE_END_SIZE = 2;

}

void start_arriving_part(ArrivingPart& part, std::string_view boundary)
{
    part = ArrivingPart{};
    part.delimiter = "\r\n--" + std::string(boundary);
}

std::size_t arrived_content(ArrivingPart& part, std::string_view body)
{
    if (!part.found) {
        // The first delimiter may open the body, without its line end.
        const std::string_view opening = std::string_view(part.delimiter).substr(LINE_END_SIZE);
        const std::size_t first = body.starts_with(opening) ? 0 : find_delimiter(body, part.delimiter, 0);
        if (first == std::string_view::npos)
            return 0;
        // A part without headers has its blank line right after the delimiter's.
        const std::size_t blank = body.find(HEADERS_END, first);
        if (blank == std::string_view::npos)
            return 0;
        part.found = true;
        part.begin = blank + HEADERS_END.size();
        part.searched = part.begin;
    }
    if (!part.ended && body.size() > part.searched) {
        // A delimiter may have begun in the last bytes searched.
        const std::size_t from = std::max(part.begin, part.searched - std::min(part.searched, part.delimiter.size()));
        const std::size_t next = find_delimiter(body, part.delimiter, from);
        if (next != std::string_view::npos) {
            part.ended = true;
            part.end = next;
        } else {
            part.searched = body.size();
        }
    }
    const std::size_t certain = part.ended ? part.end : body.size() - std::min(body.size(), part.delimiter.size() - 1);
    part.vouched = std::max(part.vouched, certain > part.begin ? certain - part.begin : 0);
    return part.vouched;
}

}
