// SPDX-License-Identifier: ISC

#pragma once

#include "client_limit.h"
#include "connection_deadline.h"
#include "metrics.h"
#include "request_ref.h"
#include "server_options.h"
#include "upload_budget.h"

#include <microhttpd.h>

#include <atomic>
#include <string>

namespace vali {

// What every request of one server shares.
struct ServerContext {
    ServerOptions options;
    UploadBudget budget;
    std::atomic<unsigned> requests_in_flight{0};
    std::atomic<bool> stopping{false};
    std::string version_body;
    Metrics metrics;
    ClientTable clients;
    RequestRefs refs;
    ConnectionDeadlines deadlines;
};

// libmicrohttpd's callbacks, each with the ServerContext as `cls`. A request
// begins when its first line has arrived, is answered once its headers (and
// for POST /check its body) have, and ends with one access-log line.
void* start_request(void* cls, const char* uri, MHD_Connection* connection) noexcept;
MHD_Result answer_request(void* cls, MHD_Connection* connection, const char* url, const char* method,
    const char* version, const char* upload_data, std::size_t* upload_data_size, void** request_slot) noexcept;
void finish_request(
    void* cls, MHD_Connection* connection, void** request_slot, MHD_RequestTerminationCode code) noexcept;

}
