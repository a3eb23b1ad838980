// SPDX-License-Identifier: ISC

#pragma once

#include "access_log.h"
#include "multipart_reader.h"
#include "upload_budget.h"
#include "verdict.h"

#include <microhttpd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vali {

struct Metrics;

// Why an upload was refused while it was read.
enum class UploadRefusal { none, too_large, over_budget };

// One request, from its first line to the end of its answer.
struct Request {
    std::chrono::steady_clock::time_point started;
    // Past this the connection is closed, however it goes.
    std::chrono::steady_clock::time_point deadline;
    // What the access log tells of it, filled in as the request goes; bytes
    // counts the body received.
    AccessRecord access;
    // An answer is queued: the rest of the body is not looked at.
    bool answered = false;
    // Where its checks are counted.
    Metrics* metrics = nullptr;
    // The client it is counted for in the per-client limit; empty when it
    // is counted with its connection.
    std::string client_slot;

    // The upload of POST /check: the bytes it holds of the budget besides
    // its body's, among them its parts' records, and the body whole.
    UploadBudget* budget = nullptr;
    std::size_t reserved = 0;
    std::size_t parts_charged = 0;
    std::size_t max_upload = 0;
    bool multipart = false;
    UploadBuffer body;
    UploadRefusal refusal = UploadRefusal::none;
    // A multipart body is read as it arrives. A body that is the log
    // itself, or the first file part of a multipart body, is scanned as it
    // arrives, while each piece is fresh in the cache; what that took so far.
    MultipartReader reader;
    ArrivingLog log;
    // The body's size when it was last scanned.
    std::size_t arrival_scanned = 0;
    double check_seconds = 0;
    // The search for appended lines has one bound for all the logs of an
    // upload: many small changed logs cost no more than one large one.
    AppendedSearchSpent appended_search;
};

// Takes `bytes` more from the budget for `request`; false when the budget is
// spent.
bool charge_request(Request& request, std::size_t bytes);

// Adds `size` bytes to the request's body, charging them; false, with
// request.refusal set, when its buffer or the budget has no room.
bool append_to_body(Request& request, const char* data, std::size_t size);

// Charges and makes the room for more parts the multipart reader needs;
// false, with request.refusal set, when the budget has no room.
bool make_room_for_parts(Request& request);

// Drops the records of a multipart body's parts and gives back their charge.
void drop_parts(Request& request);

// Gives the body's buffer back to the budget.
void drop_body(Request& request);

// Gives back all the request holds of the budget.
void release_request(Request& request);

}
