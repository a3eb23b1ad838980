// SPDX-License-Identifier: ISC

#include "log_reader.h"

namespace vali {

// Each reader sets only its own source; the pointers left null steer the scanner to it.
LogReader file_reader(std::FILE* file)
{
    LogReader reader;
    reader.file = file;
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
