// SPDX-License-Identifier: ISC

#pragma once

#include "log_likeness.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vali {

// A log to check, or an entry on the way whose type or content could not be read.
struct LogPath {
    std::string path;
    // errno of the entry that could not be read; 0 for a log.
    int error = 0;
    // Found in a directory, rather than given by name.
    bool walked = false;
    // A file a walk found that is not taken as a log but looks like one: it
    // gets a line of its own, unchecked.
    Likeness likeness = Likeness::none;
};

struct DirectoryEntry {
    std::string name;
    bool directory = false;
    // errno of an entry whose type could not be read, else 0.
    int error = 0;
    Likeness likeness = Likeness::none;
};

// One directory of a walk: its entries, sorted, and how many are taken.
struct DirectoryLevel {
    std::string path;
    std::vector<DirectoryEntry> entries;
    std::size_t next = 0;
};

// How many entries of walked directories were neither taken as logs nor
// look like one.
struct PassedOver {
    std::uint64_t files = 0;
};

using ListFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The paths of the command line, then those of a list file, with each
// directory among them walked where it stands. Only the directories being
// walked are held, never the whole list.
struct PathList {
    std::vector<std::string> arguments;
    std::size_t next_argument = 0;
    ListFile list{nullptr, &std::fclose};
    char separator = '\n';
    // errno of a failed read of the list.
    int list_error = 0;
    std::vector<DirectoryLevel> walk;
    PassedOver passed_over;
};

// Sets the list file, "-" for standard input; false, with errno set, when
// it cannot be opened.
bool open_list_file(PathList& paths, const std::string& file_name, char separator);

// The next log, or false at the end (and at a read error of the list, which
// list_error then tells).
bool next_log_path(PathList& paths, LogPath& log);

// Whether the file name ends in ".igc", in any letter case.
bool is_log_name(const std::string& name);

}
