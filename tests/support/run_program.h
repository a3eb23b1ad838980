// SPDX-License-Identifier: ISC

#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vali {

// How long a program a test runs may take before it is killed and the test
// fails: far more than the slowest run takes under the sanitizers on two
// cores, far less than the test's own limit, so that a deadlock shows soon.
constexpr std::chrono::seconds PROGRAM_TIME_LIMIT{60};

struct ProgramResult {
    std::string out;
    std::string err;
    // The exit status, or -1 when the program did not exit normally.
    int status;
    // The program's peak resident memory; 0 on Windows.
    long peak_kib;
};

// Runs `program` with `arguments` (not including argv[0]), standard input
// from /dev/null and `environment` ("NAME=value") added to this process's,
// and gathers what it writes. A program still running after `time_limit` is
// killed with all it started; its status is then -1 and `err` ends saying so.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment = {}, std::chrono::seconds time_limit = PROGRAM_TIME_LIMIT);

// Runs `program` with its standard output on `stdout_path`, or closed when
// that is empty; `out` stays empty. The same time limit applies.
ProgramResult run_program_writing_to(
    const std::string& program, const std::vector<std::string>& arguments, const std::string& stdout_path);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// A fresh directory under the system's temporary directory.
std::string make_temporary_directory();

}
