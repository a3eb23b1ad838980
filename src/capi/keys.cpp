// SPDX-License-Identifier: ISC

#include "key_fingerprint.h"
#include "public_key.h"
#include "text_out.h"
#include "vali-pelmora.h"
#include "version.h"

#include <new>
#include <string>

namespace {

// Answers questions about the built-in keys, numbered from 0 to BUILTIN_KEY_COUNT - 1. The
// functions that take an index test it here before they touch BUILTIN_KEYS, and a negative index
// is refused before the cast to an unsigned type. Where a call may allocate, bad_alloc becomes a
// status, so that it does not cross into C.
bool is_key(int index) { return index >= 0 && static_cast<std::size_t>(index) < vali::BUILTIN_KEY_COUNT; }

}

extern "C" int vali_key_count(void) { return static_cast<int>(vali::BUILTIN_KEY_COUNT); }

extern "C" int vali_key_name(int index, char* buffer, std::size_t size)
{
    if (!is_key(index))
        return VALI_ERROR_OUT_OF_RANGE;
    return vali::write_text(vali::BUILTIN_KEYS[index].name, buffer, size);
}

extern "C" int vali_key_fingerprint(int index, char* buffer, std::size_t size)
{
    if (!is_key(index))
        return VALI_ERROR_OUT_OF_RANGE;
    try {
        const std::string fingerprint = vali::key_fingerprint(vali::BUILTIN_KEYS[index]);
        // A caller's buffer of VALI_FINGERPRINT_SIZE bytes must hold 64 digits and the zero, so
        // any other length is an error.
        if (fingerprint.size() != VALI_FINGERPRINT_SIZE - 1)
            return VALI_ERROR_INTERNAL;
        return vali::write_text(fingerprint, buffer, size);
    } catch (const std::bad_alloc&) {
        return VALI_ERROR_INTERNAL;
    }
}

extern "C" int vali_key_is_demonstration(int index)
{
    if (!is_key(index))
        return VALI_ERROR_OUT_OF_RANGE;
    try {
        // The answer is 1 or 0, which stays distinct from the negative statuses.
        return vali::is_demonstration_key(vali::BUILTIN_KEYS[index]) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return VALI_ERROR_INTERNAL;
    }
}

extern "C" int vali_demonstration_build(void)
{
    try {
        return vali::demonstration_build() ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return VALI_ERROR_INTERNAL;
    }
}

extern "C" const char* vali_version(void) { return VALI_VERSION; }
