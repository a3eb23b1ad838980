// SPDX-License-Identifier: ISC

#include "client_admission.h"

#include "client_address.h"
#include "client_limit.h"
#include "header_text.h"

#include <memory>
#include <string>

namespace vali {

namespace {

// The lines of the header that names the client, joined with commas.
struct ClientHeaderLines {
    const char* name = nullptr;
    std::string text;
};

MHD_Result take_header(void* cls, MHD_ValueKind /*kind*/, const char* key, const char* value)
{
    auto& header = *static_cast<ClientHeaderLines*>(cls);
    if (!equal_ignoring_case(key, header.name))
        return MHD_YES;
    const std::string_view text = value != nullptr ? value : "";
    if (!header.text.empty())
        header.text += ',';
    // An empty line still says the header was sent, and is not believed.
    header.text += text.empty() ? "," : text;
    return MHD_YES;
}

std::optional<ClientAddress> connection_peer(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return socket_client(info != nullptr ? info->client_addr : nullptr);
}

}

// Connections are counted once libmicrohttpd has set them up, so that one it
// drops after this check costs nothing; two accepted at the same instant by
// different threads may then pass the limit by one each.
MHD_Result accept_client(void* cls, const sockaddr* address, socklen_t /*length*/) noexcept
try {
    auto& context = *static_cast<ServerContext*>(cls);
    const std::optional<ClientAddress> peer = socket_client(address);
    if (!peer || in_ranges(context.options.trusted_proxies, *peer))
        return MHD_YES;
    return client_has_room(context.clients, client_key(*peer, context.options.ipv6_client_prefix)) ? MHD_YES : MHD_NO;
} catch (...) {
    return MHD_NO;
}

void track_connection(
    void* cls, MHD_Connection* connection, void** socket_context, MHD_ConnectionNotificationCode code) noexcept
try {
    auto& context = *static_cast<ServerContext*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        const std::unique_ptr<std::string> client(static_cast<std::string*>(*socket_context));
        *socket_context = nullptr;
        if (client)
            give_client_slot(context.clients, *client);
        return;
    }
    const std::optional<ClientAddress> peer = connection_peer(connection);
    if (!peer || in_ranges(context.options.trusted_proxies, *peer))
        return;
    auto client = std::make_unique<std::string>(client_key(*peer, context.options.ipv6_client_prefix));
    add_client_slot(context.clients, *client);
    *socket_context = client.release();
} catch (...) {
    // A connection the table has no memory for is not counted.
}

MHD_Result admit_request(
    MHD_Connection* connection, ServerContext& context, const ReplyPolicy& policy, Request& request)
{
    const std::optional<ClientAddress> peer = connection_peer(connection);
    if (!peer || !in_ranges(context.options.trusted_proxies, *peer))
        return MHD_YES;
    ClientHeaderLines header;
    header.name = client_header_name(context.options.client_header);
    (void)MHD_get_connection_values(connection, MHD_HEADER_KIND, &take_header, &header);
    const ClientAddress client
        = client_of_request(context.options.trusted_proxies, *peer, header.text, context.options.client_header);
    request.access.peer = format_client(client);
    std::string name = client_key(client, context.options.ipv6_client_prefix);
    if (!take_client_slot(context.clients, name)) {
        request.answered = true;
        request.access.status = MHD_HTTP_TOO_MANY_REQUESTS;
        return send_error(connection, policy, MHD_HTTP_TOO_MANY_REQUESTS,
            "this client has " + std::to_string(context.clients.limit) + " requests under way already",
            {MHD_HTTP_HEADER_RETRY_AFTER, "1"});
    }
    request.client_slot = std::move(name);
    return MHD_YES;
}

void release_client(ServerContext& context, Request& request)
{
    if (!request.client_slot.empty())
        give_client_slot(context.clients, request.client_slot);
    request.client_slot.clear();
}

}
