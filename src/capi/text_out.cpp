// SPDX-License-Identifier: ISC

#include "text_out.h"

#include "vali-pelmora.h"

#include <climits>
#include <cstring>

namespace vali {

// Copies a text out whole or not at all: "abc" needs a size of 4, and a size of 3 gets just the
// zero byte, yet both return 3.
int write_text(std::string_view text, char* buffer, std::size_t size)
{
    if (buffer == nullptr && size != 0)
        return VALI_ERROR_NULL_ARGUMENT;
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        return VALI_ERROR_INTERNAL;
    if (size > text.size()) {
        std::memcpy(buffer, text.data(), text.size());
        buffer[text.size()] = '\0';
    } else if (size > 0) {
        buffer[0] = '\0';
    }
    return static_cast<int>(text.size());
}

}
