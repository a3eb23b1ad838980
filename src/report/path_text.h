// SPDX-License-Identifier: ISC

#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vali {

// Paths are held as UTF-8 text on Windows and as the system's bytes elsewhere.
#ifdef _WIN32
constexpr char PATH_SEPARATOR = '\\';
#else
constexpr char PATH_SEPARATOR = '/';
#endif

bool is_path_separator(char character);

// The path that `text` names, in a form the system takes at any length.
std::filesystem::path native_path(const std::string& text);

// The text of `path`, as the program's other paths are held.
std::string path_text(const std::filesystem::path& path);

// `path` as a line of text shows it: as printable() shows any text, but for
// the backslashes of a Windows path, which stay single.
std::string shown_path(std::string_view path);

}
