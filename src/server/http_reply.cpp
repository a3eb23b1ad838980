// SPDX-License-Identifier: ISC

#include "http_reply.h"

#include "api_answer.h"

#include "verdict_text.h"

#include <memory>
#include <string>
#include <utility>

namespace vali {

namespace {

using Response = std::unique_ptr<MHD_Response, decltype(&MHD_destroy_response)>;

// The pointer handed back is the std::string itself, not its characters, so send_reply has to
// register the string object as the callback's argument. Deleting it frees the object and its text
// together.
void free_owned_text(void* cls) { delete static_cast<std::string*>(cls); }

// The && chain stops at the first header that cannot be added. False makes queue give up, so an
// answer lacking one of its security headers is dropped, not sent.
bool add_headers(MHD_Response* response, const ReplyPolicy& policy, const char* content_type, HeaderLine extra,
    const char* cache_control)
{
    bool ok = MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, content_type) == MHD_YES
        && MHD_add_response_header(response, "Content-Security-Policy", CONTENT_SECURITY_POLICY) == MHD_YES
        && MHD_add_response_header(response, "X-Content-Type-Options", "nosniff") == MHD_YES
        && MHD_add_response_header(response, "Referrer-Policy", "no-referrer") == MHD_YES
        && MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, cache_control) == MHD_YES;
    // A default HeaderLine has a null name and adds nothing. Whoever sets a name must set a value
    // too, since it is passed on unchecked.
    if (ok && extra.name != nullptr)
        ok = MHD_add_response_header(response, extra.name, extra.value) == MHD_YES;
    // A string_view need not end in a zero byte, so the origin is copied into a string for the C
    // call. Vary tells caches that the answer depends on the request's Origin.
    if (ok && !policy.allow_origin.empty()) {
        const std::string origin(policy.allow_origin);
        ok = MHD_add_response_header(response, "Access-Control-Allow-Origin", origin.c_str()) == MHD_YES
            && MHD_add_response_header(response, "Vary", "Origin") == MHD_YES;
    }
    // libmicrohttpd also acts on this header itself: it closes the connection after the answer.
    if (ok && policy.closing)
        ok = MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close") == MHD_YES;
    return ok;
}

// Takes the response by value, so this reference to it is dropped on every return. Queuing makes
// libmicrohttpd hold a reference of its own, which keeps the response alive until it is sent. If
// nothing was queued, dropping this one destroys the response and runs its free callback, if it
// has one.
MHD_Result queue(MHD_Connection* connection, const ReplyPolicy& policy, unsigned status, const char* content_type,
    HeaderLine extra, Response response, const char* cache_control = CACHE_NEVER)
{
    if (!response || !add_headers(response.get(), policy, content_type, extra, cache_control))
        return MHD_NO;
    return MHD_queue_response(connection, status, response.get());
}

}

MHD_Result send_reply(MHD_Connection* connection, const ReplyPolicy& policy, unsigned status, const char* content_type,
    std::string body, HeaderLine extra)
{
    // The string is moved to its final place before its data is pointed to: a short string keeps
    // its characters inside the object, so moving it later would leave the response a stale
    // pointer.
    auto owned = std::make_unique<std::string>(std::move(body));
    // The text is only read.
    Response response(MHD_create_response_from_buffer_with_free_callback_cls(
                          owned->size(), owned->data(), &free_owned_text, owned.get()),
        &MHD_destroy_response);
    // Ownership passes only once the response exists. Without one the callback never runs and
    // `owned` still frees the text; with one, keeping it here as well would free the text twice.
    if (response)
        (void)owned.release();
    return queue(connection, policy, status, content_type, extra, std::move(response));
}

MHD_Result send_owned_reply(MHD_Connection* connection, const ReplyPolicy& policy, unsigned status,
    const char* content_type, const char* data, std::size_t size, MHD_ContentReaderFreeCallback release, void* cls)
{
    // The buffer is only read.
    Response response(
        MHD_create_response_from_buffer_with_free_callback_cls(size, const_cast<char*>(data), release, cls),
        &MHD_destroy_response);
    // With no response to run the callback, it is called here. Past this point destroying the
    // response does it, so `release` runs once on every path and the caller must not free `cls`
    // after a failure.
    if (!response) {
        release(cls);
        return MHD_NO;
    }
    return queue(connection, policy, status, content_type, {}, std::move(response));
}

MHD_Result send_static_reply(MHD_Connection* connection, const ReplyPolicy& policy, const char* content_type,
    const unsigned char* bytes, std::size_t size, const char* cache_control)
{
    // A persistent buffer is only read.
    Response response(MHD_create_response_from_buffer(size, const_cast<unsigned char*>(bytes), MHD_RESPMEM_PERSISTENT),
        &MHD_destroy_response);
    return queue(connection, policy, MHD_HTTP_OK, content_type, {}, std::move(response), cache_control);
}

std::string error_body(std::string_view message)
{
    std::string body = "{\"error\": ";
    append_json_string(body, message);
    body += "}\n";
    return body;
}

// Both shapes are sent as application/json; the policy's reference is used only for the API's.
MHD_Result send_error(
    MHD_Connection* connection, const ReplyPolicy& policy, unsigned status, std::string_view message, HeaderLine extra)
{
    std::string body = policy.api_shape ? api_refusal_body(status, message, policy.reference) : error_body(message);
    return send_reply(connection, policy, status, "application/json", std::move(body), extra);
}

MHD_Result send_preflight(MHD_Connection* connection, const ReplyPolicy& policy, const char* methods)
{
    // The body is empty, so there is no buffer to own. The allowed origin itself is added by
    // queue, and without it in the policy a browser refuses the preflight whatever methods are
    // listed.
    Response response(MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT), &MHD_destroy_response);
    if (!response || MHD_add_response_header(response.get(), "Access-Control-Allow-Methods", methods) != MHD_YES
        || MHD_add_response_header(response.get(), "Access-Control-Allow-Headers", "Content-Type") != MHD_YES
        || MHD_add_response_header(response.get(), "Access-Control-Max-Age", "600") != MHD_YES)
        return MHD_NO;
    return queue(connection, policy, MHD_HTTP_NO_CONTENT, "text/plain", {}, std::move(response));
}

}
