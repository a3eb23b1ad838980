// SPDX-License-Identifier: ISC

#include "cpu_count.h"
#include "reason_values.h"
#include "vali-pelmora.h"
#include "verdict.h"
#include "verdict_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

// fill_result copies these fields with memcpy, taking the byte count from the C record's field, so
// a size that drifts from the library's must stop the build rather than read past the source or
// cut it short.
static_assert(VALI_MAKER_SIZE == vali::MAKER_CODE_LENGTH + 1);
static_assert(VALI_SHA1_SIZE == vali::DIGEST_SIZE);
static_assert(VALI_RECORDER_SIZE == vali::RECORDER_LENGTH + 1);
static_assert(VALI_DATE_SIZE == vali::DATE_SIZE);
static_assert(VALI_PILOT_SIZE == vali::FACT_SIZE && VALI_COMPETITION_ID_SIZE == vali::FACT_SIZE
    && VALI_GLIDER_ID_SIZE == vali::FACT_SIZE && VALI_GLIDER_TYPE_SIZE == vali::FACT_SIZE);

namespace {

// The words and the advice are a few hundred bytes at most; a cut would still
// leave text that the JSON escapes.
template <std::size_t SIZE> void copy_text(std::string_view text, char (&field)[SIZE])
{
    // One byte is held back for the zero: 10 bytes of text in a field of 8 keep 7, and the zero
    // goes to index 7.
    const std::size_t kept = std::min(text.size(), SIZE - 1);
    std::memcpy(field, text.data(), kept);
    field[kept] = '\0';
}

// Builds the whole record in a local and assigns it last, so a return of VALI_ERROR_INTERNAL
// leaves the caller's record as it was. The return value says only whether the record was filled:
// a log that fails its check still gives VALI_OK.
int fill_result(const vali::Verdict& verdict, vali_result* result)
{
    vali_result filled{};
    // The assignment at the end overwrites every field, so the caller's own size is carried over;
    // left at zero, it would make check_arguments refuse the record on its next use.
    filled.size = result->size;
    filled.cause = vali::reason_value(verdict.reason);
    // For another maker's log the two differ: cause keeps what the check found, while reason, and
    // valid which follows from it, tell what to show.
    filled.reason = vali::from_other_maker(verdict) ? VALI_REASON_OTHER_MAKER : filled.cause;
    filled.valid = filled.reason == VALI_REASON_VALID ? 1 : 0;
    filled.line = verdict.line;
    std::memcpy(filled.maker, verdict.maker, sizeof filled.maker);
    filled.key = verdict.key;
    // The digest bytes are copied either way, so a reader must look at this flag first, as
    // result_json does.
    filled.signed_sha1_known = verdict.scan_finished ? 1 : 0;
    std::memcpy(filled.signed_sha1, verdict.signed_sha1, sizeof filled.signed_sha1);
    // Caught here because vali_check_bytes calls this function with no try block of its own.
    try {
        copy_text(vali::describe_verdict(verdict), filled.detail);
    } catch (const std::bad_alloc&) {
        return VALI_ERROR_INTERNAL;
    }
    copy_text(vali::verdict_advice(verdict), filled.advice);
    const vali::HeaderFacts& facts = verdict.facts;
    std::memcpy(filled.recorder, facts.recorder, sizeof filled.recorder);
    std::memcpy(filled.date, facts.date, sizeof filled.date);
    std::memcpy(filled.pilot, facts.pilot, sizeof filled.pilot);
    std::memcpy(filled.competition_id, facts.competition_id, sizeof filled.competition_id);
    std::memcpy(filled.glider_id, facts.glider_id, sizeof filled.glider_id);
    std::memcpy(filled.glider_type, facts.glider_type, sizeof filled.glider_type);
    *result = filled;
    return VALI_OK;
}

#ifdef _WIN32

// fopen would take the path in the caller's code page, which a DLL cannot
// set, as a program's manifest does: the header promises UTF-8.
vali::Verdict validate_path(const char* path, std::size_t free_cpus)
{
    using FilePtr = std::unique_ptr<std::FILE, decltype(&std::fclose)>;
    vali::Verdict verdict;
    // Set ahead for both early returns below, which then add only the error number.
    verdict.reason = vali::Reason::cannot_open;
    // With -1 the length counts the closing zero, so an empty path gives 1, and 0 means the
    // conversion failed, as it does for bytes that are not UTF-8.
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (length <= 0) {
        verdict.open_error = EILSEQ;
        return verdict;
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide.data(), length);
    const FilePtr file(_wfopen(wide.c_str(), L"rb"), &std::fclose);
    if (!file) {
        verdict.open_error = errno;
        return verdict;
    }
    return vali::validate_open_file(file.get(), free_cpus);
}

#else

vali::Verdict validate_path(const char* path, std::size_t free_cpus) { return vali::validate_file(path, free_cpus); }

#endif

// The caller must set size before the call; a larger one passes.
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

extern "C" int vali_check_file_with(const char* path, const vali_options* options, vali_result* result)
{
    if (path == nullptr)
        return VALI_ERROR_NULL_ARGUMENT;
    if (const int status = check_arguments(result); status != VALI_OK)
        return status;
    // A record smaller than ours may end where the caller's memory ends.
    if (options != nullptr && options->size < sizeof(vali_options))
        return VALI_ERROR_OUT_OF_RANGE;
    // Null options mean the automatic choice.
    const int hashing = options != nullptr ? options->hashing : VALI_HASHING_AUTO;
    if (hashing != VALI_HASHING_AUTO && hashing != VALI_HASHING_CALLING_THREAD)
        return VALI_ERROR_OUT_OF_RANGE;
    try {
        // A count of 1 stands for hashing on the calling thread.
        return fill_result(validate_path(path, hashing == VALI_HASHING_AUTO ? vali::usable_cpus() : 1), result);
    } catch (const std::bad_alloc&) {
        return VALI_ERROR_INTERNAL;
    }
}

extern "C" int vali_check_file(const char* path, vali_result* result)
{
    return vali_check_file_with(path, nullptr, result);
}

// A null pointer with size 0 is taken as an empty log and gets a verdict, not an argument error.
extern "C" int vali_check_bytes(const void* bytes, std::size_t size, vali_result* result)
{
    if (bytes == nullptr && size != 0)
        return VALI_ERROR_NULL_ARGUMENT;
    if (const int status = check_arguments(result); status != VALI_OK)
        return status;
    return fill_result(vali::validate_bytes(static_cast<const char*>(bytes), size), result);
}
