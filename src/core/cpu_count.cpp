// SPDX-License-Identifier: ISC

#include "cpu_count.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#include <unistd.h>
#endif

#include <bit>

namespace vali {

#ifdef _WIN32

std::size_t usable_cpus()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    // The mask covers the process's processor group, which is all of a machine of up to 64.
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0)
        return static_cast<std::size_t>(std::popcount(static_cast<unsigned long long>(process)));
    const DWORD active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return active > 0 ? static_cast<std::size_t>(active) : 1;
}

#else

std::size_t usable_cpus()
{
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // A machine with more CPUs than a cpu_set_t holds refuses the call.
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        return online > 0 ? static_cast<std::size_t>(online) : 1;
    }
    const int count = CPU_COUNT(&cpus);
    return count > 0 ? static_cast<std::size_t>(count) : 1;
}

#endif

}
