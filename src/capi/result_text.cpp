// SPDX-License-Identifier: ISC

#include "public_key.h"
#include "reason_values.h"
#include "text_out.h"
#include "vali-pelmora.h"
#include "verdict_text.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace {

// A text field of a caller's record, which may lack its zero byte.
std::string_view field(const char* text, std::size_t size) { return {text, strnlen(text, size)}; }

// A record this library can read the fields of: one it filled, or one made
// to look like it.
int check_record(const vali_result* result)
{
    if (result == nullptr)
        return VALI_ERROR_NULL_ARGUMENT;
    if (result->size < sizeof(vali_result))
        return VALI_ERROR_RESULT_SIZE;
    if (vali::code_of_value(result->reason) == nullptr || vali::code_of_value(result->cause) == nullptr)
        return VALI_ERROR_OUT_OF_RANGE;
    if (result->key < -1 || (result->key >= 0 && static_cast<std::size_t>(result->key) >= vali::BUILTIN_KEY_COUNT))
        return VALI_ERROR_OUT_OF_RANGE;
    return VALI_OK;
}

// The report's JSON object, field for field as the report writes it; a log
// checked alone is the same as no other, so same_as is null.
std::string result_json(const vali_result& result, const char* path)
{
    const std::string_view key
        = result.key >= 0 ? std::string_view(vali::BUILTIN_KEYS[result.key].name) : std::string_view();
    const vali::VerdictFields fields{
        .reason = result.reason == VALI_REASON_VALID ? "" : vali::code_of_value(result.reason),
        .if_checked = result.reason == VALI_REASON_OTHER_MAKER ? vali::code_of_value(result.cause) : "",
        .detail = field(result.detail, sizeof result.detail),
        .advice = field(result.advice, sizeof result.advice),
        .line = result.line,
        // All three bytes of the code, as the report writes them.
        .maker = result.maker[0] != '\0' ? std::string_view(result.maker, VALI_MAKER_SIZE - 1) : std::string_view(),
        .recorder = field(result.recorder, sizeof result.recorder),
        .date = field(result.date, sizeof result.date),
        .pilot = field(result.pilot, sizeof result.pilot),
        .competition_id = field(result.competition_id, sizeof result.competition_id),
        .glider_id = field(result.glider_id, sizeof result.glider_id),
        .glider_type = field(result.glider_type, sizeof result.glider_type),
        .signed_sha1 = result.signed_sha1_known != 0 ? result.signed_sha1 : nullptr,
        .key = key};
    if (path == nullptr)
        return vali::fields_json(fields, nullptr, nullptr);
    const std::string_view shown_path(path);
    return vali::fields_json(fields, &shown_path, nullptr);
}

}

extern "C" int vali_reason_code(int reason, char* buffer, std::size_t size)
{
    const char* code = vali::code_of_value(reason);
    if (code == nullptr)
        return VALI_ERROR_OUT_OF_RANGE;
    return vali::write_text(code, buffer, size);
}

extern "C" int vali_result_words(const vali_result* result, char* buffer, std::size_t size)
{
    if (const int status = check_record(result); status != VALI_OK)
        return status;
    return vali::write_text(field(result->detail, sizeof result->detail), buffer, size);
}

extern "C" int vali_result_json(const vali_result* result, const char* path, char* buffer, std::size_t size)
{
    if (const int status = check_record(result); status != VALI_OK)
        return status;
    try {
        return vali::write_text(result_json(*result, path), buffer, size);
    } catch (const std::bad_alloc&) {
        return VALI_ERROR_INTERNAL;
    }
}
