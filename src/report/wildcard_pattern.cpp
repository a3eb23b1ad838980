// SPDX-License-Identifier: ISC

#include "wildcard_pattern.h"

#include <cstddef>

namespace vali {

namespace {

// \\?\ and \\.\, with either slash.
constexpr std::size_t DEVICE_PREFIX_LENGTH = 4;

bool is_slash(char character) { return character == '\\' || character == '/'; }

bool has_device_prefix(std::string_view argument)
{
    return argument.size() >= DEVICE_PREFIX_LENGTH && is_slash(argument[0]) && is_slash(argument[1])
        && (argument[2] == '?' || argument[2] == '.') && is_slash(argument[3]);
}

}

bool is_wildcard_pattern(std::string_view argument)
{
    // The prefix goes before the search, so \\?\C:\a.igc is no pattern, while \\?\C:\*.igc still
    // is one. An argument that is only the prefix leaves empty text, which holds no wildcard.
    if (has_device_prefix(argument))
        argument.remove_prefix(DEVICE_PREFIX_LENGTH);
    return argument.find_first_of("*?") != std::string_view::npos;
}

}
