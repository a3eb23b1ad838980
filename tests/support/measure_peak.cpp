// SPDX-License-Identifier: ISC

// measure_peak PEAK_FILE PROGRAM [ARGUMENT]...: runs PROGRAM with this
// process's standard streams, writes its peak resident memory in KiB to
// PEAK_FILE and exits with its status. A child keeps the peak of the process
// it was forked from, so a test that forks a large process to measure a
// small one runs it through this small one.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc < 3)
        return 127;
    const pid_t child = fork();
    if (child < 0)
        return 127;
    if (child == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return 127;
    std::FILE* peak = std::fopen(argv[1], "w");
    if (peak == nullptr || std::fprintf(peak, "%ld\n", usage.ru_maxrss) < 0 || std::fclose(peak) != 0)
        return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
