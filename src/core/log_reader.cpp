// SPDX-License-Identifier: ISC

#include "log_reader.h"

#include <cerrno>

namespace vali {

namespace {

std::size_t read_file(void* source, char* buffer, std::size_t size, int& error)
{
    auto* file = static_cast<std::FILE*>(source);
    const std::size_t got = std::fread(buffer, 1, size, file);
    if (std::ferror(file) != 0)
        error = errno != 0 ? errno : EIO;
    return got;
}

}

LogReader file_reader(std::FILE* file)
{
    LogReader reader;
    reader.read = &read_file;
    reader.source = file;
    return reader;
}

LogReader memory_reader(const char* bytes, std::size_t size)
{
    LogReader reader;
    reader.bytes = bytes;
    reader.size = size;
    return reader;
}

}
