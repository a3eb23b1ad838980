// SPDX-License-Identifier: ISC

#include "run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <thread>

namespace vali {

namespace {

// Waits for `child` until `time_limit` has passed, then kills its process
// group, which holds whatever it started; true when it ended by itself.
bool wait_within(pid_t child, std::chrono::seconds time_limit, int& wait_status, rusage& usage)
{
    // A steady clock, so that setting the system's time neither shortens nor lengthens the limit.
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    // Short at first, for the many programs that end within a millisecond.
    std::chrono::microseconds pause{50};
    // The child is polled before the clock is read, so one that has ended counts as ended even
    // when the deadline has passed meanwhile.
    for (;;) {
        // With WNOHANG wait4 returns 0 while the child runs. It also fills `usage` for this child
        // alone, which is where the peak memory comes from.
        const pid_t ended = wait4(child, &wait_status, WNOHANG, &usage);
        if (ended == child)
            return true;
        if (ended < 0 && errno != EINTR)
            throw std::runtime_error("wait4 failed");
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(pause);
        // Doubles from 50 microseconds to 6400, then stays at 10000.
        pause = std::min(pause * 2, std::chrono::microseconds{10000});
    }
    // A negative number names the process group, whose leader the child became through setpgid in
    // run().
    kill(-child, SIGKILL);
    // Now a blocking wait: it reaps the killed child, so that no zombie stays behind and its files
    // can be read.
    while (wait4(child, &wait_status, 0, &usage) != child)
        if (errno != EINTR)
            throw std::runtime_error("wait4 failed");
    return false;
}

// An empty stdout_path closes standard output.
ProgramResult run(const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment, const std::string* stdout_path, std::chrono::seconds time_limit)
{
    const std::string directory = make_temporary_directory();
    // Null means gather the output in a file of our own; a path, even an empty one, is taken as
    // given.
    const std::string out_path = stdout_path != nullptr ? *stdout_path : directory + "/out";
    const std::string err_path = directory + "/err";

    // The pointers borrow from `program` and `arguments`, which outlive the execv; the null
    // pointer at the end is what execv stops at.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    // The child leaves this block only through execv or _exit. _exit skips exit handlers and the
    // flushing of buffers copied from the test process; status 127 tells that the program could
    // not be started.
    if (child == 0) {
        setpgid(0, 0);
        const int in = open("/dev/null", O_RDONLY);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(err, 2) < 0)
            _exit(127);
        if (out_path.empty()) {
            close(1);
        } else {
            const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || dup2(out, 1) < 0)
                _exit(127);
        }
        // putenv keeps the pointer instead of copying the text; the strings stay alive until execv
        // builds the new program's environment from them.
        for (const std::string& variable : environment)
            putenv(const_cast<char*>(variable.c_str()));
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // Set here as well, so that the group exists however the two processes are scheduled.
    setpgid(child, child);
    int wait_status = 0;
    rusage usage{};
    const bool ended = wait_within(child, time_limit, wait_status, usage);

    // The files are read only after the child has been reaped. A program ended by a signal gets
    // -1, as does one killed at the limit.
    ProgramResult result{stdout_path != nullptr ? "" : read_file(out_path), read_file(err_path),
        ended && WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1, usage.ru_maxrss};
    if (!ended)
        result.err += "[killed after " + std::to_string(time_limit.count()) + " s: " + program + " did not end]\n";
    // Only a file made here is removed; a path the caller gave is left for the caller to look at.
    // The directory must be empty before rmdir.
    if (stdout_path == nullptr)
        unlink(out_path.c_str());
    unlink(err_path.c_str());
    rmdir(directory.c_str());
    return result;
}

}

ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment, std::chrono::seconds time_limit)
{
    return run(program, arguments, environment, nullptr, time_limit);
}

ProgramResult run_program_writing_to(
    const std::string& program, const std::vector<std::string>& arguments, const std::string& stdout_path)
{
    // The address is never null, so an empty path reaches run() as "close standard output" and not
    // as "gather it".
    return run(program, arguments, {}, &stdout_path, PROGRAM_TIME_LIMIT);
}

}
