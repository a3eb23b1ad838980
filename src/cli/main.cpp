// SPDX-License-Identifier: ISC

#include "check_failed.h"
#include "cpu_count.h"
#include "hashing_choice.h"
#include "verdict.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#endif

#include <cstdio>

namespace {

// Linux opens a folder for reading and Windows does not: a folder is no file
// to open on either, so that both give the same verdict.
bool is_folder(std::FILE* file)
{
    struct stat status { };
    return fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode);
}

}

int main(int argc, char* argv[])
{
    using namespace vali;
    if (argc != 2) {
        std::printf("Usage: vali-pelmora <filename>\n");
        return 1;
    }
    // Binary mode, so that every CR and LF reaches the scanner as it stands.
    std::FILE* log = std::fopen(argv[1], "rb");
    if (log != nullptr && is_folder(log)) {
        (void)std::fclose(log);
        log = nullptr;
    }
    if (log == nullptr) {
        std::printf("File does not exist.\n");
        return 1;
    }

    if (validate_log(log, hashing_for(log, usable_cpus())).reason != Reason::valid)
        check_failed();

        // A caller that trusts status 0 must be able to trust that it read the line.
#ifdef _WIN32
    // Windows' C runtime takes writes to a standard output that the program
    // was started without and drops them, reporting no failure.
    if (_get_osfhandle(1) < 0)
        return 1;
#endif
    if (std::printf("VALID\n") < 0 || std::fflush(stdout) != 0)
        return 1;
    // The log was only read: a failing close cannot change the verdict.
    (void)std::fclose(log);
    return 0;
}
