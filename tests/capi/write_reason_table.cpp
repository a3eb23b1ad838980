// SPDX-License-Identifier: ISC
// Writes the logs of the reason table into a folder, as NAME.igc, for the
// tests of the Python module.

#include "reason_table.h"
#include "run_program.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("Usage: write_reason_table DIRECTORY\n", stderr);
        return 2;
    }
    for (const vali::ReasonLog& log : vali::reason_table())
        vali::write_file(std::string(argv[1]) + "/" + log.name + ".igc", log.bytes);
    return 0;
}
