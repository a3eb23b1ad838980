// SPDX-License-Identifier: ISC

#include "request_framing.h"

#include "header_text.h"

#include <algorithm>
#include <array>

namespace vali {

namespace {

constexpr std::string_view LENGTH = MHD_HTTP_HEADER_CONTENT_LENGTH;
constexpr std::string_view CODING = MHD_HTTP_HEADER_TRANSFER_ENCODING;
constexpr std::string_view HOST = MHD_HTTP_HEADER_HOST;
constexpr std::string_view TYPE = MHD_HTTP_HEADER_CONTENT_TYPE;

// Longer than `prefix` and beginning with it, in any case.
bool begins_with(std::string_view name, std::string_view prefix)
{
    return name.size() > prefix.size() && equal_ignoring_case(name.substr(0, prefix.size()), prefix);
}

bool all_digits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// More header lines than libmicrohttpd's 32 KiB for a connection holds with
// its record of each; a request with more is refused all the same.
constexpr std::size_t MAX_HEADERS = 1024;

struct HeaderList {
    std::array<HeaderField, MAX_HEADERS> fields;
    std::size_t count = 0;
    bool overflowed = false;
};

MHD_Result keep_header(
    void* cls, MHD_ValueKind /*kind*/, const char* key, std::size_t key_size, const char* value, std::size_t value_size)
{
    auto& list = *static_cast<HeaderList*>(cls);
    if (list.count == list.fields.size()) {
        list.overflowed = true;
        return MHD_NO;
    }
    list.fields[list.count++] = {std::string_view(key != nullptr ? key : "", key != nullptr ? key_size : 0),
        std::string_view(value != nullptr ? value : "", value != nullptr ? value_size : 0)};
    return MHD_YES;
}

}

FramingFault framing_fault(std::span<const HeaderField> headers, std::string_view version)
{
    // libmicrohttpd passes on HTTP/1.2 to HTTP/1.9 as if they were HTTP/1.1.
    const bool http_1_1 = version == MHD_HTTP_VERSION_1_1;
    if (!http_1_1 && version != MHD_HTTP_VERSION_1_0)
        return {MHD_HTTP_HTTP_VERSION_NOT_SUPPORTED, "the versions spoken are HTTP/1.0 and HTTP/1.1"};
    unsigned lengths = 0;
    unsigned codings = 0;
    unsigned hosts = 0;
    unsigned types = 0;
    bool chunked = true;
    for (const HeaderField& header : headers) {
        // libmicrohttpd keeps a space before the colon in the name, and
        // joins a folded line to the name: a proxy may have read either
        // as the header it resembles.
        if (!is_token(header.name))
            return {MHD_HTTP_BAD_REQUEST,
                "a header's name must be a token, with nothing between it and its colon, on one line"};
        if (begins_with(header.name, LENGTH) || begins_with(header.name, CODING))
            return {MHD_HTTP_BAD_REQUEST, "a header's name runs on past Content-Length or Transfer-Encoding"};
        // libmicrohttpd ends a header line at CR LF only, a proxy may end it
        // at the CR.
        if (header.value.find_first_of("\r\n") != std::string_view::npos)
            return {MHD_HTTP_BAD_REQUEST, "a header's value holds a CR or an LF"};
        if (equal_ignoring_case(header.name, LENGTH)) {
            if (!all_digits(header.value))
                return {MHD_HTTP_BAD_REQUEST, "a Content-Length must be digits only"};
            ++lengths;
        } else if (equal_ignoring_case(header.name, CODING)) {
            ++codings;
            chunked = chunked && equal_ignoring_case(header.value, "chunked");
        } else if (equal_ignoring_case(header.name, HOST)) {
            ++hosts;
        } else if (equal_ignoring_case(header.name, TYPE)) {
            ++types;
        }
    }
    if (lengths > 1 || (lengths == 1 && codings != 0))
        return {MHD_HTTP_BAD_REQUEST, "a request must have one Content-Length, or a Transfer-Encoding and none"};
    // HTTP/1.0 has no transfer codings: a proxy would read the chunks as the body.
    if (!http_1_1 && codings != 0)
        return {MHD_HTTP_BAD_REQUEST, "an HTTP/1.0 request may not have a Transfer-Encoding"};
    if (codings > 1 || !chunked)
        return {MHD_HTTP_NOT_IMPLEMENTED, "the only transfer coding taken is chunked"};
    if (http_1_1 && hosts != 1)
        return {MHD_HTTP_BAD_REQUEST, "an HTTP/1.1 request must have one Host header"};
    // The first is read here, a proxy may read the last, and its boundary.
    if (types > 1)
        return {MHD_HTTP_BAD_REQUEST, "a request may have one Content-Type header at most"};
    return {};
}

FramingFault request_framing_fault(MHD_Connection* connection, const char* version)
{
    HeaderList list;
    (void)MHD_get_connection_values_n(connection, MHD_HEADER_KIND, &keep_header, &list);
    if (list.overflowed)
        return {MHD_HTTP_REQUEST_HEADER_FIELDS_TOO_LARGE, "the request has too many header lines"};
    return framing_fault(
        std::span<const HeaderField>(list.fields.data(), list.count), version != nullptr ? version : "");
}

}
