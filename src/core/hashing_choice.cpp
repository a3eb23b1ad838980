// SPDX-License-Identifier: ISC

#include "hashing_choice.h"

#include <sys/stat.h>

#include <cstdint>

namespace vali {

namespace {

// Weighs free CPUs, then file type and size, to place the hashing; a failed stat counts as not
// large, so it means hashing here.
constexpr std::int64_t LARGE_LOG_SIZE = std::int64_t{8} * 1024 * 1024;

}

Hashing hashing_for(std::FILE* file, std::size_t free_cpus)
{
    if (free_cpus < 2)
        return Hashing::here;
#ifdef _WIN32
    struct _stat64 status { };
    const bool large = _fstat64(_fileno(file), &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG
        && status.st_size >= LARGE_LOG_SIZE;
#else
    struct stat status { };
    // A pipe is hashed here however much it carries, as its size cannot be known beforehand.
    const bool large = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= LARGE_LOG_SIZE;
#endif
    return large ? Hashing::aside : Hashing::here;
}

}
