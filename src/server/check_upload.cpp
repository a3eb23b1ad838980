// SPDX-License-Identifier: ISC

#include "check_upload.h"

#include "multipart_upload.h"
#include "verdict.h"
#include "verdict_text.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

namespace vali {

namespace {

// What a request to /check holds besides its body: the record itself, and
// for a multipart body the post processor and its buffer.
constexpr std::size_t REQUEST_OVERHEAD = sizeof(Request) + 1024;
constexpr std::size_t MULTIPART_OVERHEAD = POST_PROCESSOR_BUFFER + 1024;
static_assert(BUFFER_GRAIN + REQUEST_OVERHEAD + MULTIPART_OVERHEAD <= UPLOAD_OVERHEAD);

constexpr char JSON_TYPE[] = "application/json";

std::optional<std::uint64_t> content_length(MHD_Connection* connection)
{
    const char* text = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (text == nullptr)
        return std::nullopt;
    std::uint64_t length = 0;
    const char* end = text + std::strlen(text);
    if (std::from_chars(text, end, length).ec != std::errc())
        return std::nullopt;
    return length;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(text[i]) != prefix[i])
            return false;
    }
    return true;
}

MHD_Result refuse(MHD_Connection* connection, const ReplyPolicy& policy, Request& request, unsigned status,
    std::string_view message, HeaderLine extra = {})
{
    request.answered = true;
    request.access.status = status;
    return send_error(connection, policy, status, message, extra);
}

MHD_Result refuse_too_large(MHD_Connection* connection, const ReplyPolicy& policy, Request& request)
{
    return refuse(connection, policy, request, MHD_HTTP_CONTENT_TOO_LARGE,
        "the upload is larger than the " + std::to_string(request.max_upload) + " bytes this server accepts");
}

MHD_Result refuse_busy(MHD_Connection* connection, const ReplyPolicy& policy, Request& request)
{
    return refuse(connection, policy, request, MHD_HTTP_SERVICE_UNAVAILABLE,
        "the server is busy with other uploads: try again shortly", {MHD_HTTP_HEADER_RETRY_AFTER, "1"});
}

std::string log_summary(std::size_t valid, std::size_t failed, const Verdict& last)
{
    if (valid + failed == 1)
        return failed == 0 ? "valid" : shown_reason_code(last);
    return "valid:" + std::to_string(valid) + ",failed:" + std::to_string(failed);
}

}

std::size_t upload_budget_limit(unsigned threads, std::size_t max_upload)
{
    return static_cast<std::size_t>(threads) * (max_upload + UPLOAD_OVERHEAD);
}

MHD_Result begin_check(MHD_Connection* connection, const ReplyPolicy& policy, UploadBudget& budget,
    std::size_t max_upload, Request& request)
{
    request.budget = &budget;
    request.max_upload = max_upload;
    const std::optional<std::uint64_t> length = content_length(connection);
    if (length && *length > max_upload)
        return refuse_too_large(connection, policy, request);

    const char* type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE);
    const std::string_view content_type = type != nullptr ? type : "";
    request.multipart = starts_with_ignoring_case(content_type, "multipart/");
    if (request.multipart && !starts_with_ignoring_case(content_type, "multipart/form-data"))
        return refuse(
            connection, policy, request, MHD_HTTP_BAD_REQUEST, "a multipart upload must be multipart/form-data");

    if (!charge_request(request, REQUEST_OVERHEAD + (request.multipart ? MULTIPART_OVERHEAD : 0)))
        return refuse_busy(connection, policy, request);
    // A body of unknown length may take up to max_upload.
    request.body = take_buffer(budget, length ? static_cast<std::size_t>(*length) : max_upload);
    if (request.body.capacity == 0)
        return refuse_busy(connection, policy, request);
    if (request.multipart && !start_multipart(connection, request))
        return refuse(
            connection, policy, request, MHD_HTTP_BAD_REQUEST, "the multipart upload's Content-Type has no boundary");
    return MHD_YES;
}

void read_check_body(Request& request, const char* data, std::size_t size)
{
    request.access.bytes += size;
    if (request.refusal != UploadRefusal::none)
        return;
    // A body sent without a length is counted as it comes.
    if (request.access.bytes > request.max_upload || (!request.multipart && !append_to_body(request, data, size))) {
        request.refusal = UploadRefusal::too_large;
        drop_body(request);
        return;
    }
    if (request.multipart)
        (void)read_multipart(request, data, size);
}

namespace {

// libmicrohttpd answers only after the headers or after the whole body, so a
// body refused on the way is read to its end, unkept, and answered then.
MHD_Result refuse_read_body(MHD_Connection* connection, const ReplyPolicy& policy, Request& request)
{
    switch (request.refusal) {
    case UploadRefusal::too_large:
        return refuse_too_large(connection, policy, request);
    case UploadRefusal::over_budget:
        return refuse_busy(connection, policy, request);
    case UploadRefusal::malformed:
    case UploadRefusal::none:
        break;
    }
    return refuse(connection, policy, request, MHD_HTTP_BAD_REQUEST, "the multipart upload is malformed");
}

}

MHD_Result answer_check(MHD_Connection* connection, const ReplyPolicy& policy, Request& request)
{
    std::string answer;
    std::size_t valid = 0;
    std::size_t failed = 0;
    Verdict verdict;
    if (request.refusal != UploadRefusal::none)
        return refuse_read_body(connection, policy, request);
    if (!request.multipart) {
        const char* name = nullptr;
        std::size_t name_length = 0;
        const bool named
            = MHD_lookup_connection_value_n(connection, MHD_GET_ARGUMENT_KIND, "name", 4, &name, &name_length)
                == MHD_YES
            && name != nullptr;
        verdict = validate_bytes(request.body.bytes.get(), request.body.size);
        const std::string_view path(named ? name : "", name_length);
        answer = verdict_json(verdict, named ? &path : nullptr) + '\n';
        (verdict.reason == Reason::valid ? valid : failed) += 1;
    } else {
        if (!finish_multipart(request))
            return refuse(connection, policy, request, MHD_HTTP_BAD_REQUEST,
                "the multipart upload ends before its closing boundary");
        if (request.parts.empty())
            return refuse(connection, policy, request, MHD_HTTP_BAD_REQUEST, "the upload has no part named 'file'");
        answer += '[';
        for (const UploadPart& part : request.parts) {
            verdict = validate_bytes(request.body.bytes.get() + part.begin, part.end - part.begin);
            if (verdict.reason == Reason::internal_error)
                break;
            const std::string_view path = part.name;
            answer += (valid + failed == 0 ? "\n" : ",\n") + verdict_json(verdict, part.has_name ? &path : nullptr);
            (verdict.reason == Reason::valid ? valid : failed) += 1;
        }
        answer += "\n]\n";
    }
    if (verdict.reason == Reason::internal_error)
        return refuse(connection, policy, request, MHD_HTTP_INTERNAL_SERVER_ERROR, describe_verdict(verdict));
    // The logs are dropped now; the answer is held until it is sent.
    drop_body(request);
    if (!charge_request(request, answer.size()))
        return refuse_busy(connection, policy, request);
    request.answered = true;
    request.access.status = MHD_HTTP_OK;
    request.access.verdict = log_summary(valid, failed, verdict);
    return send_reply(connection, policy, MHD_HTTP_OK, JSON_TYPE, answer);
}

}
