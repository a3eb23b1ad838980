// SPDX-License-Identifier: ISC

#include "random_log.h"

namespace vali {

namespace {

const std::string HEX = "0123456789ABCDEF";
// The explicit length of 17 keeps the zero byte and the two bytes after it, which a plain C string
// would lose. CR is listed three times, so it is drawn for 3 characters in 33.
const std::string HOSTILE = std::string("GLPEl g0aF\r\r\r\n\0\x80\xFF", 17) + HEX;

}

// Has no G, L, CR or LF, so a line made from it alone can't start a G or L record or break in two.
const std::string TEXT = "B0123456789NESWAV:-. ";

// Needs at least one choice. Repeating a choice makes it likelier, and a choice ends at its first
// zero byte because it is a C string.
std::string pick(std::mt19937_64& random, std::initializer_list<const char*> choices)
{
    std::uniform_int_distribution<std::size_t> index(0, choices.size() - 1);
    return *(choices.begin() + index(random));
}

// Both ends are included, and low must not exceed high. The standard leaves the distribution's
// algorithm to the library, so one seed can give different logs on different platforms.
std::size_t uniform(std::mt19937_64& random, std::size_t low, std::size_t high)
{
    return std::uniform_int_distribution<std::size_t>(low, high)(random);
}

// The alphabet must not be empty, or the upper index would wrap around.
std::string random_bytes(std::mt19937_64& random, std::size_t length, const std::string& alphabet)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += alphabet[uniform(random, 0, alphabet.size() - 1)];
    return text;
}

namespace {

std::string random_line(std::mt19937_64& random)
{
    // Values 6 to 9 fall to the default, so about four lines in ten are plain text.
    switch (uniform(random, 0, 9)) {
    case 0:
        return "G" + random_bytes(random, uniform(random, 0, 6) * 2, HEX);
    case 1:
        return "G" + random_bytes(random, uniform(random, 0, 5), HEX + "a \r");
    case 2:
        return pick(random, {"LPEL", "LPE", "L", "Lpel", "LXYZ", "lPEL"})
            + random_bytes(random, uniform(random, 0, 8), TEXT);
    case 3:
        return "";
    case 4: {
        // Around the ends of the first and second pieces, with a record
        // letter where the next piece starts.
        const std::size_t length
            = pick(random, {"1", "2"}) == "1" ? uniform(random, 1020, 1026) : uniform(random, 2044, 2050);
        std::string line = random_bytes(random, length, TEXT);
        // A line of 1023 characters ends at index 1022 and is left alone; one of 1024 can have its
        // last character replaced. The zero-byte choice reaches pick() as an empty string, whose
        // [0] reads as a zero byte.
        for (const std::size_t boundary : {std::size_t{1023}, std::size_t{2046}})
            if (boundary < line.size() && uniform(random, 0, 1) == 0)
                line[boundary] = pick(random, {"G", "L", "\r", std::string(1, '\0').c_str()})[0];
        return line;
    }
    case 5:
        return random_bytes(random, uniform(random, 1, 40), HOSTILE);
    default:
        return random_bytes(random, uniform(random, 30, 40), TEXT);
    }
}

}

std::string random_log(std::mt19937_64& random)
{
    // Now and then a log long enough to cross the scanner's read blocks.
    const std::size_t lines = uniform(random, 0, 50) == 0 ? uniform(random, 1700, 4000) : uniform(random, 0, 30);
    std::string log;
    for (std::size_t i = 0; i < lines; ++i) {
        std::string line = random_line(random);
        // Long runs of G lines would overflow the signature in every case.
        if (lines > 100 && !line.empty() && line[0] == 'G')
            line[0] = 'g';
        // CR LF is listed twice and so ends 2 lines in 7. The empty ending joins a line to the
        // next one.
        log += line + pick(random, {"\r\n", "\r\n", "\n", "\r", "\r\r\n", "\n\r", ""});
    }
    return log;
}

std::string clean_long_log(std::mt19937_64& random)
{
    std::string log;
    // A lower bound: the loop stops after the line that reaches it, so the log can run over by
    // part of a line.
    const std::size_t size = uniform(random, 150000, 400000);
    bool lf_run = false;
    while (log.size() < size) {
        // The line ending switches about once in 21 lines, which gives long runs of LF and of CR
        // LF instead of a mix at each line.
        if (uniform(random, 0, 20) == 0)
            lf_run = !lf_run;
        // At least 1, so that length - 1 below can't wrap around.
        const std::size_t length = uniform(random, 0, 30) == 0 ? uniform(random, 1000, 2100) : uniform(random, 1, 120);
        std::string line = "B" + random_bytes(random, length - 1, TEXT);
        if (uniform(random, 0, 50) == 0)
            line = pick(random, {"LPELNOTE", "LXYZNOTE", ""}) + line;
        log += line + (lf_run ? "\n" : "\r\n");
    }
    return log;
}

}
