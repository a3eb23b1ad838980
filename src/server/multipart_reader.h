// SPDX-License-Identifier: ISC

#pragma once

#include "multipart_upload.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vali {

// Where a multipart body's reading stands.
enum class ReaderStage { opening, delimiter_end, padding, part, done };

// A multipart body read as it arrives, each byte looked at about once
// however the body is cut: its delimiters, the parts named `field`, and what
// makes it malformed, as it comes. The body stays in one buffer, where every
// call is given all of it so far.
struct MultipartReader {
    // A line end, two dashes and the boundary.
    std::string delimiter;
    std::string field;
    ReaderStage stage = ReaderStage::opening;
    // What the body comes to once its end is known; split until it is not.
    MultipartOutcome outcome = MultipartOutcome::split;
    // Where the reading of the body's structure stands, and whether the
    // delimiter just passed is the closing one.
    std::size_t at = 0;
    bool closing = false;
    // The part being read: where it begins, whether its headers are in and
    // whether they make the body malformed once the part ends, whether it is
    // a part named `field`, and where the blank line after
    // its headers is looked for next.
    std::size_t part_begin = 0;
    bool headers_read = false;
    bool headers_refused = false;
    bool is_field = false;
    std::size_t blank_searched = 0;
    UploadPart current;
    // The next delimiter not yet passed, once found, and where the search
    // for it goes on; how many delimiter lines the body holds so far.
    std::size_t next = std::string_view::npos;
    std::size_t searched = 0;
    std::size_t delimiters = 0;
    // Where the search for a boundary after a lone CR or LF goes on, and
    // whether one was found.
    std::size_t stray_searched = 1;
    bool stray = false;
    // The parts named `field`, in their order, each added once it ends.
    // The reader never makes room for one: it stops with needs_room set,
    // to go on once the caller has made room.
    std::vector<UploadPart> parts;
    bool needs_room = false;
    // The content of the first part named `field`, once its headers are
    // in: where it begins and how many of its bytes are in for certain.
    bool first_found = false;
    std::size_t first_begin = 0;
    std::size_t first_certain = 0;
};

// Readies `reader` for a body under `boundary`, for the parts named `field`.
void start_multipart(MultipartReader& reader, std::string_view boundary, std::string_view field = "file");

// Reads what `body`, all of it so far, adds to what was read.
void read_multipart(MultipartReader& reader, std::string_view body);

// Reads the rest of `body`, now whole: what it comes to, reader.parts
// holding its parts named `field`, unless reader.needs_room is set. More
// than MAX_PARTS + 1 delimiter lines (reader.delimiters) make a body too
// large whatever it comes to.
MultipartOutcome finish_multipart(MultipartReader& reader, std::string_view body);

// How many more parts to make room for when reader.needs_room is set.
std::size_t room_to_add(const MultipartReader& reader);

}
