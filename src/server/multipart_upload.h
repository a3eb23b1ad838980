// SPDX-License-Identifier: ISC

#pragma once

#include "server_request.h"

#include <cstddef>

namespace vali {

// The buffer libmicrohttpd's post processor parses part headers in; a file
// name longer than about this much makes the body malformed.
constexpr std::size_t POST_PROCESSOR_BUFFER = std::size_t{16} * 1024;

// Starts reading a multipart/form-data body into request.parts and
// request.body; false when the Content-Type names no boundary.
bool start_multipart(MHD_Connection* connection, Request& request);

// Reads the next bytes of the body; false, with request.refusal set, when
// the body is malformed or its parts cannot be held.
bool read_multipart(Request& request, const char* data, std::size_t size);

// Ends the body; false when it ended inside a part or before its closing
// boundary.
bool finish_multipart(Request& request);

}
