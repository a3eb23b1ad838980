#include "log_scan.h"

#include <cstring>

namespace {

std::size_t trim_line_end(const char* piece, std::size_t length)
{
    while (length > 0 && (piece[length - 1] == '\r' || piece[length - 1] == '\n'))
        --length;
    return length;
}

unsigned hex_nibble(char digit)
{
    if (digit >= '0' && digit <= '9')
        return static_cast<unsigned>(digit - '0');
    // The signer writes upper case only, so a lower-case digit is a changed record.
    if (digit >= 'A' && digit <= 'F')
        return static_cast<unsigned>(digit - 'A' + 10);
    check_failed();
}

void decode_signature_line(const char* line, std::size_t length, ValidationState& state)
{
    std::size_t position = 1;
    while (state.signature_length < SIGNATURE_SIZE && position + 1 < length) {
        const unsigned high = hex_nibble(line[position]);
        const unsigned low = hex_nibble(line[position + 1]);
        state.signature[state.signature_length] = static_cast<unsigned char>(high * 16 + low);
        ++state.signature_length;
        position += 2;
    }
    // Left-over digits are an odd count or more bytes than the signature holds.
    if (position != length)
        check_failed();
}

bool is_own_l_record(const char* line, std::size_t length)
{
    return length >= OWN_L_PREFIX_LENGTH && std::memcmp(line, OWN_L_PREFIX, OWN_L_PREFIX_LENGTH) == 0;
}

void hash_line(const char* line, std::size_t length, ValidationState& state)
{
    // The signer hashes every line with CR LF, whatever end it has in the file.
    if (EVP_DigestUpdate(state.digest_context.get(), line, length) != 1
        || EVP_DigestUpdate(state.digest_context.get(), "\r\n", 2) != 1)
        check_failed();
}

}

void scan_log(std::FILE* file, ValidationState& state)
{
    char piece[LINE_BUFFER_SIZE];
    // A line longer than the buffer arrives as several pieces, and the signer
    // took each piece for a record of its own.
    while (std::fgets(piece, sizeof piece, file) != nullptr) {
        // A zero byte ends what is looked at, as it did for the signer.
        const std::size_t length = trim_line_end(piece, std::strlen(piece));
        if (length == 0)
            continue;
        if (piece[0] == 'G')
            decode_signature_line(piece, length, state);
        else if (piece[0] != 'L' || is_own_l_record(piece, length))
            hash_line(piece, length, state);
    }
    // The unread rest of a failing file may hold signed lines.
    if (std::ferror(file))
        check_failed();
}
