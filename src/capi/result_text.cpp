// SPDX-License-Identifier: ISC

#include "public_key.h"
#include "reason_values.h"
#include "text_out.h"
#include "vali-pelmora.h"
#include "verdict_text.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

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

// A field holding a fact: its text, or null when it is empty.
void append_fact(std::string& out, const char* name, std::string_view fact)
{
    out += std::string(", \"") + name + "\": ";
    if (!fact.empty())
        vali::append_json_string(out, fact);
    else
        out += "null";
}

// The report's JSON object, field for field as the report writes it; a log
// checked alone is the same as no other, so same_as is null.
std::string result_json(const vali_result& result, const char* path)
{
    std::string out = "{\"path\": ";
    if (path != nullptr)
        vali::append_json_string(out, path);
    else
        out += "null";
    if (result.reason == VALI_REASON_VALID)
        out += R"(, "verdict": "valid", "reason": null)";
    else
        out += std::string(R"(, "verdict": "failed", "reason": ")") + vali::code_of_value(result.reason) + '"';
    append_fact(out, "cause", result.reason == VALI_REASON_OTHER_MAKER ? vali::code_of_value(result.cause) : "");
    out += ", \"detail\": ";
    vali::append_json_string(out, field(result.detail, sizeof result.detail));
    append_fact(out, "advice", field(result.advice, sizeof result.advice));
    char line[24] = "null";
    if (result.line != 0)
        (void)std::snprintf(line, sizeof line, "%" PRIu64, result.line);
    out += ", \"line\": ";
    out += line;
    out += ", \"maker\": ";
    // All three bytes of the code, as the report writes them.
    if (result.maker[0] != '\0')
        vali::append_json_string(out, std::string_view(result.maker, VALI_MAKER_SIZE - 1));
    else
        out += "null";
    append_fact(out, "recorder", field(result.recorder, sizeof result.recorder));
    append_fact(out, "date", field(result.date, sizeof result.date));
    append_fact(out, "pilot", field(result.pilot, sizeof result.pilot));
    append_fact(out, "competition_id", field(result.competition_id, sizeof result.competition_id));
    append_fact(out, "glider_id", field(result.glider_id, sizeof result.glider_id));
    append_fact(out, "glider_type", field(result.glider_type, sizeof result.glider_type));
    out += R"(, "same_as": null, "signed_sha1": )";
    if (result.signed_sha1_known != 0) {
        out += '"';
        for (const unsigned char byte : result.signed_sha1) {
            out += HEX_DIGITS[byte >> 4];
            out += HEX_DIGITS[byte & 0x0F];
        }
        out += '"';
    } else {
        out += "null";
    }
    out += ", \"key\": ";
    if (result.key >= 0)
        vali::append_json_string(out, vali::BUILTIN_KEYS[result.key].name);
    else
        out += "null";
    out += '}';
    return out;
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
