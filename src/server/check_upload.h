// SPDX-License-Identifier: ISC

#pragma once

#include "http_reply.h"
#include "server_request.h"
#include "verdict.h"

#include <string_view>

namespace vali {

// Room in the budget for what an upload holds besides its body, its
// buffer's rounding up to BUFFER_GRAIN among it.
constexpr std::size_t UPLOAD_OVERHEAD = std::size_t{96} * 1024;

// The longest file name taken, as it stands in the upload: each of its bytes
// may take six in an answer's JSON, which is charged before it is built.
constexpr std::size_t MAX_NAME_SIZE = 4096;

// The budget of all uploads at once: one upload of max_upload bytes for each
// thread.
std::size_t upload_budget_limit(unsigned threads, std::size_t max_upload);

// POST /check, in three steps as libmicrohttpd calls for them. The first and
// the last may queue an answer, setting request.answered.

// After the headers: refuses a body larger than max_upload (413) or one the
// budget cannot hold now (503), and readies the reading of a raw or a
// multipart body.
MHD_Result begin_check(MHD_Connection* connection, const ReplyPolicy& policy, UploadBudget& budget,
    std::size_t max_upload, Request& request);

// With each piece of the body: keeps it, or notes why the body is refused.
void read_check_body(Request& request, const char* data, std::size_t size);

// What the end of a multipart body makes of it: its parts read into
// request.reader.parts, or why it is refused.
enum class PartsRead { read, too_many, busy, malformed, unclosed };

// Reads the rest of a multipart body, now whole, and charges its parts.
PartsRead finish_parts(Request& request);

// The verdict on one part of the whole body, counted: from the scan made as
// the body arrived when that scan read this part, else checked now. The
// searches for appended lines of all the parts of one request share one
// bound, that of one log as large as their signed lines together.
Verdict check_part(Request& request, std::string_view body, const UploadPart& part);

// At the end of the body: checks each log and answers with its verdict.
MHD_Result answer_check(MHD_Connection* connection, const ReplyPolicy& policy, Request& request);

}
