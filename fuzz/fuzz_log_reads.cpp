// SPDX-License-Identifier: ISC

// libFuzzer target: the first bytes of the input say how the rest, the log,
// is cut into reads; the scanner must agree with the plain model whatever the
// cuts, its chunks classified one of the ways this processor has, chosen by the size.

#include "memory_log.h"
#include "scan_model.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vali {

namespace {

constexpr std::size_t CUT_BYTES = 8;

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
    if (!disagreement.empty()) {
        std::fprintf(stderr, "%s\n", disagreement.c_str());
        std::abort();
    }
    return 0;
}
