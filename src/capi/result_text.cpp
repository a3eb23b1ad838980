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
    vali::Reason reason{};
    if (!vali::reason_of_value(result->reason, reason))
        return VALI_ERROR_OUT_OF_RANGE;
    if (result->key < -1 || (result->key >= 0 && static_cast<std::size_t>(result->key) >= vali::BUILTIN_KEY_COUNT))
        return VALI_ERROR_OUT_OF_RANGE;
    return VALI_OK;
}

// The report's JSON object, field for field as the report writes it.
std::string result_json(const vali_result& result, const char* path)
{
    std::string out = "{\"path\": ";
    if (path != nullptr)
        vali::append_json_string(out, path);
    else
        out += "null";
    vali::Reason reason{};
    vali::reason_of_value(result.reason, reason);
    if (result.reason == VALI_REASON_VALID)
        out += R"(, "verdict": "valid", "reason": null)";
    else
        out += std::string(R"(, "verdict": "failed", "reason": ")") + vali::reason_code(reason) + '"';
    out += ", \"detail\": ";
    vali::append_json_string(out, field(result.detail, sizeof result.detail));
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
    out += ", \"signed_sha1\": ";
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
    vali::Reason known{};
    if (!vali::reason_of_value(reason, known))
        return VALI_ERROR_OUT_OF_RANGE;
    return vali::write_text(vali::reason_code(known), buffer, size);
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
