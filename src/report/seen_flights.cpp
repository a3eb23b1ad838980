// SPDX-License-Identifier: ISC

#include "seen_flights.h"

#include "path_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace vali {

namespace {

// Keeps a text file of digests and paths that separate runs share. Reading goes byte by byte
// through a stdio stream, checks the format line, then decodes each later line into the caller's
// map, stopping at the first damaged one. Appending works on a raw descriptor instead: open, lock,
// measure, write, close. The two platform blocks give both paths the same small set of calls, and
// errors come back as text built from errno, with "" for success.
constexpr char HEX_DIGITS[] = "0123456789abcdef";
constexpr std::size_t HEX_LENGTH = 2 * static_cast<std::size_t>(DIGEST_SIZE);

// Far past the longest path a line of this program shows, each byte of it
// escaped: a file with a longer line, such as a device that never ends one,
// is not a file of seen flights.
constexpr std::size_t LONGEST_LINE = std::size_t{1} << 20;

using FilePtr = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// Gives 0 to 15, or -1 for anything else, upper-case digits included. NUL is ruled out first
// because strchr would find the string's terminator and give 16.
int hex_value(char digit)
{
    const char* found = digit != '\0' ? std::strchr(HEX_DIGITS, digit) : nullptr;
    return found != nullptr ? static_cast<int>(found - HEX_DIGITS) : -1;
}

// The digest's bytes of a line of the file, or "" when the line is damaged.
std::string line_digest(std::string_view line)
{
    // The least that passes is 40 digits, a tab and one byte of path, 42 bytes in all.
    if (line.size() < HEX_LENGTH + 2 || line[HEX_LENGTH] != '\t')
        return "";
    std::string digest;
    for (std::size_t i = 0; i < HEX_LENGTH; i += 2) {
        const int high = hex_value(line[i]);
        const int low = hex_value(line[i + 1]);
        if (high < 0 || low < 0)
            return "";
        // "a7" gives 10 * 16 + 7 = 167, stored as one byte.
        digest += static_cast<char>(high * 16 + low);
    }
    return digest;
}

#ifdef _WIN32
FilePtr open_to_read(const std::string& file_name)
{
    return {_wfopen(native_path(file_name).c_str(), L"rb"), &std::fclose};
}
void lock_shared(std::FILE* /*file*/) { }
int open_to_append(const std::string& file_name)
{
    return _wopen(native_path(file_name).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
}
bool lock_exclusive(int /*descriptor*/) { return true; }
long long write_some(int descriptor, const char* bytes, std::size_t size)
{
    return _write(descriptor, bytes, static_cast<unsigned>(size));
}
int close_file(int descriptor) { return _close(descriptor); }
long long file_size(int descriptor)
{
    struct _stat64 status { };
    return _fstat64(descriptor, &status) == 0 ? status.st_size : -1;
}
#else
FilePtr open_to_read(const std::string& file_name) { return {std::fopen(file_name.c_str(), "rbe"), &std::fclose}; }
// A run that appends holds its lock while it writes: a line half written is
// never read.
void lock_shared(std::FILE* file) { (void)flock(fileno(file), LOCK_SH); }
int open_to_append(const std::string& file_name)
{
    return open(file_name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}
bool lock_exclusive(int descriptor) { return flock(descriptor, LOCK_EX) == 0; }
long long write_some(int descriptor, const char* bytes, std::size_t size) { return write(descriptor, bytes, size); }
int close_file(int descriptor) { return close(descriptor); }
// -1 keeps a failed call apart from 0, the size that makes append_seen_flights write the format
// line.
long long file_size(int descriptor)
{
    struct stat status { };
    return fstat(descriptor, &status) == 0 ? static_cast<long long>(status.st_size) : -1;
}
#endif

}

std::string read_seen_flights(const std::string& file_name, SeenFlights& seen)
{
    const FilePtr file = open_to_read(file_name);
    if (!file)
        return errno == ENOENT ? "" : shown_path(file_name) + ": " + std::strerror(errno);
    lock_shared(file.get());
    std::string line;
    std::uint64_t number = 0;
    // Holds `number` by reference, so the line at fault must be counted before this is called.
    const auto damaged
        = [&](const char* what) { return shown_path(file_name) + ':' + std::to_string(number) + ": " + what; };
    for (int byte = std::getc(file.get()); byte != EOF; byte = std::getc(file.get())) {
        if (byte != '\n') {
            if (line.size() == LONGEST_LINE) {
                ++number;
                return damaged("a damaged line: longer than any line this program writes");
            }
            line += static_cast<char>(byte);
            continue;
        }
        ++number;
        // A file with no bytes never gets here and reads as holding no flights.
        if (number == 1) {
            if (line != SEEN_FORMAT_LINE)
                return damaged(
                    (std::string("not a file of seen flights: its first line is not '") + SEEN_FORMAT_LINE + "'")
                        .c_str());
        } else {
            std::string digest = line_digest(line);
            if (digest.empty())
                return damaged("a damaged line: not 40 lower-case hexadecimal digits, a tab and a path");
            // emplace leaves an existing entry alone, so of two lines with the same digest the
            // first one's path stays. Entries added before a damaged line also stay in `seen`.
            seen.emplace(std::move(digest), line.substr(HEX_LENGTH + 1));
        }
        line.clear();
    }
    // getc returns EOF for a read error as well as for the end, and only ferror tells them apart.
    if (std::ferror(file.get()) != 0)
        return shown_path(file_name) + ": " + std::strerror(errno != 0 ? errno : EIO);
    if (!line.empty()) {
        ++number;
        return damaged("a damaged line: it does not end in a line feed");
    }
    return "";
}

std::string seen_flight_line(std::string_view digest, std::string_view shown_path)
{
    std::string line;
    for (const char c : digest) {
        // Where char is signed, a byte such as 0xA7 would be negative and shift to a negative
        // index; unsigned, it gives 10 and 7, written "a7".
        const auto byte = static_cast<unsigned char>(c);
        line += HEX_DIGITS[byte >> 4];
        line += HEX_DIGITS[byte & 0x0F];
    }
    line += '\t';
    line.append(shown_path);
    return line + '\n';
}

std::string append_seen_flights(const std::string& file_name, const std::string& lines)
{
    const int descriptor = open_to_append(file_name);
    if (descriptor < 0)
        return shown_path(file_name) + ": " + std::strerror(errno);
    std::string text;
    int error = lock_exclusive(descriptor) ? 0 : errno;
    // Measured only after the lock is held: where flock is used, a second run creating the same
    // file waits, then finds it no longer empty and adds no second format line.
    const long long size = error == 0 ? file_size(descriptor) : -1;
    if (error == 0 && size < 0)
        error = errno;
    if (size == 0)
        text = std::string(SEEN_FORMAT_LINE) + '\n';
    text += lines;
    // A short write goes on from where it stopped. A write of 0 bytes becomes EIO, since the loop
    // would otherwise never end.
    for (std::size_t written = 0; error == 0 && written < text.size();) {
        const long long wrote = write_some(descriptor, text.data() + written, text.size() - written);
        if (wrote <= 0)
            error = wrote < 0 ? errno : EIO;
        else
            written += static_cast<std::size_t>(wrote);
    }
    // Closes after a failure too, which also ends any flock, and keeps the earlier error over one
    // from closing.
    if (close_file(descriptor) != 0 && error == 0)
        error = errno;
    return error == 0 ? "" : shown_path(file_name) + ": " + std::strerror(error);
}

}
