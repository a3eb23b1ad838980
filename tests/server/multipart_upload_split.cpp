// SPDX-License-Identifier: ISC
// Reads multipart bodies from standard input, each as "TYPE_SIZE BODY_SIZE\n"
// then its Content-Type and its body, and writes for each a line of JSON:
// null when the server refuses it, else the parts named "file" as
// [file name in hex or null, content in hex], for a test that compares them
// with another reader's. The server's reader is given each body as it would
// arrive in small pieces.

#include "multipart_split_reference.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

std::string hex(std::string_view bytes)
{
    constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += DIGITS[byte >> 4];
        out += DIGITS[byte & 0xf];
    }
    return out;
}

std::string reading(const std::string& content_type, const std::string& body)
{
    const std::optional<std::string> boundary = vali::multipart_boundary(content_type);
    if (!boundary)
        return "null";
    constexpr std::size_t PIECE = 7;
    std::vector<std::size_t> cuts;
    for (std::size_t cut = PIECE; cut < body.size(); cut += PIECE)
        cuts.push_back(cut);
    vali::MultipartReader reader;
    if (vali::read_in_pieces(reader, body, *boundary, cuts) != vali::MultipartOutcome::split
        || reader.delimiters > vali::MAX_PARTS + 1)
        return "null";
    std::string out = "[";
    for (const vali::UploadPart& part : reader.parts) {
        if (out.size() > 1)
            out += ", ";
        out += part.has_name ? "[\"" + hex(vali::part_name(body, part)) + '"' : std::string("[null");
        out += ", \"" + hex(std::string_view(body).substr(part.begin, part.end - part.begin)) + "\"]";
    }
    return out + "]";
}

}

int main()
{
    std::size_t type_size = 0;
    std::size_t body_size = 0;
    while (std::cin >> type_size >> body_size) {
        if (std::cin.get() != '\n')
            return 2;
        std::string content_type(type_size, '\0');
        std::string body(body_size, '\0');
        if (!std::cin.read(content_type.data(), static_cast<std::streamsize>(type_size))
            || !std::cin.read(body.data(), static_cast<std::streamsize>(body_size)))
            return 2;
        std::cout << reading(content_type, body) << '\n';
    }
    return std::cin.eof() ? 0 : 2;
}
