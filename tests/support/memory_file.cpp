// SPDX-License-Identifier: ISC

#include "memory_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vali {

namespace {

// Created on the heap by the open functions and deleted by close_memory when the FILE is closed.
// They fill it by position, so the order of the fields matters.
struct MemoryStream {
    std::string bytes;
    std::vector<std::size_t> read_sizes;
    std::size_t fail_after;
    std::size_t failing_read = 0;
    std::size_t position = 0;
    std::size_t reads = 0;
};

ssize_t read_memory(void* cookie, char* buffer, std::size_t size)
{
    auto* stream = static_cast<MemoryStream*>(cookie);
    // Tested before the read is counted, and true again on each later call, so this failure is
    // permanent.
    if (stream->position >= stream->fail_after) {
        errno = EIO;
        return -1;
    }
    // The count is 1 on the first read, so a failing_read of 0 never matches. The position stays
    // put, and the next read returns the bytes this one withheld.
    if (++stream->reads == stream->failing_read) {
        errno = EIO;
        return -1;
    }
    const std::size_t read_size = stream->read_sizes[(stream->reads - 1) % stream->read_sizes.size()];
    // Stops a read at fail_after. With 10 bytes, a read size of 4 and fail_after 6, the reads
    // return 4, then 2, then fail. At the end of the bytes the count is 0, which stdio takes as
    // end of file.
    const std::size_t available = std::min(stream->bytes.size(), stream->fail_after) - stream->position;
    const std::size_t count = std::min({size, read_size, available});
    std::memcpy(buffer, stream->bytes.data() + stream->position, count);
    stream->position += count;
    return static_cast<ssize_t>(count);
}

int close_memory(void* cookie)
{
    delete static_cast<MemoryStream*>(cookie);
    return 0;
}

FilePtr open_stream(MemoryStream* stream)
{
    // The seek function stays null, so the stream can't be repositioned.
    cookie_io_functions_t functions{};
    functions.read = read_memory;
    functions.close = close_memory;
    return FilePtr(fopencookie(stream, "rb", functions), &std::fclose);
}

}

FilePtr open_memory_file(const std::string& bytes, std::size_t read_size, std::size_t fail_after)
{
    return open_stream(new MemoryStream{bytes, {read_size}, fail_after});
}

FilePtr open_memory_file_failing_once(const std::string& bytes, std::size_t read_size, std::size_t failing_read)
{
    return open_stream(new MemoryStream{bytes, {read_size}, NEVER_FAILS, failing_read});
}

FilePtr open_memory_file(const std::string& bytes, const std::vector<std::size_t>& read_sizes)
{
    return open_stream(new MemoryStream{bytes, read_sizes, NEVER_FAILS});
}

}
