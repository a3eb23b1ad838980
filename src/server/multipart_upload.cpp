// SPDX-License-Identifier: ISC

#include "multipart_upload.h"

#include "header_text.h"

#include <algorithm>
#include <cstring>

namespace vali {

namespace {

constexpr std::string_view CRLF = "\r\n";
constexpr std::string_view DASHES = "--";
constexpr std::size_t MAX_BOUNDARY = 70;

bool is_space(char c) { return c == ' ' || c == '\t'; }

void skip_spaces(std::string_view& text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
}

// A "; name=value" of a header, the value a token or a quoted string (its
// text between the quotes, escapes not undone).
struct Parameter {
    std::string_view name;
    std::string_view value;
    bool quoted = false;
};

enum class Next { parameter, end, malformed };

// Only a quote or a backslash may be escaped in a quoted value, and not a
// backslash right before the closing quote: readers undo other escapes
// differently, and one reader takes that backslash and the quote for an
// escaped quote.
std::size_t quoted_end(std::string_view rest)
{
    for (std::size_t i = 1; i < rest.size(); ++i) {
        if (rest[i] == '\\') {
            if (i + 1 >= rest.size() || (rest[i + 1] != '"' && rest[i + 1] != '\\'))
                return std::string_view::npos;
            ++i;
        } else if (rest[i] == '"') {
            return rest[i - 1] == '\\' ? std::string_view::npos : i;
        }
    }
    return std::string_view::npos;
}

Next next_parameter(std::string_view& rest, Parameter& parameter)
{
    skip_spaces(rest);
    if (rest.empty())
        return Next::end;
    if (rest.front() != ';')
        return Next::malformed;
    rest.remove_prefix(1);
    skip_spaces(rest);
    // A ';' that ends the header.
    if (rest.empty())
        return Next::end;
    const std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos)
        return Next::malformed;
    parameter.name = trimmed(rest.substr(0, equals));
    rest.remove_prefix(equals + 1);
    skip_spaces(rest);
    parameter.quoted = !rest.empty() && rest.front() == '"';
    if (!is_token(parameter.name))
        return Next::malformed;
    if (!parameter.quoted) {
        const std::size_t end = std::min(rest.find(';'), rest.size());
        parameter.value = trimmed(rest.substr(0, end));
        rest.remove_prefix(end);
        // Readers split an unquoted value at different marks, or strip <>.
        return is_token(parameter.value) ? Next::parameter : Next::malformed;
    }
    const std::size_t close = quoted_end(rest);
    if (close == std::string_view::npos)
        return Next::malformed;
    parameter.value = rest.substr(1, close - 1);
    rest.remove_prefix(close + 1);
    return Next::parameter;
}

std::string unquoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

bool value_is(const Parameter& parameter, std::string_view wanted)
{
    if (!parameter.quoted || parameter.value.find('\\') == std::string_view::npos)
        return parameter.value == wanted;
    return unquoted(parameter.value) == wanted;
}

// A parameter in the extended notation (name*, name*0) is joined and decoded
// by some readers and taken as another name by others.
bool is_extended(const Parameter& parameter) { return parameter.name.find('*') != std::string_view::npos; }

// Reads the value of a part's Content-Disposition, which begins at
// `value_offset` in the body, into `part`.
PartHeaders read_disposition(std::string_view value, std::size_t value_offset, std::string_view field, UploadPart& part)
{
    std::string_view rest = value;
    skip_spaces(rest);
    const std::size_t type_end = std::min(rest.find(';'), rest.size());
    const bool form_data = equal_ignoring_case(trimmed(rest.substr(0, type_end)), "form-data");
    rest.remove_prefix(type_end);
    bool is_field = false;
    bool named = false;
    Parameter parameter;
    Next next;
    while ((next = next_parameter(rest, parameter)) == Next::parameter) {
        if (is_extended(parameter))
            return PartHeaders::malformed;
        if (equal_ignoring_case(parameter.name, "name")) {
            // Readers differ on which of two names counts.
            if (named)
                return PartHeaders::malformed;
            named = true;
            is_field = value_is(parameter, field);
        } else if (equal_ignoring_case(parameter.name, "filename")) {
            if (part.has_name)
                return PartHeaders::malformed;
            part.has_name = true;
            part.name_quoted = parameter.quoted;
            part.name_begin = value_offset + static_cast<std::size_t>(parameter.value.data() - value.data());
            part.name_end = part.name_begin + parameter.value.size();
        }
    }
    if (next == Next::malformed)
        return PartHeaders::malformed;
    return form_data && is_field ? PartHeaders::file : PartHeaders::other;
}

// A part of these types is read as a message of its own by some readers,
// as plain bytes by others.
bool is_nested_type(std::string_view value)
{
    const std::string_view type = trimmed(value.substr(0, std::min(value.find(';'), value.size())));
    const auto starts = [&](std::string_view prefix) {
        return type.size() >= prefix.size() && equal_ignoring_case(type.substr(0, prefix.size()), prefix);
    };
    return starts("multipart/") || starts("message/");
}

// Some readers decode the other codings, others keep the bytes as sent.
bool is_plain_coding(std::string_view value)
{
    const std::string_view coding = trimmed(value);
    return equal_ignoring_case(coding, "7bit") || equal_ignoring_case(coding, "8bit")
        || equal_ignoring_case(coding, "binary");
}

}

