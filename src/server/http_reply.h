// SPDX-License-Identifier: ISC

#pragma once

#include <microhttpd.h>

#include <string>
#include <string_view>

namespace vali {

// What every answer's headers depend on.
struct ReplyPolicy {
    // Access-Control-Allow-Origin; empty for none.
    std::string_view allow_origin;
    // Ask the client to close the connection: the server is stopping.
    bool closing = false;
    // Errors in the shape of the answers of POST /api/vali/json, with this
    // request id.
    bool api_shape = false;
    std::string_view reference;
};

// 'wasm-unsafe-eval' lets the page's worker compile vali-pelmora.wasm, and
// runs no text as code. The one Trusted Types policy names the worker's
// script, and that name alone.
constexpr char CONTENT_SECURITY_POLICY[]
    = "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; connect-src 'self'; img-src 'self'; "
      "base-uri 'none'; form-action 'none'; frame-ancestors 'none'; "
      "require-trusted-types-for 'script'; trusted-types vali-pelmora-worker";

// A header one answer adds to the ones every answer carries.
struct HeaderLine {
    const char* name = nullptr;
    const char* value = nullptr;
};

// Queues `body`, which the response takes over, with `status`, its content
// type and the headers every answer carries.
MHD_Result send_reply(MHD_Connection* connection, const ReplyPolicy& policy, unsigned status, const char* content_type,
    std::string body, HeaderLine extra = {});

// Queues `size` bytes at `data`, not copied: libmicrohttpd calls `release` with
// `cls` once it is done with them, or before this returns if it cannot take
// them.
MHD_Result send_owned_reply(MHD_Connection* connection, const ReplyPolicy& policy, unsigned status,
    const char* content_type, const char* data, std::size_t size, MHD_ContentReaderFreeCallback release, void* cls);

// How long a browser may keep an answer: a file whose name changes with its
// content for good; the page, which names them, only after asking again, so
// that a new build's names are found; every other answer not at all.
constexpr char CACHE_FOR_GOOD[] = "public, max-age=31536000, immutable";
constexpr char CACHE_REVALIDATED[] = "no-cache";
constexpr char CACHE_NEVER[] = "no-store";

// Queues one of the program's files, which outlive every answer, with the
// Cache-Control `cache_control`.
MHD_Result send_static_reply(MHD_Connection* connection, const ReplyPolicy& policy, const char* content_type,
    const unsigned char* bytes, std::size_t size, const char* cache_control);

// Queues {"error": message} with `status`.
MHD_Result send_error(MHD_Connection* connection, const ReplyPolicy& policy, unsigned status, std::string_view message,
    HeaderLine extra = {});

// {"error": message} with a line end.
std::string error_body(std::string_view message);

// Queues the answer to a CORS preflight request (204), which lets the
// allowed origin send `methods`.
MHD_Result send_preflight(MHD_Connection* connection, const ReplyPolicy& policy, const char* methods);

}
