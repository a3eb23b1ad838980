// SPDX-License-Identifier: ISC

// libFuzzer target: arbitrary bytes as a log, read in large blocks, through
// the scanner (checked against the plain model, its chunks classified one of
// the ways this processor has, chosen by the size) and the whole check, one
// pass over a stream and two over the same bytes in memory, which must agree.

#include "memory_log.h"
#include "report_lines.h"
#include "scan_model.h"
#include "verdict.h"
#include "verdict_text.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vali {

namespace {

[[noreturn]] void fail(const char* why)
{
    std::fprintf(stderr, "%s\n", why);
    std::abort();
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
    // The report's line stays one line whatever bytes the path holds; 256 of
    // them make every escape, the whole input would only be slow.
    constexpr std::size_t PATH_BYTES = 256;
    const std::string_view short_path = path.substr(0, PATH_BYTES);
    for (const OutputFormat format : {OutputFormat::text, OutputFormat::json, OutputFormat::csv}) {
        const std::string line = verdict_line(in_memory, short_path, format, &short_path);
        if (line.find('\n') != line.size() - 1)
            fail("the report's line for a log, with the input as its path, is not one line");
        if (format == OutputFormat::csv && line.find('\r') != line.size() - 2)
            fail("a CSV row holds a CR of its own");
    }
    return 0;
}
