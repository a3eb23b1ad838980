// SPDX-License-Identifier: ISC

#include "hostile_files.h"

#include "run_program.h"
#include "sample_log.h"
#include "test_signer.h"

#include <filesystem>
#include <random>

namespace vali {

namespace {

// A count of 0 gives an empty string.
std::string repeated(const std::string& line, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += line;
    return text;
}

// Puts the little-endian byte-order mark FF FE in front and a zero byte after each input byte, so
// "AP" becomes FF FE 41 00 50 00. That is right for ASCII text; a multi-byte UTF-8 sequence would
// be widened byte by byte instead of being decoded.
std::string utf16(const std::string& text)
{
    std::string wide = "\xff\xfe";
    for (const char c : text)
        wide += std::string{c, '\0'};
    return wide;
}

}

// The files are written while the returned list is being built, since each entry calls file() for
// its path. The null device is the one entry that names something not written here.
std::vector<HostileFile> hostile_files(const std::string& directory)
{
    std::filesystem::create_directories(directory + "/hostile");
    // Writes one file and returns its path. Each entry needs a name of its own, or a later file
    // would take the place of an earlier one.
    const auto file = [&](const char* name, const std::string& bytes) {
        const std::string path = directory + "/hostile/" + name;
        write_file(path, bytes);
        return path;
    };
    // A fixed seed gives the same 65,536 bytes on every run, as the standard defines the output of
    // mt19937. The expected reasons for the junk file and the ZIP file are fixed strings, so they
    // rely on this.
    std::mt19937 random(5);
    std::string junk(1 << 16, '\0');
    for (char& byte : junk)
        byte = static_cast<char>(random());
    // Several entries vary this one log: they append to it, prefix it, widen it or swap its first
    // line, which ends at the first LF.
    const std::string valid = signed_log(SAMPLE_STREAM);
    // SAMPLE_STREAM has six lines and its signature four.
    return {
        {"64 KiB of random bytes", file("junk.igc", junk), "\"bad-g-record\""},
        {"a 10 MiB line without a line end", file("long.igc", "B" + std::string(10 << 20, '7')), "\"no-signature\""},
        {"a 10 MiB line after the signature", file("long-after.igc", valid + std::string(10 << 20, '7')),
            "\"content-appended\""},
        {"nothing but G lines", file("g-only.igc", repeated("G" + std::string(64, 'A') + "\r\n", 2000)),
            "\"bad-g-record\""},
        {"100 000 lone G lines", file("lone-g.igc", repeated("G\r\n", 100000)), "\"no-signature\""},
        {"100 000 lone G lines after a signature", file("lone-g-after.igc", valid + repeated("G\n", 100000)), "null"},
        {"an empty file", file("empty.igc", ""), "\"no-signature\""},
        {"a UTF-8 byte-order mark before a valid log", file("bom.igc", "\xef\xbb\xbf" + valid), "\"content-changed\""},
        {"a valid log saved as UTF-16", file("utf16.igc", utf16(valid)), "\"no-signature\""},
        {"a ZIP archive", file("log.zip", "PK\x03\x04" + junk), "\"bad-g-record\""},
        {"another maker's log, which fails whatever its signature",
            file("other-maker.igc", "AXYZ0A7\r\n" + valid.substr(valid.find('\n') + 1)), "\"other-maker\""},
        {"a 1 MiB pilot name",
            file("long-pilot.igc", "APEL0A7\r\nHFPLTPILOT:" + std::string(1 << 20, 'x') + "\r\n" + SAMPLE_STREAM),
            "\"no-signature\""},
        {"control characters, bytes that are not UTF-8 and no date in the header",
            file("odd-header.igc",
                signed_log("APEL0A7\r\nHFDTE999999\r\nHFPLTPILOT:\x1b]0;x\x07\xff\xfe\r\n" + SAMPLE_STREAM)),
            "null"},
#ifdef _WIN32
        {"the null device", "NUL", "\"no-signature\""},
#else
        {"the null device", "/dev/null", "\"no-signature\""},
#endif
    };
}

}
