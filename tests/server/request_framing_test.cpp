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
    // Rows that test another header take this one along, since HTTP/1.1 without a Host is refused
    // by itself and would hide what the row is about.
    const HeaderField host{"Host", "t"};
    const struct {
        const char* why;
        // The name with a long s is written as two literals, since the f of "fer" would otherwise
        // be read as one more hex digit of \xbf.
        std::vector<HeaderField> headers;
        // Decides whether a missing Host is a fault: the same lone Content-Length passes for
        // HTTP/1.0 and gives 400 for HTTP/1.1.
        bool http_1_1;
        // 0 means no fault. A transfer coding other than a single chunked gives 501; the other
        // refusals give 400, among them a Content-Length beside a chunked coding, where two
        // readers could disagree on where the body ends. Two Content-Length headers are refused
        // even when they agree.
        unsigned status;
    } cases[] = {
        {"a plain upload", {host, {"Content-Length", "41"}}, true, 0},
        {"names in any case", {{"HOST", "t"}, {"content-length", "41"}}, true, 0},
        {"a chunked upload", {host, {"Transfer-Encoding", "chunked"}}, true, 0},
        {"chunked in upper case", {host, {"transfer-encoding", "CHUNKED"}}, true, 0},
        {"leading zeros", {host, {"Content-Length", "0041"}}, true, 0},
        {"HTTP/1.0 without a Host", {{"Content-Length", "41"}}, false, 0},
        {"a space before the colon", {host, {"Content-Length ", "41"}}, true, 400},
        {"a tab before the colon", {host, {"Transfer-Encoding\t", "chunked"}}, true, 400},
        {"a space inside the name", {host, {"Content Length", "41"}}, true, 400},
        {"a folded first header", {{" Host", "t"}}, true, 400},
        {"a folded value joined to the name", {host, {"Content-Length41", ""}}, true, 400},
        {"a folded coding joined to the name", {host, {"transfer-encodingchunked", ""}}, true, 400},
        {"a long s that folds to s",
            {host,
                {"Tran\xc5\xbf"
                 "fer-Encoding",
                    "chunked"}},
            true, 400},
        {"a lone CR in a value", {host, {"X-A", "b\rContent-Length: 41"}}, true, 400},
        {"a lone CR ending the Host", {{"Host", "t\r"}}, true, 400},
        {"a CR in a name", {host, {"X\rContent-Length", "41"}}, true, 400},
        {"a list of lengths", {host, {"Content-Length", "41, 41"}}, true, 400},
        {"a sign", {host, {"Content-Length", "+41"}}, true, 400},
        {"an empty length", {host, {"Content-Length", ""}}, true, 400},
        {"a length in hex", {host, {"Content-Length", "0x29"}}, true, 400},
        {"two lengths", {host, {"Content-Length", "41"}, {"Content-Length", "41"}}, true, 400},
        {"a length and a coding", {host, {"Content-Length", "41"}, {"Transfer-Encoding", "chunked"}}, true, 400},
        {"a coding other than chunked", {host, {"Transfer-Encoding", "gzip"}}, true, 501},
        {"chunked twice", {host, {"Transfer-Encoding", "chunked"}, {"Transfer-Encoding", "chunked"}}, true, 501},
        {"HTTP/1.1 without a Host", {{"Content-Length", "41"}}, true, 400},
        {"two Hosts", {host, {"Host", "u"}}, true, 400},
        {"one Content-Type", {host, {"Content-Type", "multipart/form-data; boundary=b"}}, true, 0},
        {"two Content-Types",
            {host, {"Content-Type", "multipart/form-data; boundary=b"},
                {"content-type", "multipart/form-data; boundary=c"}},
            true, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const FramingFault fault = framing_fault(c.headers, c.http_1_1);
        EXPECT_EQ(fault.status, c.status);
        // The message must be there exactly when there is a fault, so neither a refusal without a
        // text nor a text without a refusal passes.
        EXPECT_EQ(fault.message.empty(), c.status == 0);
    }
}

}
