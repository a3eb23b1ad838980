// SPDX-License-Identifier: ISC

#include "check_upload.h"

#include "api_answer.h"

#include "header_facts.h"
#include "held_answer.h"
#include "metrics.h"
#include "multipart_reader.h"
#include "public_key.h"
#include "verdict.h"
#include "verdict_text.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vali {

namespace {

// What a request to /check holds besides its body: the record itself, its
// boundary, and a part's file name while it is copied out of the body.
constexpr std::size_t REQUEST_OVERHEAD = sizeof(Request) + 1024 + MAX_NAME_SIZE;
static_assert(BUFFER_GRAIN + REQUEST_OVERHEAD <= UPLOAD_OVERHEAD);
// A byte of a path takes at most six in JSON: \u001f, \udcff.
constexpr std::size_t JSON_BYTE_SIZE = 6;
// The most one log's object in an answer takes besides its path and the
// key's name, which it holds twice: the fixed words, a detail and an advice
// of a line each, a number, a maker, a digest, and the six facts of the
// log's header.
constexpr std::size_t ANSWER_ITEM_SIZE = 4096;
static_assert(ANSWER_ITEM_SIZE >= 1024 + 6 * FACT_SIZE * JSON_BYTE_SIZE);

constexpr char JSON_TYPE[] = "application/json";

// Far more than a line, far less than the cache holds.
constexpr std::size_t ARRIVAL_STEP = std::size_t{8} * 1024;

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

// The type and subtype of a Content-Type, in lower case.
std::string media_type(std::string_view content_type)
{
    std::string type(content_type.substr(0, std::min(content_type.find(';'), content_type.size())));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.pop_back();
    const std::size_t first = type.find_first_not_of(" \t");
    type.erase(0, first == std::string::npos ? type.size() : first);
    std::transform(type.begin(), type.end(), type.begin(),
        [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return type;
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
    // Formatted, not put together: the compiler would write "valid:" as
    // immediates that lintian reads as a misspelt word in the program.
    constexpr std::size_t COUNT_DIGITS = 20;
    char text[sizeof "valid:,failed:" + 2 * COUNT_DIGITS];
    const int length = std::snprintf(text, sizeof text, "valid:%zu,failed:%zu", valid, failed);
    return length > 0 ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

std::size_t longest_key_name()
{
    std::size_t longest = 0;
    for (std::size_t i = 0; i < BUILTIN_KEY_COUNT; ++i)
        longest = std::max(longest, std::strlen(BUILTIN_KEYS[i].name));
    return longest;
}

std::size_t name_size(const UploadPart& part) { return part.name_end - part.name_begin; }

// The most an answer of these parts can take, and one log's object written
// apart before it joins them: it is charged before it is built. A raw body's
// one object has the query's name.
std::size_t answer_size_bound(const std::vector<UploadPart>& parts, std::size_t query_name_size)
{
    static const std::size_t item_size = ANSWER_ITEM_SIZE + 2 * JSON_BYTE_SIZE * longest_key_name();
    std::size_t longest = query_name_size;
    std::size_t bound = 8 + JSON_BYTE_SIZE * query_name_size;
    for (const UploadPart& part : parts) {
        longest = std::max(longest, name_size(part));
        bound += item_size + JSON_BYTE_SIZE * name_size(part);
    }
    return bound + item_size + JSON_BYTE_SIZE * longest;
}

bool name_too_long(const std::vector<UploadPart>& parts)
{
    return std::any_of(
        parts.begin(), parts.end(), [](const UploadPart& part) { return name_size(part) > MAX_NAME_SIZE; });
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
    const std::string media = media_type(content_type);
    request.multipart = media.starts_with("multipart/");
    if (request.multipart && media != "multipart/form-data")
        return refuse(
            connection, policy, request, MHD_HTTP_BAD_REQUEST, "a multipart upload must be multipart/form-data");
    if (request.multipart) {
        const std::optional<std::string> boundary = multipart_boundary(content_type);
        if (!boundary)
            return refuse(connection, policy, request, MHD_HTTP_BAD_REQUEST,
                "the multipart upload's Content-Type has no boundary");
        start_multipart(request.reader, *boundary, policy.api_shape ? API_FIELD : "file");
    }

    if (!charge_request(request, REQUEST_OVERHEAD))
        return refuse_busy(connection, policy, request);
    // A body of unknown length may take up to max_upload. Room for the whole
    // body is taken now, so that a refusal comes before the body is sent.
    if (!take_buffer(budget, request.body, length ? static_cast<std::size_t>(*length) : max_upload,
            std::chrono::steady_clock::now()))
        return refuse_busy(connection, policy, request);
    return MHD_YES;
}

void read_check_body(Request& request, const char* data, std::size_t size)
{
    request.access.bytes += size;
    if (request.refusal != UploadRefusal::none)
        return;
    // A body sent without a length is counted as it comes.
    if (request.access.bytes > request.max_upload) {
        request.refusal = UploadRefusal::too_large;
        drop_body(request);
        return;
    }
    if (!append_to_body(request, data, size)) {
        drop_body(request);
        return;
    }
    // Each scan of what has arrived reads the line it left unfinished again:
    // a body that trickles in tiny pieces is scanned only every few KiB.
    if (request.body.size - request.arrival_scanned < ARRIVAL_STEP)
        return;
    request.arrival_scanned = request.body.size;
    const char* const bytes = request.body.bytes.get();
    if (!request.multipart) {
        check_arrived_timed(request.log, bytes, request.body.size, request.check_seconds);
        return;
    }
    MultipartReader& reader = request.reader;
    read_multipart(reader, std::string_view(bytes, request.body.size));
    while (reader.needs_room) {
        if (!make_room_for_parts(request)) {
            drop_body(request);
            return;
        }
        read_multipart(reader, std::string_view(bytes, request.body.size));
    }
    if (reader.first_certain > 0)
        check_arrived_timed(request.log, bytes + reader.first_begin, reader.first_certain, request.check_seconds);
}

PartsRead finish_parts(Request& request)
{
    const std::string_view body(request.body.bytes.get(), request.body.size);
    MultipartOutcome outcome = finish_multipart(request.reader, body);
    while (request.reader.needs_room) {
        if (!make_room_for_parts(request))
            return PartsRead::busy;
        outcome = finish_multipart(request.reader, body);
    }
    // The closing delimiter ends the last part.
    if (request.reader.delimiters > MAX_PARTS + 1)
        return PartsRead::too_many;
    switch (outcome) {
    case MultipartOutcome::split:
        break;
    case MultipartOutcome::malformed:
        return PartsRead::malformed;
    case MultipartOutcome::unclosed:
        return PartsRead::unclosed;
    }
    return PartsRead::read;
}

Verdict check_part(Request& request, std::string_view body, const UploadPart& part)
{
    const std::size_t size = part.end - part.begin;
    if (!request.multipart)
        return finish_counted(
            request.metrics, request.log, body.data(), body.size(), request.check_seconds, request.appended_search);
    MultipartReader& reader = request.reader;
    // What was scanned must be the start of this very part.
    if (reader.first_found && part.begin == reader.first_begin && size >= reader.first_certain) {
        reader.first_found = false;
        return finish_counted(request.metrics, request.log, body.data() + part.begin, size, request.check_seconds,
            request.appended_search);
    }
    return check_counted(request.metrics, body.data() + part.begin, size, request.appended_search);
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
    case UploadRefusal::none:
        break;
    }
    return refuse(connection, policy, request, MHD_HTTP_INTERNAL_SERVER_ERROR, "the upload was refused");
}

}

MHD_Result answer_check(MHD_Connection* connection, const ReplyPolicy& policy, Request& request)
{
    if (request.refusal != UploadRefusal::none)
        return refuse_read_body(connection, policy, request);
    const std::string_view body(request.body.bytes.get(), request.body.size);
    std::vector<UploadPart> whole;
    if (!request.multipart) {
        whole.emplace_back();
        whole.back().end = body.size();
    } else {
        switch (finish_parts(request)) {
        case PartsRead::read:
            break;
        case PartsRead::too_many:
            return refuse(connection, policy, request, MHD_HTTP_CONTENT_TOO_LARGE,
                "the upload has more than " + std::to_string(MAX_PARTS) + " parts");
        case PartsRead::busy:
            return refuse_busy(connection, policy, request);
        case PartsRead::malformed:
            return refuse(connection, policy, request, MHD_HTTP_BAD_REQUEST, "the multipart upload is malformed");
        case PartsRead::unclosed:
            return refuse(connection, policy, request, MHD_HTTP_BAD_REQUEST,
                "the multipart upload ends before its closing boundary");
        }
        if (request.reader.parts.empty())
            return refuse(connection, policy, request, MHD_HTTP_BAD_REQUEST, "the upload has no part named 'file'");
    }
    const std::vector<UploadPart>& parts = request.multipart ? request.reader.parts : whole;

    const char* query_name = nullptr;
    std::size_t query_name_length = 0;
    const bool query_named = !request.multipart
        && MHD_lookup_connection_value_n(connection, MHD_GET_ARGUMENT_KIND, "name", 4, &query_name, &query_name_length)
            == MHD_YES
        && query_name != nullptr;
    if (name_too_long(parts) || query_name_length > MAX_NAME_SIZE)
        return refuse(connection, policy, request, MHD_HTTP_BAD_REQUEST,
            "a file name is longer than the " + std::to_string(MAX_NAME_SIZE) + " bytes this server accepts");
    const std::size_t bound = answer_size_bound(parts, query_name_length);
    // Waiting would not help an answer that could never fit beside what
    // this request holds.
    if (bound > request.budget->limit - request.reserved - request.body.charged)
        return refuse(connection, policy, request, MHD_HTTP_CONTENT_TOO_LARGE,
            "the answer to this upload would be larger than this server holds: send fewer parts at once");
    HeldAnswerPointer answer = hold_answer(*request.budget, bound);
    if (!answer)
        return refuse_busy(connection, policy, request);
    std::string& text = answer->text;

    std::size_t valid = 0;
    std::size_t failed = 0;
    Verdict verdict;
    if (request.multipart)
        text += '[';
    for (const UploadPart& part : parts) {
        verdict = check_part(request, body, part);
        if (verdict.reason == Reason::internal_error)
            break;
        const std::string name = request.multipart ? part_name(body, part) : std::string(query_name, query_name_length);
        const std::string_view path = name;
        const bool named = request.multipart ? part.has_name : query_named;
        if (request.multipart)
            text += valid + failed == 0 ? "\n" : ",\n";
        text += verdict_json(verdict, named ? &path : nullptr);
        (verdict.reason == Reason::valid ? valid : failed) += 1;
    }
    text += request.multipart ? "\n]\n" : "\n";
    if (verdict.reason == Reason::internal_error) {
        answer.reset();
        return refuse(connection, policy, request, MHD_HTTP_INTERNAL_SERVER_ERROR, describe_verdict(verdict));
    }
    // The logs and their parts are dropped now; the answer is held until it
    // is sent.
    drop_body(request);
    drop_parts(request);
    request.answered = true;
    request.access.status = MHD_HTTP_OK;
    request.access.verdict = log_summary(valid, failed, verdict);
    settle_answer(*answer);
    return send_held_answer(connection, policy, MHD_HTTP_OK, JSON_TYPE, std::move(answer));
}

}
