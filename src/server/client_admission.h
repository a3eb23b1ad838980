// SPDX-License-Identifier: ISC

#pragma once

#include "http_reply.h"
#include "server_request.h"
#include "server_routes.h"

#include <microhttpd.h>

#include <sys/socket.h>

namespace vali {

// libmicrohttpd's accept policy, with the ServerContext as `cls`: a peer
// that is not a trusted proxy may hold --max-connections-per-client
// connections at once; the next is closed as soon as it is accepted.
MHD_Result accept_client(void* cls, const sockaddr* address, socklen_t length) noexcept;

// libmicrohttpd's connection notice: counts the connections of each peer
// that is not a trusted proxy.
void track_connection(
    void* cls, MHD_Connection* connection, void** socket_context, MHD_ConnectionNotificationCode code) noexcept;

// Once a request's headers are in: names its client in the access log, and
// for one through a trusted proxy counts it against its client's limit, or
// refuses it with 429 (request.answered set) when the client holds the
// limit already.
MHD_Result admit_request(
    MHD_Connection* connection, ServerContext& context, const ReplyPolicy& policy, Request& request);

// Gives back what admit_request counted.
void release_client(ServerContext& context, Request& request);

}
