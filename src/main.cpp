#include "log_scan.h"
#include "signature_check.h"
#include "validation_state.h"

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::printf("Usage: vali-pelmora <filename>\n");
        return 1;
    }
    // Binary mode, so that every CR and LF reaches the scanner as it stands.
    std::FILE* log = std::fopen(argv[1], "rb");
    if (log == nullptr) {
        std::printf("File does not exist.\n");
        return 1;
    }

    ValidationState state;
    start_validation(state);
    scan_log(log, state);
    if (state.signature_length != SIGNATURE_SIZE)
        check_failed();
    if (!verify_signature(state))
        check_failed();

    std::printf("VALID\n");
    // The log was only read: a failing close cannot change the verdict.
    (void)std::fclose(log);
    return 0;
}
