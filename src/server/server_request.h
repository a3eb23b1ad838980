// SPDX-License-Identifier: ISC

#pragma once

#include "access_log.h"
#include "upload_budget.h"

#include <microhttpd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vali {

// A part named "file" of a multipart upload: its file name and where its
// bytes lie in the request's body.
struct UploadPart {
    std::string name;
    bool has_name = false;
    std::size_t begin = 0;
    std::size_t end = 0;
};

using PostProcessor = std::unique_ptr<MHD_PostProcessor, decltype(&MHD_destroy_post_processor)>;

// Why an upload was refused while it was read.
enum class UploadRefusal { none, too_large, over_budget, malformed };

// One request, from its first line to the end of its answer.
struct Request {
    std::chrono::steady_clock::time_point started;
    // What the access log tells of it, filled in as the request goes; bytes
    // counts the body received.
    AccessRecord access;
    // An answer is queued: the rest of the body is not looked at.
    bool answered = false;

    // The upload of POST /check: the bytes it holds of the budget, the raw
    // log or the bytes of every file part, and the parts.
    UploadBudget* budget = nullptr;
    std::size_t reserved = 0;
    std::size_t max_upload = 0;
    bool multipart = false;
    UploadBuffer body;
    std::vector<UploadPart> parts;
    PostProcessor post_processor{nullptr, &MHD_destroy_post_processor};
    UploadRefusal refusal = UploadRefusal::none;
};

// Takes `bytes` more from the budget for `request`; false when the budget is
// spent.
bool charge_request(Request& request, std::size_t bytes);

// Adds `size` bytes to the request's body; false when its buffer has no room.
bool append_to_body(Request& request, const char* data, std::size_t size);

// Gives the body's buffer back to the budget.
void drop_body(Request& request);

// Gives back all the request holds of the budget.
void release_request(Request& request);

}
