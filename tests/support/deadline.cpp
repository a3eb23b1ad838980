// SPDX-License-Identifier: ISC

#include "deadline.h"

#include <signal.h>
#include <unistd.h>

namespace vali {

namespace {

constexpr char TIMED_OUT[] = "\nthe test did not end in time: a thread or program it waits on is stuck\n";

extern "C" void end_test(int /*signal*/)
{
    // Only async-signal-safe calls here.
    (void)!write(STDERR_FILENO, TIMED_OUT, sizeof TIMED_OUT - 1);
    _exit(1);
}

}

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

}
