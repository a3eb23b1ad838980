// SPDX-License-Identifier: ISC
// A plain reading of a whole multipart body, after it has all arrived, which
// the server's reader must match however the body is cut.

#pragma once

#include "multipart_reader.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace vali {

// Whether two dashes and the boundary follow a lone CR or LF in `body`:
// readers that take either for a line end see a delimiter there.
bool has_stray_delimiter(std::string_view body, std::string_view delimiter);

// How many parts `body` can hold at most: the delimiter lines it holds.
std::size_t count_delimiters(std::string_view body, std::string_view boundary);

// Splits a whole multipart body into `parts`, those named `field` only, in
// their order; the preamble and the epilogue are ignored.
MultipartOutcome split_multipart(
    std::string_view body, std::string_view boundary, std::vector<UploadPart>& parts, std::string_view field = "file");

// Feeds `body` to `reader`, started for `boundary` and `field`, as it would
// arrive cut at each of `cuts` (ascending), and finishes it.
MultipartOutcome read_in_pieces(MultipartReader& reader, std::string_view body, std::string_view boundary,
    const std::vector<std::size_t>& cuts, std::string_view field = "file");

}
