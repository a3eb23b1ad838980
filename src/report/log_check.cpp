// SPDX-License-Identifier: ISC

#include "log_check.h"

#include "path_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <memory>

namespace vali {

namespace {

using FilePtr = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

Verdict cannot_open(int error)
{
    Verdict verdict;
    verdict.reason = Reason::cannot_open;
    verdict.open_error = error;
    return verdict;
}

#ifdef _WIN32

// Windows has no FIFOs to block an open: the file's type is checked once it
// is open. fopen would refuse a path past MAX_PATH.
FilePtr open_log(const std::string& path, int& error)
{
    FilePtr file(_wfopen(native_path(path).c_str(), L"rb"), &std::fclose);
    if (!file)
        error = errno;
    return file;
}

#else

// Opening a FIFO for reading waits for a writer: without O_NONBLOCK it would
// hold the run up until one came.
FilePtr open_log(const std::string& path, int& error)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        error = errno;
        return {nullptr, &std::fclose};
    }
    const int flags = fcntl(descriptor, F_GETFL);
    FilePtr file(
        flags != -1 && fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != -1 ? fdopen(descriptor, "rb") : nullptr,
        &std::fclose);
    if (!file) {
        error = errno;
        (void)close(descriptor);
    }
    return file;
}

#endif

}

Verdict check_listed_log(const LogPath& log, std::size_t free_cpus)
{
    if (log.error != 0)
        return cannot_open(log.error);
#ifndef _WIN32
    if (!log.walked)
        return validate_file(log.path.c_str(), free_cpus);
#endif
    int error = 0;
    const FilePtr file = open_log(log.path, error);
    if (!file)
        return cannot_open(error);
    if (!log.walked)
        return validate_open_file(file.get());
    struct stat status { };
    if (fstat(fileno(file.get()), &status) != 0)
        return cannot_open(errno);
    if (!S_ISREG(status.st_mode))
        return cannot_open(NOT_A_REGULAR_FILE);
    return validate_open_file(file.get(), free_cpus);
}

}
