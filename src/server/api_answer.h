// SPDX-License-Identifier: ISC

#pragma once

#include "http_reply.h"
#include "server_request.h"

#include <string>
#include <string_view>

namespace vali {

// The path that upload code written for other validation services posts to.
constexpr char API_PATH[] = "/api/vali/json";
// The form field those clients put the log in.
constexpr char API_FIELD[] = "igcfile";

// The answer those clients read: result PASSED, FAILED or ERROR, status a
// code, msg the plain words, igc the part's file name, ref the request's id
// as the access log has it, server our name and version.
std::string api_body(std::string_view result, std::string_view status, std::string_view message,
    std::string_view file_name, std::string_view reference);

// The same, added to `out`.
void append_api_body(std::string& out, std::string_view result, std::string_view status, std::string_view message,
    std::string_view file_name, std::string_view reference);

// The answer of a request refused with `http_status` before its log could
// be checked, in the same shape.
std::string api_refusal_body(unsigned http_status, std::string_view message, std::string_view reference);

// At the end of the body of POST /api/vali/json: checks the log in the
// first igcfile part where the body holds it and answers 200 with its
// verdict, or ERROR when there was nothing to check; refused bodies get
// their status (413, 400, 503) in the same shape.
MHD_Result answer_api(MHD_Connection* connection, const ReplyPolicy& policy, Request& request);

}
