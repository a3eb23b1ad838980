// libFuzzer target: arbitrary bytes as a log, read in large blocks, through
// the scanner (checked against the plain model) and the verifier.

#include "check_failed_throws.h"
#include "log_scan.h"
#include "memory_file.h"
#include "scan_model.h"
#include "signature_check.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string disagreement = compare_with_model(bytes, open_memory_file(bytes).get());
    if (!disagreement.empty()) {
        std::fprintf(stderr, "%s\n", disagreement.c_str());
        std::abort();
    }

    ValidationState state;
    start_validation(state);
    try {
        scan_log(open_memory_file(bytes).get(), state);
    } catch (const CheckFailed&) {
        return 0;
    }
    if (state.signature_length == SIGNATURE_SIZE)
        verify_signature(state);
    return 0;
}
