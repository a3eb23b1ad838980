// SPDX-License-Identifier: ISC

#include "log_likeness.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vali {

namespace {

// The endings of the archives a log most often comes in, by mail or download.
constexpr const char* ARCHIVE_SUFFIXES[] = {".zip", ".7z", ".rar", ".gz", ".tgz", ".tar", ".bz2", ".xz"};
// What a log saved under another ending still holds: flight.igc.txt, flight.igc~.
constexpr char LOG_INFIX[] = ".igc";
constexpr std::size_t LOG_INFIX_LENGTH = sizeof(LOG_INFIX) - 1;

struct Magic {
    std::size_t offset;
    const char* bytes;
    std::size_t size;
};

// ZIP (a local header, or the end record of an empty one), gzip, 7z, RAR,
// bzip2, xz and tar.
constexpr Magic ARCHIVE_MAGICS[] = {
    {0, "PK\x03\x04", 4},
    {0, "PK\x05\x06", 4},
    {0, "\x1f\x8b", 2},
    {0, "7z\xbc\xaf\x27\x1c", 6},
    {0, "Rar!\x1a\x07", 6},
    {0, "BZh", 3},
    {0,
        "\xfd"
        "7zXZ",
        6},
    {257, "ustar", 5},
};
static_assert(257 + 5 <= LIKENESS_BYTES);

// An A record's maker code and serial.
constexpr std::size_t RECORDER_CHARACTERS = 6;
constexpr char UTF8_BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

std::string lower_case(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool starts_as_a_record(const unsigned char* bytes, std::size_t size)
{
    // An editor's byte-order mark in front of a log still leaves it a log.
    if (size >= 3 && std::memcmp(bytes, UTF8_BYTE_ORDER_MARK, 3) == 0) {
        bytes += 3;
        size -= 3;
    }
    if (size < 1 + RECORDER_CHARACTERS || bytes[0] != 'A')
        return false;
    return std::all_of(bytes + 1, bytes + 1 + RECORDER_CHARACTERS,
        [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

#ifdef _WIN32
int open_for_reading(const std::filesystem::path& path) { return _wopen(path.c_str(), _O_RDONLY | _O_BINARY); }
std::ptrdiff_t read_some(int descriptor, unsigned char* bytes, std::size_t size)
{
    return _read(descriptor, bytes, static_cast<unsigned>(size));
}
int close_file(int descriptor) { return _close(descriptor); }
#else
// A FIFO put in a regular file's place since the directory was read would
// hold the walk up until a writer came.
int open_for_reading(const std::filesystem::path& path)
{
    return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}
std::ptrdiff_t read_some(int descriptor, unsigned char* bytes, std::size_t size)
{
    return read(descriptor, bytes, size);
}
int close_file(int descriptor) { return close(descriptor); }
#endif

}

Likeness name_likeness(const std::string& name)
{
    const std::string lower = lower_case(name);
    const auto archive = [&](const char* suffix) { return lower.ends_with(suffix); };
    if (std::any_of(std::begin(ARCHIVE_SUFFIXES), std::end(ARCHIVE_SUFFIXES), archive))
        return Likeness::archive;
    const std::size_t infix = lower.find(LOG_INFIX);
    if (infix != std::string::npos && infix + LOG_INFIX_LENGTH < lower.size())
        return Likeness::other_ending;
    return Likeness::none;
}

Likeness bytes_likeness(const unsigned char* bytes, std::size_t size)
{
    const auto matches = [&](const Magic& magic) {
        return size >= magic.offset + magic.size && std::memcmp(bytes + magic.offset, magic.bytes, magic.size) == 0;
    };
    if (std::any_of(std::begin(ARCHIVE_MAGICS), std::end(ARCHIVE_MAGICS), matches))
        return Likeness::archive;
    return starts_as_a_record(bytes, size) ? Likeness::other_ending : Likeness::none;
}

Likeness file_likeness(const std::filesystem::path& path, const std::string& name)
{
    if (const Likeness by_name = name_likeness(name); by_name != Likeness::none)
        return by_name;
    const int descriptor = open_for_reading(path);
    if (descriptor < 0)
        return Likeness::none;
    unsigned char bytes[LIKENESS_BYTES];
    std::size_t size = 0;
    while (size < sizeof bytes) {
        const std::ptrdiff_t got = read_some(descriptor, bytes + size, sizeof bytes - size);
        if (got <= 0)
            break;
        size += static_cast<std::size_t>(got);
    }
    (void)close_file(descriptor);
    return bytes_likeness(bytes, size);
}

}
