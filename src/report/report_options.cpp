// SPDX-License-Identifier: ISC

#include "report_options.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

namespace vali {

namespace {

// Reads the command line into a ReportOptions and holds the help text. parse_report_options takes
// one option at a time from getopt_long, checks its value, then collects the remaining arguments
// as paths and has check_combination refuse options that do not go together. The first problem
// ends the parsing with a message, which leaves the options partly filled; "" means success.
// getopt's globals optind, optarg and optopt link the loop with option_text, and optind is not
// reset, so the parser is meant to run once. The codes of long-only options start at 256, above
// any character, so that they cannot clash with a short option's letter.
enum LongOnly : int { FILES_FROM = 256, JSON, CSV, STREAM, DATE, SEEN };

constexpr char SPREADSHEET[] = "spreadsheet";

// A leading colon makes getopt_long tell a missing argument from an unknown option.
constexpr char SHORT_OPTIONS[] = ":0j:qhV";

// Options with a short form return its letter, so one case serves both spellings. The value of
// --csv is optional and so must be joined with '=': in "--csv spreadsheet" the second word is a
// path. The row of zeros ends the table for getopt_long.
constexpr option LONG_OPTIONS[] = {
    {"files-from", required_argument, nullptr, FILES_FROM},
    {"null", no_argument, nullptr, '0'},
    {"json", no_argument, nullptr, JSON},
    {"csv", optional_argument, nullptr, CSV},
    {"jobs", required_argument, nullptr, 'j'},
    {"quiet", no_argument, nullptr, 'q'},
    {"stream", required_argument, nullptr, STREAM},
    {"date", required_argument, nullptr, DATE},
    {"seen", required_argument, nullptr, SEEN},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

bool parse_jobs(const char* text, std::size_t& jobs)
{
    char* end = nullptr;
    // strtoull reports overflow through errno and does not clear it on success, so an older error
    // would otherwise reject a good number.
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    // `end == text` catches text without a number and `*end` catches a tail, as in "4x". The minus
    // sign needs its own test because strtoull accepts it and wraps: with 64 bits,
    // "-18446744073709551615" would come out as 1. `jobs` is left alone on failure.
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-' || value == 0 || value > MAX_JOBS)
        return false;
    jobs = static_cast<std::size_t>(value);
    return true;
}

// Whether `text` is a day of the calendar written YYYY-MM-DD, as a log's
// flight date is shown.
bool is_calendar_day(std::string_view text)
{
    constexpr std::size_t DAY_LENGTH = 10;
    // The length is tested first, so that the indexes 4 and 7 are within the text.
    if (text.size() != DAY_LENGTH || text[4] != '-' || text[7] != '-')
        return false;
    int fields[3] = {};
    std::size_t field = 0;
    for (std::size_t i = 0; i < DAY_LENGTH; ++i) {
        if (i == 4 || i == 7) {
            ++field;
            continue;
        }
        if (text[i] < '0' || text[i] > '9')
            return false;
        // Builds the number digit by digit: "2026" goes 2, 20, 202, 2026. With four digits at most
        // it cannot overflow.
        fields[field] = fields[field] * 10 + (text[i] - '0');
    }
    const int year = fields[0];
    const int month = fields[1];
    const int day = fields[2];
    // February has 29 here; the leap year is settled below. The month's range must be tested
    // before it is used as an index into this table.
    constexpr int DAYS[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > DAYS[month - 1])
        return false;
    // So 2024-02-29 and 2000-02-29 pass, while 2026-02-29 and 1900-02-29 do not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month != 2 || day != 29 || leap;
}

// The option as the user wrote it, for a message about it.
std::string option_text(int argc, char* argv[], int short_option)
{
    // getopt_long leaves optind at the next argument to read, so the one just read is normally
    // before it.
    const int index = optind - 1;
    std::string last = index > 0 && index < argc ? argv[index] : "";
    // Cuts off a joined value: "--json=x" becomes "--json". Without a '=', find gives npos and the
    // whole text is kept.
    if (last.rfind("--", 0) == 0)
        return last.substr(0, last.find('='));
    // Names the letter itself, since short options can be grouped: for "-qx" the message is about
    // "-x". Zero and the codes from 256 up are outside this range and fall through to the whole
    // argument.
    if (short_option > ' ' && short_option <= '~')
        return std::string("-") + static_cast<char>(short_option);
    return last;
}

std::string check_combination(const ReportOptions& options)
{
    // Comes first, so that help or the version is shown whatever else was given.
    if (options.help || options.version)
        return "";
    if (!options.stream.empty()) {
        if (!options.paths.empty() || !options.files_from.empty() || options.json || options.csv
            || !options.date.empty() || !options.seen.empty())
            return "--stream takes one log and no other input or output option";
        return "";
    }
    if (options.json && options.csv)
        return "--json and --csv cannot both be given";
    // Tested before the lack of paths, so that a lone -0 is told what it needs.
    if (options.null_separated && options.files_from.empty())
        return "-0 applies to the list of --files-from, and none is given";
    if (options.paths.empty() && options.files_from.empty())
        return "no logs to check: give paths or --files-from";
    return "";
}

}

std::string parse_report_options(int argc, char* argv[], ReportOptions& options)
{
    // Keeps getopt_long from printing messages of its own; the caller prints the one returned.
    opterr = 0;
    for (;;) {
        const int option = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr);
        if (option == -1)
            break;
        switch (option) {
        case FILES_FROM:
            // A name that is not empty can serve as the mark of an earlier use, because an empty
            // one is refused just below.
            if (!options.files_from.empty())
                return "--files-from is given twice";
            options.files_from = optarg;
            if (options.files_from.empty())
                return "--files-from needs a file name";
            break;
        case '0':
            options.null_separated = true;
            break;
        case JSON:
            options.json = true;
            break;
        case CSV:
            options.csv = true;
            if (optarg != nullptr && std::string_view(optarg) != SPREADSHEET)
                return std::string("--csv takes no value or '") + SPREADSHEET + "', not '" + optarg + "'";
            // Set anew at each --csv, so when the option is repeated the last one decides.
            options.csv_byte_order_mark = optarg != nullptr;
            break;
        case 'j':
            if (!parse_jobs(optarg, options.jobs))
                return "-j wants a number of logs from 1 to " + std::to_string(MAX_JOBS) + ", not '" + optarg + "'";
            break;
        case 'q':
            options.quiet = true;
            break;
        case STREAM:
            options.stream = optarg;
            if (options.stream.empty())
                return "--stream needs a file name";
            break;
        case DATE:
            if (!is_calendar_day(optarg))
                return std::string("--date wants a day as YYYY-MM-DD, not '") + optarg + "'";
            options.date = optarg;
            break;
        case SEEN:
            options.seen = optarg;
            if (options.seen.empty())
                return "--seen needs a file name";
            break;
        case 'h':
            options.help = true;
            break;
        case 'V':
            options.version = true;
            break;
        case ':':
            return "option '" + option_text(argc, argv, optopt) + "' needs an argument";
        default: {
            // For a known long option given an unwanted value, as in "--quiet=1", optopt holds
            // that option's code; for an unknown long option it is 0. An unknown short option sets
            // it to the letter.
            const std::string text = option_text(argc, argv, optopt);
            // getopt_long names a known long option given a value it does not take.
            if (optopt != 0 && text.rfind("--", 0) == 0)
                return "option '" + text + "' takes no argument";
            return "unknown option '" + text + "'";
        }
        }
    }
    // getopt_long has by now moved the arguments that are not options behind the others, so paths
    // written between options are found here too, in the order given.
    for (int i = optind; i < argc; ++i)
        options.paths.emplace_back(argv[i]);
    // Must follow the loop above, as it tests whether there are any paths.
    return check_combination(options);
}

// Nothing ties this text to the option tables, MAX_JOBS or the statuses that run_report returns,
// so a change to an option or an exit status has to be made here as well.
const char* report_usage()
{
    return "Usage: vali-pelmora-report [OPTION]... [--] PATH...\n"
           "       vali-pelmora-report [OPTION]... --files-from=FILE [--] [PATH]...\n"
           "       vali-pelmora-report --stream=FILE\n"
           "Checks the signatures of flight logs written by PEL recorders and writes one\n"
           "line for each log, in the order given, saying why a log failed. A directory\n"
           "is searched recursively, in sorted order, for files whose names end in .igc;\n"
           "an archive or a log under another ending found there gets a line of its\n"
           "own, not checked.\n"
           "Options may follow paths; every argument after '--' is a path, so that\n"
           "'vali-pelmora-report -- *.igc' checks a log named like an option too.\n"
           "\n"
           "      --files-from=FILE  also check the paths listed in FILE, one a line\n"
           "                         ('-' for standard input); a CR before a line's\n"
           "                         LF is dropped\n"
           "  -0, --null             the paths of that list end in NUL bytes, as\n"
           "                         find -print0 writes them\n"
           "      --json             write JSON Lines, one object for each log\n"
           "      --csv              write CSV: a header row, then one row for each log\n"
           "      --csv=spreadsheet  the same after a UTF-8 byte-order mark, so that\n"
           "                         spreadsheet programs read its names right\n"
           "  -j, --jobs=N           check N logs at once (default: one for each CPU)\n"
           "  -q, --quiet            write no summary on standard error, only the lines\n"
           "      --date=YYYY-MM-DD  say of each valid log flown on another day, or\n"
           "                         whose header gives none, that it was\n"
           "      --seen=FILE        name a valid log the same flight as one of an\n"
           "                         earlier run listed in FILE, and add this run's\n"
           "                         valid logs to FILE\n"
           "      --stream=FILE      write the signed content of FILE, the bytes that\n"
           "                         are hashed, to standard output\n"
           "  -h, --help             show this help and exit\n"
           "  -V, --version          show the version and the built-in keys and exit\n"
           "\n"
           "Exit status: 0 when every log is valid, 1 when any failed or could not be\n"
           "read, 2 for a usage error or a damaged --seen file, 3 when none failed but\n"
           "some are logs of other makers, or files in a folder that look like logs,\n"
           "which this program does not check.\n";
}

}
