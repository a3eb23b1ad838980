// SPDX-License-Identifier: ISC

#include "server_routes.h"

#include "access_log.h"
#include "api_answer.h"
#include "check_upload.h"
#include "client_admission.h"
#include "http_reply.h"
#include "listen_address.h"
#include "request_framing.h"
#include "server_request.h"
#include "web_assets.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace vali {

namespace {

constexpr char READ_ONLY[] = "GET, HEAD";
constexpr char CHECK_METHODS[] = "POST";

bool is(const char* method, const char* name) { return std::strcmp(method, name) == 0; }

bool is_read(const char* method) { return is(method, MHD_HTTP_METHOD_GET) || is(method, MHD_HTTP_METHOD_HEAD); }

// Notes the answer `queued` for the access log.
MHD_Result answered(Request& request, unsigned status, MHD_Result queued)
{
    request.answered = true;
    request.access.status = status;
    return queued;
}

MHD_Result refuse_method(MHD_Connection* connection, const ReplyPolicy& policy, Request& request, const char* allow)
{
    return answered(request, MHD_HTTP_METHOD_NOT_ALLOWED,
        send_error(connection, policy, MHD_HTTP_METHOD_NOT_ALLOWED, "this path does not take that method",
            {MHD_HTTP_HEADER_ALLOW, allow}));
}

// Answers a GET or HEAD of a fixed text.
MHD_Result answer_read(MHD_Connection* connection, const ReplyPolicy& policy, Request& request, const char* method,
    const char* content_type, std::string body)
{
    if (!is_read(method))
        return refuse_method(connection, policy, request, READ_ONLY);
    return answered(request, MHD_HTTP_OK, send_reply(connection, policy, MHD_HTTP_OK, content_type, std::move(body)));
}

MHD_Result route(MHD_Connection* connection, ServerContext& context, const ReplyPolicy& policy, Request& request,
    std::string_view path, const char* method)
{
    if (path == "/check") {
        if (is(method, MHD_HTTP_METHOD_OPTIONS) && !policy.allow_origin.empty())
            return answered(request, MHD_HTTP_NO_CONTENT, send_preflight(connection, policy, CHECK_METHODS));
        return refuse_method(connection, policy, request, CHECK_METHODS);
    }
    if (path == API_PATH) {
        if (is(method, MHD_HTTP_METHOD_OPTIONS) && !policy.allow_origin.empty())
            return answered(request, MHD_HTTP_NO_CONTENT, send_preflight(connection, policy, CHECK_METHODS));
        return refuse_method(connection, policy, request, CHECK_METHODS);
    }
    if (path == "/metrics")
        return answer_read(connection, policy, request, method, "text/plain; version=0.0.4; charset=utf-8",
            metrics_text(context.metrics, context.budget));
    if (path == "/version")
        return answer_read(connection, policy, request, method, "application/json", context.version_body);
    if (path == "/healthz")
        return answer_read(connection, policy, request, method, "text/plain; charset=utf-8", "ok\n");
    if (const WebAsset* asset = find_web_asset(path)) {
        if (!is_read(method))
            return refuse_method(connection, policy, request, READ_ONLY);
        return answered(request, MHD_HTTP_OK,
            send_static_reply(connection, policy, web_asset_type(*asset), asset->bytes, asset->size,
                asset->immutable ? CACHE_FOR_GOOD : CACHE_REVALIDATED));
    }
    return answered(request, MHD_HTTP_NOT_FOUND,
        send_error(connection, policy, MHD_HTTP_NOT_FOUND, "there is nothing at this path"));
}

// A request framed two ways could be read one way here and another by a
// proxy in front: it is refused, and its connection closed, before its body.
MHD_Result refuse_framing(MHD_Connection* connection, const ReplyPolicy& policy, Request& request, const char* version)
{
    const FramingFault fault = request_framing_fault(connection, version);
    if (fault.status == 0)
        return MHD_YES;
    ReplyPolicy closing = policy;
    closing.closing = true;
    return answered(request, fault.status, send_error(connection, closing, fault.status, fault.message));
}

// libmicrohttpd decodes the path and hands it over as a C string: a %00
// would end it early, and /metrics%00x would be served as /metrics.
bool path_holds_nul(std::string_view raw_path)
{
    for (std::size_t at = raw_path.find('%'); at != std::string_view::npos; at = raw_path.find('%', at + 1)) {
        if (raw_path.substr(at + 1, 2) == "00")
            return true;
    }
    return false;
}

// Closes the connection once the request has taken its time, and lets it
// be idle no longer than what is left of that time.
bool within_deadline(MHD_Connection* connection, const ServerContext& context, const Request& request)
{
    const auto left = request.deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return false;
    const auto seconds = static_cast<unsigned>(std::chrono::ceil<std::chrono::seconds>(left).count());
    (void)MHD_set_connection_option(
        connection, MHD_CONNECTION_OPTION_TIMEOUT, std::min(seconds, context.options.timeout_seconds));
    return true;
}

MHD_Result answer(ServerContext& context, MHD_Connection* connection, const char* url, const char* method,
    const char* version, const char* upload_data, std::size_t* upload_data_size, Request& request)
{
    const bool to_api = std::string_view(url) == API_PATH;
    const ReplyPolicy policy{context.options.allow_origin, context.stopping.load(), to_api, request.access.ref};
    if (request.answered) {
        *upload_data_size = 0;
        return MHD_YES;
    }
    if (!within_deadline(connection, context, request))
        return MHD_NO;
    const bool api = to_api && is(method, MHD_HTTP_METHOD_POST);
    // Both take a log the same way; only their answers differ.
    const bool check = (std::string_view(url) == "/check" && is(method, MHD_HTTP_METHOD_POST)) || api;
    if (request.access.method.empty()) {
        request.access.method = method;
        const MHD_Result framed = refuse_framing(connection, policy, request, version);
        if (request.answered || framed != MHD_YES)
            return framed;
        if (path_holds_nul(request.access.path))
            return answered(request, MHD_HTTP_BAD_REQUEST,
                send_error(connection, policy, MHD_HTTP_BAD_REQUEST, "a path may not hold %00"));
        const MHD_Result admitted = admit_request(connection, context, policy, request);
        if (request.answered || admitted != MHD_YES)
            return admitted;
        // An upload is refused or readied as soon as its headers are in;
        // every other answer waits for the end of the request.
        return check ? begin_check(connection, policy, context.budget, context.options.max_upload, request) : MHD_YES;
    }
    if (*upload_data_size != 0) {
        const std::size_t size = *upload_data_size;
        *upload_data_size = 0;
        if (check)
            read_check_body(request, upload_data, size);
        else
            // Only /check reads a body; others are counted and dropped.
            request.access.bytes += size;
        return MHD_YES;
    }
    if (api)
        return answer_api(connection, policy, request);
    return check ? answer_check(connection, policy, request) : route(connection, context, policy, request, url, method);
}

}

