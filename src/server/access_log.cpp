// SPDX-License-Identifier: ISC

#include "access_log.h"

#include "verdict_text.h"

#include <unistd.h>

#include <ctime>

namespace vali {

namespace {

// A field never holds a space, so the line splits on spaces.
std::string field(std::string_view text)
{
    // An empty field would leave two spaces in a row and blur where the columns fall.
    if (text.empty())
        return "-";
    std::string out;
    // Spaces are replaced after printable() has run, so the path "my log.igc" is logged as
    // "my\x20log.igc".
    for (const char character : printable(text)) {
        if (character == ' ')
            out += "\\x20";
        else
            out += character;
    }
    return out;
}

std::string utc_time(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // Only the part below a second is kept: 1234567 ms gives 567.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    std::tm parts{};
    if (gmtime_r(&seconds, &parts) == nullptr)
        return "-";
    // Sized for the full form with its NUL, though strftime fills in only the part up to the
    // seconds.
    char text[sizeof "2026-12-20T10:00:00.000Z"];
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts) == 0)
        return "-";
    // Adding 1000 keeps the leading zeros: 7 ms becomes "1007", and without its first digit "007".
    const std::string fraction = std::to_string(1000 + millis).substr(1);
    return std::string(text) + '.' + fraction + 'Z';
}

}

// The order of the fields is the format: a reader that splits on spaces knows them by position
// alone.
std::string access_log_line(const AccessRecord& record)
{
    std::string line = utc_time(record.time);
    line += ' ' + field(record.peer);
    line += ' ' + field(record.method);
    line += ' ' + field(record.path);
    line += ' ' + (record.status != 0 ? std::to_string(record.status) : std::string("-"));
    line += ' ' + field(record.verdict);
    line += ' ' + std::to_string(record.bytes);
    line += ' ' + std::to_string(record.milliseconds);
    line += ' ' + field(record.ref);
    line += '\n';
    return line;
}

void write_access_log(const AccessRecord& record)
{
    const std::string line = access_log_line(record);
    // Nothing is left to tell when standard error cannot be written.
    (void)!write(STDERR_FILENO, line.data(), line.size());
}

}
