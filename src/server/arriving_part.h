// SPDX-License-Identifier: ISC

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vali {

// The first part of a multipart body, followed as the body arrives, so that
// its content can be scanned while it is fresh in the cache. What it finds
// is a guess that the split of the whole body confirms or not.
struct ArrivingPart {
    // A line end, two dashes and the boundary.
    std::string delimiter;
    // Where the first delimiter's boundary ends, once it is in.
    bool opened = false;
    std::size_t opening = 0;
    // Where the first part's header lines begin, once the delimiter's line
    // is in.
    bool lined = false;
    std::size_t headers = 0;
    // The delimiter's line or the first part's headers are malformed, as
    // read_part_headers tells: nothing is vouched for.
    bool refused = false;
    // Where the content of the first part begins, once its headers are in.
    bool found = false;
    std::size_t begin = 0;
    // Where the delimiter after the content begins, once it is in.
    bool ended = false;
    std::size_t end = 0;
    // What is looked for next does not begin before this, but for its
    // length: a byte is searched about once, however the body is cut.
    std::size_t searched = 0;
    // The most content arrived_content has vouched for.
    std::size_t vouched = 0;
};

// Readies `part` for a body with this boundary.
void start_arriving_part(ArrivingPart& part, std::string_view boundary);

// How many bytes of the first part's content, from part.begin on, the body
// so far holds for certain: none of them can be part of a delimiter.
std::size_t arrived_content(ArrivingPart& part, std::string_view body);

}