// No exception may cross into libmicrohttpd, which is C: a request that
// cannot get the memory it needs has its connection closed.

void* start_request(void* cls, const char* uri, MHD_Connection* connection) noexcept
try {
    auto& context = *static_cast<ServerContext*>(cls);
    auto request = std::make_unique<Request>();
    request->started = std::chrono::steady_clock::now();
    // Its time runs from its first byte, which came before this line.
    request->deadline = request_began(context.deadlines, connection, request->started)
        + std::chrono::seconds(context.options.request_timeout_seconds);
    request->access.time = std::chrono::system_clock::now();
    const std::string_view target = uri != nullptr ? uri : "";
    // The query may name the log's file: it stays out of the log.
    request->access.path = target.substr(0, target.find('?'));
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    request->access.peer = format_socket_address(info != nullptr ? info->client_addr : nullptr);
    request->access.ref = next_request_ref(context.refs);
    request->metrics = &context.metrics;
    context.requests_in_flight.fetch_add(1);
    return request.release();
} catch (...) {
    return nullptr;
}

MHD_Result answer_request(void* cls, MHD_Connection* connection, const char* url, const char* method,
    const char* version, const char* upload_data, std::size_t* upload_data_size, void** request_slot) noexcept
try {
    auto* request = static_cast<Request*>(*request_slot);
    if (request == nullptr)
        return MHD_NO;
    return answer(
        *static_cast<ServerContext*>(cls), connection, url, method, version, upload_data, upload_data_size, *request);
} catch (...) {
    return MHD_NO;
}

void finish_request(
    void* cls, MHD_Connection* connection, void** request_slot, MHD_RequestTerminationCode /*code*/) noexcept
{
    auto& context = *static_cast<ServerContext*>(cls);
    try {
        restart_connection_clock(context.deadlines, connection, std::chrono::steady_clock::now());
    } catch (...) {
        // The next request on the connection keeps this one's time.
    }
    const std::unique_ptr<Request> request(static_cast<Request*>(*request_slot));
    *request_slot = nullptr;
    if (!request)
        return;
    request->access.milliseconds = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - request->started)
            .count());
    try {
        write_access_log(request->access);
        count_request(context.metrics, request->access.path, request->access.status);
    } catch (...) {
        // A line or a count with no memory for it is lost; the request's memory is not.
    }
    release_client(context, *request);
    release_request(*request);
    context.requests_in_flight.fetch_sub(1);
}

}
