// SPDX-License-Identifier: ISC

#include "request_framing.h"

#include <gtest/gtest.h>

#include <vector>

namespace vali {

// Headers as libmicrohttpd 0.9.75 hands them over: a space before the colon
// stays in the name, a folded line is joined to the name, a lone CR stays in
// the value.
TEST(RequestFraming, RefusesHeadersAProxyCouldReadAnotherWay)
{
    // One well-formed Host shared by the rows, so that an HTTP/1.1 row that adds a bad header to
    // it is refused for that header and not for a missing Host. Rows about the Host itself leave
    // it out or spell their own.
    const HeaderField host{"Host", "t"};
    const struct {
        const char* why;
        // A list and not a map, since a repeated name is itself a case: two Content-Length fields
        // with the same value 41 must still be refused. Names keep their exact bytes, so
        // "Content-Length " with its space differs from "Content-Length".
        std::vector<HeaderField> headers;
        // Compared as a whole: "HTTP/1.10" and "HTTP/1.1 " both begin with HTTP/1.1 and must still
        // give 505, as must an empty version.
        const char* version;
        // 0 when the request may go on, otherwise the HTTP status it is refused with.
        unsigned status;
    } cases[] = {
        {"a plain upload", {host, {"Content-Length", "41"}}, "HTTP/1.1", 0},
        {"names in any case", {{"HOST", "t"}, {"content-length", "41"}}, "HTTP/1.1", 0},
        {"a chunked upload", {host, {"Transfer-Encoding", "chunked"}}, "HTTP/1.1", 0},
        {"chunked in upper case", {host, {"transfer-encoding", "CHUNKED"}}, "HTTP/1.1", 0},
        {"leading zeros", {host, {"Content-Length", "0041"}}, "HTTP/1.1", 0},
        {"HTTP/1.0 without a Host", {{"Content-Length", "41"}}, "HTTP/1.0", 0},
        {"HTTP/1.0 with a Host", {host, {"Content-Length", "41"}}, "HTTP/1.0", 0},
        // libmicrohttpd passes these on; the version is the first rule.
        {"HTTP/1.2", {host, {"Content-Length", "41"}}, "HTTP/1.2", 505},
        {"HTTP/1.9 without a Host", {{"Content-Length", "41"}}, "HTTP/1.9", 505},
        {"HTTP/1.2 with two Hosts", {host, {"Host", "u"}}, "HTTP/1.2", 505},
        {"HTTP/1.2 framed two ways", {host, {"Content-Length", "41"}, {"Transfer-Encoding", "chunked"}}, "HTTP/1.2",
            505},
        {"HTTP/2.0", {host}, "HTTP/2.0", 505},
        {"HTTP/0.9", {host}, "HTTP/0.9", 505},
        {"HTTP/1.10", {host}, "HTTP/1.10", 505},
        {"HTTP/1.1 with more after it", {host}, "HTTP/1.1 ", 505},
        {"a version in lower case", {host}, "http/1.1", 505},
        {"no version", {host}, "", 505},
        // HTTP/1.0 knows no chunks: a proxy would take them for the body.
        {"HTTP/1.0 chunked", {{"Transfer-Encoding", "chunked"}}, "HTTP/1.0", 400},
        {"HTTP/1.0 with another coding", {{"Transfer-Encoding", "gzip"}}, "HTTP/1.0", 400},
        {"a space before the colon", {host, {"Content-Length ", "41"}}, "HTTP/1.1", 400},
        {"a tab before the colon", {host, {"Transfer-Encoding\t", "chunked"}}, "HTTP/1.1", 400},
        {"a space inside the name", {host, {"Content Length", "41"}}, "HTTP/1.1", 400},
        {"a folded first header", {{" Host", "t"}}, "HTTP/1.1", 400},
        {"a folded value joined to the name", {host, {"Content-Length41", ""}}, "HTTP/1.1", 400},
        {"a folded coding joined to the name", {host, {"transfer-encodingchunked", ""}}, "HTTP/1.1", 400},
        {"a long s that folds to s",
            {host,
                {"Tran\xc5\xbf"
                 "fer-Encoding",
                    "chunked"}},
            "HTTP/1.1", 400},
        {"a lone CR in a value", {host, {"X-A", "b\rContent-Length: 41"}}, "HTTP/1.1", 400},
        {"a lone CR ending the Host", {{"Host", "t\r"}}, "HTTP/1.1", 400},
        {"a CR in a name", {host, {"X\rContent-Length", "41"}}, "HTTP/1.1", 400},
        {"a list of lengths", {host, {"Content-Length", "41, 41"}}, "HTTP/1.1", 400},
        {"a sign", {host, {"Content-Length", "+41"}}, "HTTP/1.1", 400},
        {"an empty length", {host, {"Content-Length", ""}}, "HTTP/1.1", 400},
        {"a length in hex", {host, {"Content-Length", "0x29"}}, "HTTP/1.1", 400},
        {"two lengths", {host, {"Content-Length", "41"}, {"Content-Length", "41"}}, "HTTP/1.1", 400},
        {"a length and a coding", {host, {"Content-Length", "41"}, {"Transfer-Encoding", "chunked"}}, "HTTP/1.1", 400},
        {"a coding other than chunked", {host, {"Transfer-Encoding", "gzip"}}, "HTTP/1.1", 501},
        {"chunked twice", {host, {"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "chunked"}}, "HTTP/1.1", 501},
        {"HTTP/1.1 without a Host", {{"Content-Length", "41"}}, "HTTP/1.1", 400},
        {"two Hosts", {host, {"Host", "u"}}, "HTTP/1.1", 400},
        {"one Content-Type", {host, {"Content-Type", "multipart/form-data; boundary=b"}}, "HTTP/1.1", 0},
        {"two Content-Types",
            {host, {"Content-Type", "multipart/form-data; boundary=b"},
                {"content-type", "multipart/form-data; boundary=c"}},
            "HTTP/1.1", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Headers and version are judged together, for the same headers can come out differently:
        // without a Host, a length of 41 passes under HTTP/1.0 and gives 400 under HTTP/1.1, and a
        // gzip coding gives 400 under the first but 501 under the second.
        const FramingFault fault = framing_fault(c.headers, c.version);
        // The exact status also pins the order of the rules where a request breaks two: two Hosts
        // give 400 under HTTP/1.1, but 505 under HTTP/1.2, because the version is judged first.
        EXPECT_EQ(fault.status, c.status);
        // Checks both directions at once: a refusal must carry a message and an accepted request
        // must carry none. With 505 the right side is false, so an empty message fails. The
        // wording itself is not compared.
        EXPECT_EQ(fault.message.empty(), c.status == 0);
    }
}

}
