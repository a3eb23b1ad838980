// SPDX-License-Identifier: ISC

#include "directory_names.h"

#ifdef _WIN32
#include <windows.h>

#include <cerrno>
#include <memory>
#include <string_view>
#endif

namespace vali {

#ifdef _WIN32

namespace {

// Gives a directory's names to a callback one at a time, with one implementation for Windows and
// one for other systems. The Windows one turns the search's error codes into errno values of the
// generic category, with EIO for those it does not map. Names handed over before a read fails are
// not taken back, so a caller may get both names and an error.
int errno_number(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
        return EACCES;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}

std::error_code search_error(DWORD error) { return {errno_number(error), std::generic_category()}; }

struct FindCloser {
    void operator()(HANDLE handle) const { (void)FindClose(handle); }
};
using FindHandle = std::unique_ptr<void, FindCloser>;

}

// MinGW's directory iterator opens a directory through a C runtime call
// that refuses a path past MAX_PATH, even in the "\\?\" form; the system's
// own search takes it.
std::error_code for_each_name(
    const std::filesystem::path& path, const std::function<void(const std::filesystem::path&)>& take)
{
    WIN32_FIND_DATAW found;
    // A successful open already fills `found` with the first entry, hence the do-while below.
    const HANDLE first = FindFirstFileExW(
        (path / L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (first == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A drive's root may hold nothing, not even "." and "..".
        return error == ERROR_FILE_NOT_FOUND ? std::error_code() : search_error(error);
    }
    // Owned only after the check above: a failed search gives INVALID_HANDLE_VALUE, which is not
    // null, so the closer would run on it.
    const FindHandle search(first);
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..")
            take(std::filesystem::path(name));
    } while (FindNextFileW(search.get(), &found));
    // FindNextFileW returns false at the end and on failure alike; only the last error tells them
    // apart, and it is read before `search` closes the handle.
    const DWORD error = GetLastError();
    return error == ERROR_NO_MORE_FILES ? std::error_code() : search_error(error);
}

#else

std::error_code for_each_name(
    const std::filesystem::path& path, const std::function<void(const std::filesystem::path&)>& take)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(path, error);
    // The error is tested first, as a failed open or increment also leaves the iterator equal to
    // the end.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error))
        take(entries->path().filename());
    return error;
}

#endif

}
