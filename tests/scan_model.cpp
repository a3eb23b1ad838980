/*
 * Checks the scanner against a slow, simple model of the same rules. The model reads the bytes
 * from its own memory file, while the scanner reads the caller's stream, which may deliver them in
 * other read sizes. Both must agree on failure; only when both accept are the SHA-1 digest and the
 * signature bytes compared. An empty result means agreement, other text names the first
 * difference.
 */
#include "scan_model.h"

#include "check_failed_throws.h"
#include "log_scan.h"
#include "memory_file.h"
#include "test_signer.h"

#include <cstring>

namespace {

// The scanner's rules written the plain way: one fgets per piece.
struct ModelResult {
    bool failed = false;
    std::string stream;
    Bytes signature;
};

int model_nibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

ModelResult model_scan(const std::string& bytes)
{
    ModelResult result;
    const FilePtr file = open_memory_file(bytes);
    // fgets takes at most 1023 bytes, so a longer line goes on as a new piece, whose first letter
    // is judged afresh.
    char piece[1024];
    while (std::fgets(piece, sizeof piece, file.get()) != nullptr) {
        // strlen stops at the first NUL, so whatever follows it in the piece is dropped.
        std::size_t n = std::strlen(piece);
        while (n > 0 && (piece[n - 1] == '\r' || piece[n - 1] == '\n'))
            --n;
        if (n == 0)
            continue;
        const std::string line(piece, n);
        if (line[0] == 'G') {
            std::size_t p = 1;
            while (result.signature.size() < 128 && p + 1 < n) {
                const int high = model_nibble(line[p]);
                const int low = model_nibble(line[p + 1]);
                if (high < 0 || low < 0) {
                    result.failed = true;
                    return result;
                }
                result.signature.push_back(static_cast<unsigned char>(high * 16 + low));
                p += 2;
            }
            // Fails an odd digit as well as digits beyond 128 bytes: "GABC" stores AB, then stops
            // at p = 3 with n = 4. A lone "G" passes and adds nothing.
            if (p != n) {
                result.failed = true;
                return result;
            }
        } else if (line[0] != 'L' || line.compare(0, 4, "LPEL") == 0) {
            // The line end is always CR LF here, whatever the piece ended with, even nothing.
            result.stream += line + "\r\n";
        }
    }
    return result;
}

}

std::string compare_with_model(const std::string& bytes, std::FILE* file)
{
    const ModelResult expected = model_scan(bytes);
    ValidationState state;
    start_validation(state);
    try {
        scan_log(file, state);
    } catch (const CheckFailed&) {
        return expected.failed ? "" : "the scanner failed a log the model accepts";
    }
    if (expected.failed)
        return "the scanner accepted a log the model fails";
    Bytes digest(DIGEST_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(state.digest_context.get(), digest.data(), &length) != 1)
        return "the digest could not be finished";
    if (digest != sha1(expected.stream))
        return "the digests differ";
    if (Bytes(state.signature, state.signature + state.signature_length) != expected.signature)
        return "the signatures differ";
    return "";
}
