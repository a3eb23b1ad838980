// SPDX-License-Identifier: ISC

#include "path_text.h"

namespace vali {

bool is_path_separator(char character)
{
#ifdef _WIN32
    return character == '\\' || character == '/';
#else
    return character == '/';
#endif
}

// The narrow strings of std::filesystem are in the system's code page on
// Windows, whatever the program's own is; the UTF-8 ones are UTF-8 there.
std::filesystem::path native_path(const std::string& text)
{
#ifdef _WIN32
    return {std::u8string(text.begin(), text.end())};
#else
    return {text};
#endif
}

std::string path_text(const std::filesystem::path& path)
{
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
#else
    return path.native();
#endif
}

}
