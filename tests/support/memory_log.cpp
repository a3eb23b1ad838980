// SPDX-License-Identifier: ISC

#include "memory_log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vali {

namespace {

// Returns 0 both at the end of the bytes and on failure; just a failure sets error, which is
// otherwise left untouched.
std::size_t read_memory(void* source, char* buffer, std::size_t size, int& error)
{
    auto* stream = static_cast<MemoryStream*>(source);
    // Failed reads count too, so a read that fails once also uses up its turn in read_sizes.
    ++stream->reads;
    if (stream->position >= stream->fail_after || stream->reads == stream->failing_read) {
        error = EIO;
        return 0;
    }
    // Sizes {3, 5} give limits of 3, 5, 3 and so on. The list must not be empty, as its length is
    // the divisor.
    const std::size_t read_size = stream->read_sizes[(stream->reads - 1) % stream->read_sizes.size()];
    const std::size_t available = std::min(stream->bytes.size(), stream->fail_after) - stream->position;
    const std::size_t count = std::min({size, read_size, available});
    std::memcpy(buffer, stream->bytes.data() + stream->position, count);
    stream->position += count;
    return count;
}

MemoryLog open_stream(MemoryStream stream)
{
    // The stream lives on the heap so that its address, which the reader keeps as a raw pointer,
    // stays the same when the MemoryLog is moved.
    MemoryLog log{std::make_unique<MemoryStream>(std::move(stream)), {}};
    log.reader.read = &read_memory;
    log.reader.source = log.stream.get();
    return log;
}

}

MemoryLog memory_log(const std::string& bytes, std::size_t read_size, std::size_t fail_after)
{
    // The inner braces make a list holding one size, not read_size elements.
    return open_stream({bytes, {read_size}, fail_after});
}

MemoryLog memory_log_failing_once(const std::string& bytes, std::size_t read_size, std::size_t failing_read)
{
    return open_stream({bytes, {read_size}, NEVER_FAILS, failing_read});
}

MemoryLog memory_log(const std::string& bytes, const std::vector<std::size_t>& read_sizes)
{
    return open_stream({bytes, read_sizes, NEVER_FAILS});
}

}
