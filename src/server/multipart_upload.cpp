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
    if (!parameter.quoted) {
        const std::size_t end = std::min(rest.find(';'), rest.size());
        parameter.value = trimmed(rest.substr(0, end));
        rest.remove_prefix(end);
        return parameter.name.empty() ? Next::malformed : Next::parameter;
    }
    std::size_t i = 1;
    while (i < rest.size() && rest[i] != '"')
        i += rest[i] == '\\' ? std::size_t{2} : std::size_t{1};
    if (i >= rest.size())
        return Next::malformed;
    parameter.value = rest.substr(1, i - 1);
    rest.remove_prefix(i + 1);
    return parameter.name.empty() ? Next::malformed : Next::parameter;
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

enum class Disposition { file, other, malformed };

// Reads the Content-Disposition of a part's headers into `part`: whether it
// is the form field named `field`.
Disposition read_disposition(
    std::string_view headers, std::size_t headers_offset, std::string_view field, UploadPart& part)
{
    while (!headers.empty()) {
        const std::size_t end = std::min(headers.find(CRLF), headers.size());
        const std::string_view line = headers.substr(0, end);
        const std::size_t line_offset = headers_offset;
        headers_offset += std::min(end + CRLF.size(), headers.size());
        headers.remove_prefix(std::min(end + CRLF.size(), headers.size()));
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos
            || !equal_ignoring_case(trimmed(line.substr(0, colon)), "content-disposition"))
            continue;
        std::string_view rest = line.substr(colon + 1);
        skip_spaces(rest);
        const std::size_t type_end = std::min(rest.find(';'), rest.size());
        if (!equal_ignoring_case(trimmed(rest.substr(0, type_end)), "form-data"))
            return Disposition::other;
        rest.remove_prefix(type_end);
        bool is_file = false;
        Parameter parameter;
        Next next;
        while ((next = next_parameter(rest, parameter)) == Next::parameter) {
            if (equal_ignoring_case(parameter.name, "name")) {
                is_file = value_is(parameter, field);
            } else if (equal_ignoring_case(parameter.name, "filename")) {
                part.has_name = true;
                part.name_quoted = parameter.quoted;
                part.name_begin = line_offset + static_cast<std::size_t>(parameter.value.data() - line.data());
                part.name_end = part.name_begin + parameter.value.size();
            }
        }
        if (next == Next::malformed)
            return Disposition::malformed;
        return is_file ? Disposition::file : Disposition::other;
    }
    return Disposition::other;
}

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
        if (equal_ignoring_case(parameter.name, "boundary"))
            boundary = parameter.quoted ? unquoted(parameter.value) : std::string(parameter.value);
    }
    if (next == Next::malformed || !boundary || boundary->empty() || boundary->size() > MAX_BOUNDARY
        || boundary->find_first_of("\r\n") != std::string::npos)
        return std::nullopt;
    return boundary;
}

std::size_t count_delimiters(std::string_view body, std::string_view boundary)
{
    const std::string delimiter = delimiter_of(boundary);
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
    const auto find_next = [&](std::size_t from) { return find_delimiter(body, delimiter, from); };
    std::size_t at = 0;
    // The first delimiter may open the body, with no line end before it.
    if (opens_with_delimiter(body, delimiter)) {
        at = delimiter.size() - CRLF.size();
    } else {
        at = find_next(0);
        if (at == std::string_view::npos)
            return MultipartOutcome::malformed;
        at += delimiter.size();
    }
    while (true) {
        if (body.substr(at).starts_with(DASHES))
            return MultipartOutcome::split;
        // Spaces and tabs may pad the delimiter's line.
        while (at < body.size() && is_space(body[at]))
            ++at;
        if (!body.substr(at).starts_with(CRLF))
            return body.size() - at < CRLF.size() ? MultipartOutcome::unclosed : MultipartOutcome::malformed;
        // The next delimiter's line end may be this line's own: an empty
        // part, with no headers.
        const std::size_t next = find_next(at);
        if (next == std::string_view::npos)
            return MultipartOutcome::unclosed;
        const std::size_t part_begin = at + CRLF.size();
        if (next > part_begin) {
            const std::string_view text = body.substr(part_begin, next - part_begin);
            std::size_t content_begin = CRLF.size();
            std::size_t headers_size = 0;
            if (!text.starts_with(CRLF)) {
                const std::size_t blank = text.find("\r\n\r\n");
                if (blank == std::string_view::npos)
                    return MultipartOutcome::malformed;
                headers_size = blank + CRLF.size();
                content_begin = blank + 2 * CRLF.size();
            }
            UploadPart part;
            const Disposition disposition = read_disposition(text.substr(0, headers_size), part_begin, field, part);
            if (disposition == Disposition::malformed)
                return MultipartOutcome::malformed;
            if (disposition == Disposition::file) {
                part.begin = part_begin + content_begin;
                part.end = next;
                parts.push_back(part);
            }
        }
        at = next + delimiter.size();
    }
}

std::string part_name(std::string_view body, const UploadPart& part)
{
    const std::string_view text = body.substr(part.name_begin, part.name_end - part.name_begin);
    return part.name_quoted ? unquoted(text) : std::string(text);
}

}
