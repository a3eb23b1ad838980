// SPDX-License-Identifier: ISC

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vali {

// The most parts one multipart upload may have, of any name: past it the
// upload is refused before any part is checked.
constexpr std::size_t MAX_PARTS = 10000;

// A part named "file" of a multipart upload: where its file name (as it
// stands between the quotes, escapes and all) and its content lie in the body.
struct UploadPart {
    bool has_name = false;
    bool name_quoted = false;
    std::size_t name_begin = 0;
    std::size_t name_end = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
};

enum class MultipartOutcome { split, malformed, unclosed };

// The boundary of a multipart/form-data Content-Type (the type and the
// parameter names in any case, the value a token or a quoted string, other
// parameters anywhere); nullopt when it names none or one that is not 1 to
// 70 characters.
std::optional<std::string> multipart_boundary(std::string_view content_type);

// The delimiter of parts under `boundary`: a line end, two dashes and the boundary.
std::string delimiter_of(std::string_view boundary);

// Whether the first delimiter opens `body`, without its line end.
bool opens_with_delimiter(std::string_view body, std::string_view delimiter);

// Where the first delimiter from `from` on begins in `body`, or npos.
std::size_t find_delimiter(std::string_view body, std::string_view delimiter, std::size_t from);

// How many parts `body` can hold at most: the delimiter lines it holds.
std::size_t count_delimiters(std::string_view body, std::string_view boundary);

// Splits a whole multipart body into `parts`, those named `field` only, in
// their order; the preamble and the epilogue are ignored. `parts` gains no
// more than count_delimiters() entries.
MultipartOutcome split_multipart(
    std::string_view body, std::string_view boundary, std::vector<UploadPart>& parts, std::string_view field = "file");

// A part's file name as the client meant it: a quoted string's escapes
// undone.
std::string part_name(std::string_view body, const UploadPart& part);

}
