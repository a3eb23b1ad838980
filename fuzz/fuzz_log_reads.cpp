// SPDX-License-Identifier: ISC

// libFuzzer target: the first bytes of the input say how the rest, the log,
// is cut into reads; the scanner must agree with the plain model whatever the
// cuts, its chunks classified one of the ways this processor has, chosen by the size.
// The same log, after a read block of plain lines, then arrives in memory in
// parts cut alike, and must be taken as the model takes it.

#include "memory_log.h"
#include "scan_model.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vali {

namespace {

constexpr std::size_t CUT_BYTES = 8;
constexpr std::size_t READ_BLOCK = 65536;

// Lines of a B record that fill `size` bytes, the last one shorter.
std::string plain_lines(std::size_t size)
{
    std::string lines;
    while (lines.size() + 38 <= size)
        lines += "B1101234801N00812345EA00123001230512\r\n";
    lines += std::string(size - lines.size() - 2, '7') + "\r\n";
    return lines;
}

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
}

}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace vali;
    if (size < CUT_BYTES)
        return 0;
    std::vector<std::size_t> read_sizes;
    // Small cuts mostly, and now and then one past the scanner's read block.
    for (std::size_t i = 0; i < CUT_BYTES; ++i)
        read_sizes.push_back(data[i] >= 0xF0 ? 65536 + data[i] : std::size_t{1} + data[i] % 64);
    const std::string bytes(reinterpret_cast<const char*>(data + CUT_BYTES), size - CUT_BYTES);
    const std::string disagreement
        = compare_with_model(bytes, memory_log(bytes, read_sizes).reader, chunk_search_in_turn(size));
    if (!disagreement.empty())
        fail(disagreement);

    static const std::string lead = plain_lines(READ_BLOCK);
    const std::string arriving = lead + bytes;
    std::vector<std::size_t> arrivals;
    // From a little before the first part the scanner takes.
    for (std::size_t at = READ_BLOCK - 64, i = 0; at < arriving.size(); ++i) {
        at = std::min(arriving.size(), at + read_sizes[i % CUT_BYTES]);
        arrivals.push_back(at);
    }
    const std::string arrived = compare_arrived_with_model(arriving, arrivals, chunk_search_in_turn(size + 1));
    if (!arrived.empty())
        fail("in parts: " + arrived);
    return 0;
}
