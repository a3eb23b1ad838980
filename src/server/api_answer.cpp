// SPDX-License-Identifier: ISC

#include "api_answer.h"

#include "check_upload.h"
#include "held_answer.h"
#include "metrics.h"
#include "multipart_upload.h"
#include "verdict.h"
#include "verdict_text.h"
#include "version.h"

#include <algorithm>
#include <vector>

namespace vali {

namespace {

// Answers an upload to the API. answer_api rules out refused, malformed and ambiguous uploads in
// turn, has the one remaining part checked, and maps the verdict to a result and a status code.
// Replies leave by two ways: refuse sends an HTTP error, while send_api sends JSON with status
// 200, even for a log that failed. Both mark the request as answered and note the HTTP status for
// the access log. The parts are offsets into the request's body, so name and verdict must be taken
// before send_api drops that body.
constexpr char JSON_TYPE[] = "application/json";
constexpr char SERVER_NAME[] = "vali-pelmora-server";
// What an answer holds besides its values: the keys, the separators and
// the values' quotes, 76 bytes.
constexpr std::size_t ANSWER_KEYS_SIZE = 128;
// A byte of a value takes at most six in JSON: \u001f, \udcff.
constexpr std::size_t JSON_BYTE_SIZE = 6;

// Stands in when a reason code is empty, so that the status then reads "VALID".
constexpr char VALID_CODE[] = "valid";

// Our reason code as those clients' status codes look.
std::string status_code(std::string_view code)
{
    std::string status(code.empty() ? VALID_CODE : code);
    // "wrong-key" becomes "WRONG_KEY"; other characters pass unchanged. Comparing with 'a' and 'z'
    // keeps the result independent of the locale.
    std::transform(status.begin(), status.end(), status.begin(), [](char c) {
        return c == '-' ? '_' : c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return status;
}

// Everything that is neither valid nor an internal error counts as FAILED, a log that could not be
// read included. The cases are spelled out without a default, so that a compiler can warn when a
// new Reason is not placed here.
std::string_view result_of(Reason reason)
{
    switch (reason) {
    case Reason::valid:
        return "PASSED";
    case Reason::internal_error:
        return "ERROR";
    case Reason::cannot_open:
    case Reason::read_error:
    case Reason::bad_g_record:
    case Reason::no_signature:
    case Reason::short_signature:
    case Reason::wrong_key:
    case Reason::digestinfo:
    case Reason::extra_payload:
    case Reason::bad_payload:
    case Reason::content_changed:
    case Reason::content_appended:
        break;
    }
    return "FAILED";
}

// Leaves the verdict in the access record alone, since a refused request has none.
MHD_Result refuse(MHD_Connection* connection, const ReplyPolicy& policy, Request& request, unsigned http_status,
    std::string_view message)
{
    request.answered = true;
    request.access.status = http_status;
    HeaderLine extra;
    // Only 503 carries Retry-After, here one second: it reports a passing shortage, while the
    // other refusals concern the request itself.
    if (http_status == MHD_HTTP_SERVICE_UNAVAILABLE)
        extra = {MHD_HTTP_HEADER_RETRY_AFTER, "1"};
    return send_error(connection, policy, http_status, message, extra);
}

// Builds the answer once, in the buffer its response takes over, charged
// before it is built and cut to its size after.
MHD_Result send_api(MHD_Connection* connection, const ReplyPolicy& policy, Request& request, std::string_view result,
    std::string_view status, std::string_view message, std::string_view file_name = {})
{
    // The body goes before the answer is charged to the budget. The views passed in must therefore
    // not point into it; answer_api passes a name and a message held in strings of their own.
    drop_body(request);
    // An upper bound for the worst case: a file name of 10 bytes reserves 60. The sizeof of the
    // server's name counts its NUL, which leaves room for the space before the version.
    const std::size_t bound = ANSWER_KEYS_SIZE
        + JSON_BYTE_SIZE
            * (result.size() + status.size() + message.size() + file_name.size() + request.access.ref.size()
                + sizeof SERVER_NAME + sizeof VALI_VERSION);
    // Null means the budget has no room. Falling back on refuse, which needs no held answer, keeps
    // this from calling itself again.
    HeldAnswerPointer answer = hold_answer(*request.budget, bound);
    if (!answer)
        return refuse(connection, policy, request, MHD_HTTP_SERVICE_UNAVAILABLE,
            "the server is busy with other uploads: try again shortly");
    append_api_body(answer->text, result, status, message, file_name, request.access.ref);
    settle_answer(*answer);
    request.answered = true;
    request.access.status = MHD_HTTP_OK;
    request.access.verdict = status;
    return send_held_answer(connection, policy, MHD_HTTP_OK, JSON_TYPE, std::move(answer));
}

// Not our reason codes: the request held no log to check.
constexpr char NO_FILE[] = "ERR_NO_IGCFILE";
constexpr char EMPTY_FILE[] = "ERR_EMPTY_IGCFILE";

}

std::string api_body(std::string_view result, std::string_view status, std::string_view message,
    std::string_view file_name, std::string_view reference)
{
    std::string out;
    append_api_body(out, result, status, message, file_name, reference);
    return out;
}

// Appends to `out`, so send_api can fill a buffer it has already charged for. A new key must still
// fit in ANSWER_KEYS_SIZE, and a new value must be added to the bound in send_api.
void append_api_body(std::string& out, std::string_view result, std::string_view status, std::string_view message,
    std::string_view file_name, std::string_view reference)
{
    out += "{\"result\": ";
    append_json_string(out, result);
    out += ", \"status\": ";
    append_json_string(out, status);
    out += ", \"msg\": ";
    append_json_string(out, message);
    out += ", \"igc\": ";
    append_json_string(out, file_name);
    out += ", \"ref\": ";
    append_json_string(out, reference);
    out += ", \"server\": ";
    append_json_string(out, std::string(SERVER_NAME) + ' ' + VALI_VERSION);
    out += "}\n";
}

// The body for a refusal, with an empty file name; an HTTP status not listed here gets the general
// ERR_REQUEST.
std::string api_refusal_body(unsigned http_status, std::string_view message, std::string_view reference)
{
    const char* status = "ERR_REQUEST";
    switch (http_status) {
    case MHD_HTTP_CONTENT_TOO_LARGE:
        status = "ERR_TOO_LARGE";
        break;
    case MHD_HTTP_SERVICE_UNAVAILABLE:
        status = "ERR_BUSY";
        break;
    case MHD_HTTP_TOO_MANY_REQUESTS:
        status = "ERR_TOO_MANY";
        break;
    case MHD_HTTP_INTERNAL_SERVER_ERROR:
        status = "ERR_INTERNAL";
        break;
    case MHD_HTTP_BAD_REQUEST:
        status = "ERR_MALFORMED";
        break;
    default:
        break;
    }
    return api_body("ERROR", status, message, {}, reference);
}

MHD_Result answer_api(MHD_Connection* connection, const ReplyPolicy& policy, Request& request)
{
    // A refusal noted earlier is answered first, before the parts of the body are looked at.
    switch (request.refusal) {
    case UploadRefusal::too_large:
        return refuse(connection, policy, request, MHD_HTTP_CONTENT_TOO_LARGE,
            "the upload is larger than the " + std::to_string(request.max_upload) + " bytes this server accepts");
    case UploadRefusal::over_budget:
        return refuse(connection, policy, request, MHD_HTTP_SERVICE_UNAVAILABLE,
            "the server is busy with other uploads: try again shortly");
    case UploadRefusal::none:
        break;
    }
    // Answered with 200 and an error in the JSON, as is an upload with no igcfile part.
    if (!request.multipart)
        return send_api(connection, policy, request, "ERROR", NO_FILE,
            "send the log as multipart/form-data, in a part named igcfile");
    // A view, not a copy: it is good only until the body is dropped.
    const std::string_view body(request.body.bytes.get(), request.body.size);
    // Must run before reader.parts is used, since it tells whether the upload was read to its
    // closing boundary.
    switch (finish_parts(request)) {
    case PartsRead::read:
        break;
    case PartsRead::too_many:
        return refuse(connection, policy, request, MHD_HTTP_CONTENT_TOO_LARGE,
            "the upload has more than " + std::to_string(MAX_PARTS) + " parts");
    case PartsRead::busy:
        return refuse(connection, policy, request, MHD_HTTP_SERVICE_UNAVAILABLE,
            "the server is busy with other uploads: try again shortly");
    case PartsRead::malformed:
        return refuse(connection, policy, request, MHD_HTTP_BAD_REQUEST, "the multipart upload is malformed");
    case PartsRead::unclosed:
        return refuse(
            connection, policy, request, MHD_HTTP_BAD_REQUEST, "the multipart upload ends before its closing boundary");
    }
    const std::vector<UploadPart>& parts = request.reader.parts;
    if (parts.empty())
        return send_api(connection, policy, request, "ERROR", NO_FILE, "the upload has no part named igcfile");
    // Frameworks differ on which of two parts of one name they hand over.
    if (parts.size() > 1)
        return refuse(connection, policy, request, MHD_HTTP_BAD_REQUEST,
            "the upload has " + std::to_string(parts.size()) + " igcfile parts: send one log in one igcfile part");
    // Taken by value, so that it does not depend on the list that drop_parts discards.
    const UploadPart part = parts.front();
    // Refused before it is copied.
    if (part.name_end - part.name_begin > MAX_NAME_SIZE)
        return refuse(connection, policy, request, MHD_HTTP_BAD_REQUEST,
            "the part's file name is longer than the " + std::to_string(MAX_NAME_SIZE) + " bytes this server accepts");
    const std::string name = part.has_name ? part_name(body, part) : std::string();
    // Equal offsets mean no content. This is answered as an empty file, with its name, instead of
    // being checked as a log.
    if (part.begin == part.end)
        return send_api(connection, policy, request, "ERROR", EMPTY_FILE, "the igcfile part is empty", name);
    // Reads the log through `body` and `part`, so it must come before drop_parts and send_api.
    const Verdict verdict = check_part(request, body, part);
    const std::string message = describe_verdict(verdict);
    drop_parts(request);
    // Those services answer so for a maker they hold no validator for.
    if (from_other_maker(verdict))
        return send_api(connection, policy, request, "ERROR", "ERR_UNSUPPORTED", message, name);
    // A changed log answers "FAILED" with "CONTENT_CHANGED". An internal error gets
    // "ERR_INTERNAL", the same code api_refusal_body uses for HTTP 500, although the HTTP status
    // here is 200.
    return send_api(connection, policy, request, result_of(verdict.reason),
        verdict.reason == Reason::internal_error ? "ERR_INTERNAL" : status_code(reason_code(verdict.reason)), message,
        name);
}

}
