// SPDX-License-Identifier: ISC

#pragma once

#include <cstddef>
#include <cstdio>

namespace vali {

// Where the scanner takes a log's bytes from: a file, a function that fills a
// buffer, or a log held whole in memory, which the scanner reads where it stands.
struct LogReader {
    // Read from where it stands, when not null.
    std::FILE* file = nullptr;
    // Else, when not null: fills `buffer` with up to `size` bytes and returns
    // how many, 0 at the end; a failed read sets `error` to its errno (bytes
    // read before it count).
    std::size_t (*read)(void* source, char* buffer, std::size_t size, int& error) = nullptr;
    void* source = nullptr;
    // Else the log in memory.
    const char* bytes = nullptr;
    std::size_t size = 0;
};

// Reads what `file` has from where it stands.
LogReader file_reader(std::FILE* file);

// Reads `size` bytes at `bytes`, which must stay while the reader is used.
LogReader memory_reader(const char* bytes, std::size_t size);

}
