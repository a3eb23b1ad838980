// SPDX-License-Identifier: ISC

#include "reason_values.h"
#include "vali-pelmora.h"
#include "verdict.h"
#include "verdict_text.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

static_assert(VALI_MAKER_SIZE == vali::MAKER_CODE_LENGTH + 1);
static_assert(VALI_SHA1_SIZE == vali::DIGEST_SIZE);

namespace {

int fill_result(const vali::Verdict& verdict, vali_result* result)
{
    vali_result filled{};
    filled.size = result->size;
    filled.reason = vali::reason_value(verdict.reason);
    filled.valid = filled.reason == VALI_REASON_VALID ? 1 : 0;
    filled.line = verdict.line;
    std::memcpy(filled.maker, verdict.maker, sizeof filled.maker);
    filled.key = verdict.key;
    filled.signed_sha1_known = verdict.scan_finished ? 1 : 0;
    std::memcpy(filled.signed_sha1, verdict.signed_sha1, sizeof filled.signed_sha1);
    try {
        const std::string words = vali::describe_verdict(verdict);
        // The words are at most a few hundred bytes; a cut would still leave valid escapes.
        const std::size_t kept = std::min(words.size(), sizeof filled.detail - 1);
        std::memcpy(filled.detail, words.data(), kept);
    } catch (const std::bad_alloc&) {
        return VALI_ERROR_INTERNAL;
    }
    // The header facts (recorder, date, pilot, competition_id, glider_id,
    // glider_type) stay empty: the library's verdict does not read them yet.
    *result = filled;
    return VALI_OK;
}

int check_arguments(const vali_result* result)
{
    if (result == nullptr)
        return VALI_ERROR_NULL_ARGUMENT;
    // A smaller record is one this library's fields do not fit.
    if (result->size < sizeof(vali_result))
        return VALI_ERROR_RESULT_SIZE;
    return VALI_OK;
}

}

extern "C" int vali_check_file(const char* path, vali_result* result)
{
    if (path == nullptr)
        return VALI_ERROR_NULL_ARGUMENT;
    if (const int status = check_arguments(result); status != VALI_OK)
        return status;
    return fill_result(vali::validate_file(path), result);
}

extern "C" int vali_check_bytes(const void* bytes, std::size_t size, vali_result* result)
{
    if (bytes == nullptr && size != 0)
        return VALI_ERROR_NULL_ARGUMENT;
    if (const int status = check_arguments(result); status != VALI_OK)
        return status;
    return fill_result(vali::validate_bytes(static_cast<const char*>(bytes), size), result);
}