PartHeaders read_part_headers(
    std::string_view headers, std::size_t headers_offset, std::string_view field, UploadPart& part)
{
    bool disposition_seen = false;
    bool type_seen = false;
    bool coding_seen = false;
    PartHeaders found = PartHeaders::other;
    while (!headers.empty()) {
        const std::size_t end = headers.find(CRLF);
        if (end == std::string_view::npos)
            return PartHeaders::malformed;
        const std::string_view line = headers.substr(0, end);
        const std::size_t line_offset = headers_offset;
        headers.remove_prefix(end + CRLF.size());
        headers_offset += end + CRLF.size();
        // Other readers end a line at a lone CR or LF, and join a line that
        // begins with a space to the one before.
        if (line.find_first_of("\r\n") != std::string_view::npos || line.empty() || is_space(line.front()))
            return PartHeaders::malformed;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || !is_token(line.substr(0, colon)))
            return PartHeaders::malformed;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = line.substr(colon + 1);
        // Of a header given twice, readers differ on which counts.
        bool* seen = nullptr;
        if (equal_ignoring_case(name, "content-disposition"))
            seen = &disposition_seen;
        else if (equal_ignoring_case(name, "content-type"))
            seen = &type_seen;
        else if (equal_ignoring_case(name, "content-transfer-encoding"))
            seen = &coding_seen;
        else
            continue;
        if (*seen)
            return PartHeaders::malformed;
        *seen = true;
        if (seen == &disposition_seen) {
            found = read_disposition(value, line_offset + colon + 1, field, part);
            if (found == PartHeaders::malformed)
                return found;
        } else if (seen == &type_seen ? is_nested_type(value) : !is_plain_coding(value)) {
            return PartHeaders::malformed;
        }
    }
    return found;
}

std::string delimiter_of(std::string_view boundary)
{
    return std::string(CRLF) + std::string(DASHES) + std::string(boundary);
}

bool opens_with_delimiter(std::string_view body, std::string_view delimiter)
{
    return body.starts_with(delimiter.substr(CRLF.size()));
}

std::size_t find_delimiter(std::string_view body, std::string_view delimiter, std::size_t from)
{
    // A log has a CR in every line and hardly ever a dash: the delimiter's
    // dashes are looked for, at the speed of memchr. A boundary holds no line
    // end, so a partial match never hides the start of the next one, and the
    // search stays linear whatever the body holds.
    const std::size_t dashes = CRLF.size();
    for (std::size_t at = from + dashes; at < body.size();) {
        const void* dash = std::memchr(body.data() + at, '-', body.size() - at);
        if (dash == nullptr)
            break;
        const auto found = static_cast<std::size_t>(static_cast<const char*>(dash) - body.data());
        if (body.compare(found - dashes, delimiter.size(), delimiter) == 0)
            return found - dashes;
        at = found + 1;
    }
    return std::string_view::npos;
}

std::optional<std::string> multipart_boundary(std::string_view content_type)
{
    std::string_view rest = content_type.substr(std::min(content_type.find(';'), content_type.size()));
    std::optional<std::string> boundary;
    Parameter parameter;
    Next next;
    while ((next = next_parameter(rest, parameter)) == Next::parameter) {
        if (is_extended(parameter))
            return std::nullopt;
        if (!equal_ignoring_case(parameter.name, "boundary"))
            continue;
        if (boundary)
            return std::nullopt;
        boundary = parameter.quoted ? unquoted(parameter.value) : std::string(parameter.value);
    }
    // Some readers drop a boundary's trailing spaces, which it may not have.
    if (next == Next::malformed || !boundary || boundary->empty() || boundary->size() > MAX_BOUNDARY
        || boundary->find_first_of("\r\n") != std::string::npos || is_space(boundary->back()))
        return std::nullopt;
    return boundary;
}

std::string part_name(std::string_view body, const UploadPart& part)
{
    const std::string_view text = body.substr(part.name_begin, part.name_end - part.name_begin);
    return part.name_quoted ? unquoted(text) : std::string(text);
}

}
