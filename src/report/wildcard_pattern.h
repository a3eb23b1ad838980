// SPDX-License-Identifier: ISC

#pragma once

#include <string_view>

namespace vali {

// Whether `argument` holds the * or ? of a wildcard pattern. On Windows, where
// no file name may hold either and the C runtime expands a pattern only when
// it matches, such an argument is a pattern that matched no file. The ? of a
// \\?\ or \\.\ prefix names a kind of path, not a wildcard.
bool is_wildcard_pattern(std::string_view argument);

}
