// SPDX-License-Identifier: ISC

#include "deadline.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace vali {

namespace {

constexpr char TIMED_OUT[] = "\nthe test did not end in time: a thread or program it waits on is stuck\n";

#ifdef _WIN32

// The one deadline that lives, as a timer of the process's timer queue.
HANDLE timer = nullptr;

VOID CALLBACK end_test(PVOID /*parameter*/, BOOLEAN /*fired*/)
{
    (void)std::fputs(TIMED_OUT, stderr);
    std::_Exit(1);
}

#else

extern "C" void end_test(int /*signal*/)
{
    // Only async-signal-safe calls here.
    (void)!write(STDERR_FILENO, TIMED_OUT, sizeof TIMED_OUT - 1);
    _exit(1);
}

#endif

}

#ifdef _WIN32

Deadline::Deadline(unsigned seconds)
{
    (void)CreateTimerQueueTimer(&timer, nullptr, end_test, nullptr, seconds * 1000, 0, WT_EXECUTEONLYONCE);
}

Deadline::~Deadline()
{
    // Waits for a callback that has started, which ends the process anyway.
    (void)DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE);
    timer = nullptr;
}

#else

Deadline::Deadline(unsigned seconds)
{
    struct sigaction action { };
    action.sa_handler = end_test;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    alarm(seconds);
}

Deadline::~Deadline()
{
    alarm(0);
    signal(SIGALRM, SIG_DFL);
}

#endif

}
