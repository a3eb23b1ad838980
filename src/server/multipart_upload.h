// SPDX-License-Identifier: ISC

#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

// What a whole multipart body comes to.
enum class MultipartOutcome { split, malformed, unclosed };

// What a part's headers make of it: the form field looked for, another
// part, or headers that readers could read in different ways.
enum class PartHeaders { file, other, malformed };

// The boundary of a multipart/form-data Content-Type (the type and the
// parameter names in any case, the value a token or a quoted string, other
// parameters anywhere); nullopt when it names none, more than one, one that
// is not 1 to 70 characters or ends in a space, or when a parameter is not
// a token or a quoted string whose only escapes are of quotes.
std::optional<std::string> multipart_boundary(std::string_view content_type);

// The delimiter of parts under `boundary`: a line end, two dashes and the boundary.
std::string delimiter_of(std::string_view boundary);

// Whether the first delimiter opens `body`, without its line end.
bool opens_with_delimiter(std::string_view body, std::string_view delimiter);

// Where the first delimiter from `from` on begins in `body`, or npos.
std::size_t find_delimiter(std::string_view body, std::string_view delimiter, std::size_t from);

// Reads a part's header lines, each with its CR LF and the blank line after
// them left out, into `part`: whether it is the form field named `field`.
// Headers begin at `headers_offset` in the body. A line without a colon, a
// lone CR or LF, a folded line, a repeated Content-Disposition, Content-Type
// or Content-Transfer-Encoding, a repeated name or filename, a parameter in
// the extended notation, a nested message or multipart type and a coding
// other than 7bit, 8bit and binary make them malformed.
PartHeaders read_part_headers(
    std::string_view headers, std::size_t headers_offset, std::string_view field, UploadPart& part);

// A part's file name as the client meant it: a quoted string's escapes
// undone.
std::string part_name(std::string_view body, const UploadPart& part);

}
