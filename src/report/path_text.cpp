// SPDX-License-Identifier: ISC

#include "path_text.h"

#include "verdict_text.h"

#ifdef _WIN32
#include <cwchar>
#include <system_error>
#endif

namespace vali {

namespace {

#ifdef _WIN32

// Past this many characters, a full path reaches Windows' calls only in the
// "\\?\" form, which they take as it stands, past MAX_PATH too.
constexpr std::size_t LONG_PATH_LENGTH = 248;
constexpr wchar_t VERBATIM_PREFIX[] = L"\\\\?\\";
constexpr wchar_t VERBATIM_SHARE_PREFIX[] = L"\\\\?\\UNC\\";

std::filesystem::path verbatim(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error).lexically_normal();
    const std::wstring& name = full.native();
    if (error || name.size() < LONG_PATH_LENGTH || name.starts_with(VERBATIM_PREFIX) || name.starts_with(L"\\\\.\\"))
        return path;
    if (name.starts_with(L"\\\\"))
        return {VERBATIM_SHARE_PREFIX + name.substr(2)};
    return {VERBATIM_PREFIX + name};
}

#endif

}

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
    return verbatim(std::filesystem::path(std::u8string(text.begin(), text.end())));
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

#ifdef _WIN32

// Windows writes backslashes between a path's names, and so does the line:
// only the names go through printable(), whose escapes of what cannot be
// shown still start with one.
std::string shown_path(std::string_view path)
{
    std::string out;
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find('\\', start);
        out += printable(path.substr(start, end - start));
        if (end == std::string_view::npos)
            return out;
        out += '\\';
        start = end + 1;
    }
}

#else

std::string shown_path(std::string_view path) { return printable(path); }

#endif

}
