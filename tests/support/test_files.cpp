// SPDX-License-Identifier: ISC

#include "run_program.h"

#ifdef _WIN32
#include <filesystem>
#include <random>
#else
#include <unistd.h>

#include <cstdlib>
#endif

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vali {

// Reads in binary, so that CR LF reaches the tests unchanged on every system. A file that cannot
// be opened gives an empty string, not an exception.
std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
    // The flush brings out errors that buffering would hide until the destructor; a failed open
    // shows here too.
    if (!file.flush())
        throw std::runtime_error("cannot write " + path);
}

#ifdef _WIN32

std::string make_temporary_directory()
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path path
            = std::filesystem::temp_directory_path() / ("vali-test-" + std::to_string(random()));
        // False means that the name is already taken, so another number is tried.
        if (std::filesystem::create_directory(path))
            return path.generic_string();
    }
    throw std::runtime_error("no temporary directory could be made");
}

#else

std::string make_temporary_directory()
{
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the X's in place, so the string becomes the path that is returned. An empty
    // TMPDIR counts as unset.
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vali-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

#endif

}
