// SPDX-License-Identifier: ISC

#pragma once

#include <microhttpd.h>

#include <span>
#include <string_view>

namespace vali {

// One header of a request as libmicrohttpd hands it over: its name up to the
// colon, its value without the spaces around it.
struct HeaderField {
    std::string_view name;
    std::string_view value;
};

// Why a request's headers could be read another way by a proxy in front:
// the status to answer it with (0 when nothing is wrong) and the words.
struct FramingFault {
    unsigned status = 0;
    std::string_view message;
};

// The fault of a request with these headers on the request line's
// `version`, the first found: a version other than HTTP/1.0 and HTTP/1.1
// (505), a name that is not a token (a space before the colon, a folded
// line joined to the name, a byte that is not ASCII), a name that only
// begins with Content-Length or Transfer-Encoding, a CR or LF in a value, a
// Content-Length that is not all digits, more than one Content-Length or
// both framings, a Transfer-Encoding on HTTP/1.0 (400), codings other than
// one chunked (501), on HTTP/1.1 no Host or more than one, and more than one
// Content-Type (400).
FramingFault framing_fault(std::span<const HeaderField> headers, std::string_view version);

// The same of the headers libmicrohttpd has read for this connection's
// request; `version` is its request line's.
FramingFault request_framing_fault(MHD_Connection* connection, const char* version);

}
