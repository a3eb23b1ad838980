// SPDX-License-Identifier: ISC
// Writes the logs the WebAssembly module is compared with the report on into
// a folder: the reason table, the hostile files, random logs, signed logs
// changed in the ways logs get changed, and two signed logs larger than the
// slices the module reads a file in.

#include "hostile_files.h"
#include "random_log.h"
#include "reason_table.h"
#include "run_program.h"
#include "test_signer.h"

#include <cstdio>
#include <random>
#include <string>

namespace {

constexpr std::size_t RANDOM_LOGS = 400;
constexpr std::size_t LARGE_LOG_SIZE = std::size_t{20} * 1024 * 1024;

// Content lines of every length, some with LF alone, signed with the test key.
std::string signed_random_log(std::mt19937_64& random, std::size_t size)
{
    std::string signed_content
        = "APEL0A7FLIGHT:1\r\nHFDTE150826\r\nHFPLTPILOTINCHARGE:" + vali::random_bytes(random, 12, vali::TEXT) + "\r\n";
    std::string log = signed_content;
    while (signed_content.size() < size) {
        const std::size_t length
            = vali::uniform(random, 0, 30) == 0 ? vali::uniform(random, 900, 1020) : vali::uniform(random, 1, 80);
        const std::string line = "B" + vali::random_bytes(random, length - 1, vali::TEXT);
        signed_content += line + "\r\n";
        log += line + (vali::uniform(random, 0, 9) == 0 ? "\n" : "\r\n");
    }
    return log + vali::g_records(vali::sign_payload(vali::sha1(signed_content), vali::key_path("test_key.pem")));
}

std::string changed(std::mt19937_64& random, std::string log)
{
    const std::size_t at = vali::uniform(random, 0, log.size() - 1);
    switch (vali::uniform(random, 0, 5)) {
    case 0:
        log[at] = static_cast<char>(vali::uniform(random, 0, 255));
        return log;
    case 1:
        return log.erase(at, 1);
    case 2:
        return log + vali::random_log(random);
    case 3:
        return log.substr(0, at);
    case 4:
        return vali::random_log(random) + log;
    default:
        return log;
    }
}

}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("Usage: write_web_logs DIRECTORY\n", stderr);
        return 2;
    }
    const std::string directory = argv[1];
    for (const vali::ReasonLog& log : vali::reason_table())
        vali::write_file(directory + "/" + log.name + ".igc", log.bytes);
    vali::hostile_files(directory);
    std::mt19937_64 random(20261221);
    for (std::size_t i = 0; i < RANDOM_LOGS; ++i) {
        const std::string log = i % 3 == 0
            ? vali::random_log(random)
            : changed(random, signed_random_log(random, vali::uniform(random, 50, 200000)));
        vali::write_file(directory + "/random-" + std::to_string(i) + ".igc", log);
    }
    const std::string large = signed_random_log(random, LARGE_LOG_SIZE);
    vali::write_file(directory + "/large.igc", large);
    vali::write_file(directory + "/large-appended.igc", large + "B1015124712345N\r\n");
    return 0;
}
