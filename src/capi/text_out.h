// SPDX-License-Identifier: ISC

#pragma once

#include <cstddef>
#include <string_view>

namespace vali {

// Writes `text` and a closing zero byte to `buffer` when all of it fits in
// `size` bytes, else only a zero byte at its start (when size > 0); returns
// text's length, or VALI_ERROR_NULL_ARGUMENT for a null buffer of a size
// above 0, or VALI_ERROR_INTERNAL for a text longer than an int counts.
int write_text(std::string_view text, char* buffer, std::size_t size);

}
