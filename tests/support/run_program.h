// SPDX-License-Identifier: ISC

#pragma once

#include <string>
#include <vector>

namespace vali {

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
// and gathers what it writes.
ProgramResult run_program(const std::string& program, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment = {});

// Runs `program` with its standard output on `stdout_path`, or closed when
// that is empty; `out` stays empty.
ProgramResult run_program_writing_to(
    const std::string& program, const std::vector<std::string>& arguments, const std::string& stdout_path);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// A fresh directory under the system's temporary directory.
std::string make_temporary_directory();

}
