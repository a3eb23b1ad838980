// SPDX-License-Identifier: ISC

// libFuzzer target: arbitrary bytes as a log, read in large blocks, through
// the scanner (checked against the plain model, its chunks classified one of
// the ways this processor has, chosen by the size) and the whole check, one
// pass over a stream and two over the same bytes in memory, which must agree.

#include "memory_log.h"
#include "report_lines.h"
#include "scan_model.h"
#include "utf8_sequence.h"
#include "verdict.h"
#include "verdict_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vali {

namespace {

[[noreturn]] void fail(const char* why)
{
    std::fprintf(stderr, "%s\n", why);
    std::abort();
}

// What a person is shown of a header: UTF-8 without a C0 control or DEL (C1
// controls are two bytes starting 0xC2 0x80 to 0x9F).
bool shows_as_text(std::string_view fact)
{
    if (!is_utf8(fact))
        return false;
    for (std::size_t i = 0; i < fact.size(); ++i) {
        const auto byte = static_cast<unsigned char>(fact[i]);
        if (byte < 0x20 || byte == 0x7F)
            return false;
        if (byte == 0xC2 && i + 1 < fact.size() && static_cast<unsigned char>(fact[i + 1]) < 0xA0)
            return false;
    }
    return true;
}

}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vali;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string disagreement = compare_with_model(bytes, memory_log(bytes).reader, chunk_search_in_turn(size));
    if (!disagreement.empty())
        fail(disagreement.c_str());
    // In place, on the fuzzer's own buffer of exactly `size` bytes: a read past its end is caught.
    const std::string in_place = compare_with_model(
        bytes, memory_reader(reinterpret_cast<const char*>(data), size), chunk_search_in_turn(size + 1));
    if (!in_place.empty())
        fail(in_place.c_str());

    const Verdict one_pass = validate_log(memory_log(bytes).reader);
    const Verdict in_memory = validate_bytes(bytes.data(), bytes.size());
    // Only the second pass may tell added lines from changed ones.
    const bool appended = one_pass.reason == Reason::content_changed && in_memory.reason == Reason::content_appended;
    if (one_pass.reason != in_memory.reason && !appended)
        fail("one pass over a stream and two in memory give different reasons");
    const std::string_view path(bytes);
    if (verdict_json(in_memory, &path).empty() || describe_verdict(in_memory).empty())
        fail("a verdict has no text");
    const HeaderFacts& facts = in_memory.facts;
    for (const char* fact : {facts.recorder, facts.pilot, facts.competition_id, facts.glider_id, facts.glider_type})
        if (!shows_as_text(fact))
            fail("a header fact is not UTF-8 text without control characters");
    // The report's line stays one line whatever bytes the path holds; 256 of
    // them make every escape, the whole input would only be slow.
    constexpr std::size_t PATH_BYTES = 256;
    const std::string_view short_path = path.substr(0, PATH_BYTES);
    const SameAs same_as{short_path};
    for (const OutputFormat format : {OutputFormat::text, OutputFormat::json, OutputFormat::csv}) {
        for (const std::string& line : {verdict_line(in_memory, short_path, format, &same_as),
                 unchecked_line(Likeness::archive, short_path, format)}) {
            if (line.find('\n') != line.size() - 1)
                fail("the report's line for a file, with the input as its path, is not one line");
            if (format == OutputFormat::csv && line.find('\r') != line.size() - 2)
                fail("a CSV row holds a CR of its own");
        }
    }
    return 0;
}
