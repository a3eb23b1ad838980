// SPDX-License-Identifier: ISC

#include "path_list.h"

#include "directory_names.h"
#include "path_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vali {

namespace {

namespace fs = std::filesystem;

constexpr char LOG_SUFFIX[] = ".igc";
constexpr std::size_t LOG_SUFFIX_LENGTH = sizeof(LOG_SUFFIX) - 1;

int keep_standard_input(std::FILE* /*file*/) { return 0; }

bool is_directory(const std::string& path)
{
    std::error_code error;
    return fs::is_directory(native_path(path), error);
}

// Only regular files are taken from a walk: a FIFO or a device named like a
// log would hold the run up or never end. A link that cannot be followed is
// taken, so that the verdict names it.
bool entry_is_log_file(const fs::path& entry, fs::file_type type)
{
    if (type == fs::file_type::regular)
        return true;
    if (type != fs::file_type::symlink)
        return false;
    std::error_code error;
    const fs::file_status target = fs::status(entry, error);
    return error || target.type() == fs::file_type::not_found || target.type() == fs::file_type::regular;
}

std::string joined(const std::string& directory, const std::string& name)
{
    return !directory.empty() && is_path_separator(directory.back()) ? directory + name
                                                                     : directory + PATH_SEPARATOR + name;
}

// errno of a failed directory read or status.
int error_number(const std::error_code& error)
{
    const int number = error.default_error_condition().value();
    return error.default_error_condition().category() == std::generic_category() && number != 0 ? number : EIO;
}

// Reads the subdirectories and logs of `path`, and the files that look like
// logs, sorted by name, and counts the other entries in `passed`; errno when
// it cannot, else 0.
int read_directory(const std::string& path, DirectoryLevel& level, PassedOver& passed)
{
    level.path = path;
    level.entries.clear();
    level.next = 0;
    const std::error_code error = for_each_name(native_path(path), [&](const fs::path& file_name) {
        const std::string name = path_text(file_name);
        // Its own path may be long where the directory's is not.
        const fs::path entry = native_path(joined(path, name));
        // Only real directories are walked: a symbolic link to one could lead back up.
        std::error_code no_type;
        const fs::file_type type = fs::symlink_status(entry, no_type).type();
        // An entry of unknown type may be a log or a directory of them: it is
        // named, never passed over, unless it is no log and has gone since
        // the directory was read.
        if (no_type) {
            const int number = error_number(no_type);
            if (number != ENOENT || is_log_name(name))
                level.entries.push_back({name, false, number});
            return;
        }
        const bool subdirectory = type == fs::file_type::directory;
        if (subdirectory || (is_log_name(name) && entry_is_log_file(entry, type))) {
            level.entries.push_back({name, subdirectory, 0});
            return;
        }
        const bool readable = !is_log_name(name) && entry_is_log_file(entry, type);
        const Likeness likeness = readable ? file_likeness(entry, name) : Likeness::none;
        if (likeness != Likeness::none)
            level.entries.push_back({name, false, 0, likeness});
        else
            ++passed.files;
    });
    if (error)
        return error_number(error);
    std::sort(level.entries.begin(), level.entries.end(),
        [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return 0;
}

// Starts walking `path`; false, with `log` naming it, when it cannot be read.
bool enter_directory(PathList& paths, const std::string& path, LogPath& log)
{
    paths.walk.emplace_back();
    const int error = read_directory(path, paths.walk.back(), paths.passed_over);
    if (error == 0)
        return true;
    paths.walk.pop_back();
    log.path = path;
    log.error = error;
    return false;
}

// The next path of the list file; false at its end or at a read error. An
// entry that cannot name a file is kept to its first PATH_MAX bytes, with
// log.error saying why.
bool next_listed_path(PathList& paths, LogPath& log)
{
    std::FILE* list = paths.list.get();
    if (list == nullptr)
        return false;
    for (;;) {
        log.path.clear();
        log.error = 0;
        int byte = 0;
        while ((byte = std::getc(list)) != EOF && byte != paths.separator) {
            // The system would take the path only up to the zero byte: another file.
            if (byte == '\0')
                log.error = EINVAL;
            if (log.path.size() < PATH_MAX)
                log.path += static_cast<char>(byte);
            else
                log.error = ENAMETOOLONG;
        }
        // A path cut short by a read error is not the path that was listed.
        if (std::ferror(list) != 0)
            break;
        // A list written on Windows ends its lines in CR LF.
        if (byte == '\n' && paths.separator == '\n' && !log.path.empty() && log.path.back() == '\r')
            log.path.pop_back();
        // An empty entry names nothing: a blank line, or a list that ends in two separators.
        if (!log.path.empty())
            return true;
        if (byte == EOF)
            break;
    }
    if (std::ferror(list) != 0)
        paths.list_error = errno != 0 ? errno : EIO;
    paths.list.reset();
    return false;
}

bool next_given_path(PathList& paths, LogPath& log)
{
    if (paths.next_argument < paths.arguments.size()) {
        log.path = paths.arguments[paths.next_argument];
        ++paths.next_argument;
        return true;
    }
    return next_listed_path(paths, log);
}

}

bool is_log_name(const std::string& name)
{
    if (name.size() < LOG_SUFFIX_LENGTH)
        return false;
    const std::size_t start = name.size() - LOG_SUFFIX_LENGTH;
    for (std::size_t i = 0; i < LOG_SUFFIX_LENGTH; ++i)
        if (std::tolower(static_cast<unsigned char>(name[start + i])) != LOG_SUFFIX[i])
            return false;
    return true;
}

bool open_list_file(PathList& paths, const std::string& file_name, char separator)
{
    paths.separator = separator;
    if (file_name == "-") {
        paths.list = ListFile(stdin, &keep_standard_input);
        return true;
    }
    paths.list = ListFile(std::fopen(file_name.c_str(), "rb"), &std::fclose);
    return paths.list != nullptr;
}

bool next_log_path(PathList& paths, LogPath& log)
{
    log.error = 0;
    log.walked = false;
    log.likeness = Likeness::none;
    for (;;) {
        if (!paths.walk.empty()) {
            DirectoryLevel& level = paths.walk.back();
            if (level.next == level.entries.size()) {
                paths.walk.pop_back();
                continue;
            }
            const DirectoryEntry& entry = level.entries[level.next];
            ++level.next;
            const std::string path = joined(level.path, entry.name);
            if (!entry.directory) {
                log.path = path;
                log.error = entry.error;
                log.walked = true;
                log.likeness = entry.likeness;
                return true;
            }
            if (!enter_directory(paths, path, log))
                return true;
            continue;
        }
        if (!next_given_path(paths, log))
            return false;
        if (log.error != 0 || !is_directory(log.path))
            return true;
        if (!enter_directory(paths, log.path, log))
            return true;
    }
}

}
