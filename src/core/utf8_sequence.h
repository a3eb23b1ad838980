// SPDX-License-Identifier: ISC

#pragma once

#include <cstddef>
#include <string_view>

namespace vali {

// The length of the valid UTF-8 sequence at the front of `bytes`, or 0: no
// overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t utf8_sequence_length(std::string_view bytes);

// Whether all of `bytes` is valid UTF-8.
bool is_utf8(std::string_view bytes);

}
