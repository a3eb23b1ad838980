#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <memory>

constexpr int SIGNATURE_SIZE = 128;
constexpr int DIGEST_SIZE = 20;
constexpr int LINE_BUFFER_SIZE = 1024;
constexpr char OWN_L_PREFIX[] = "LPEL";
constexpr std::size_t OWN_L_PREFIX_LENGTH = sizeof(OWN_L_PREFIX) - 1;

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

struct ValidationState {
    DigestContext digest_context{nullptr, &EVP_MD_CTX_free};
    unsigned char signature[SIGNATURE_SIZE];
    int signature_length = 0;
};

// Starts the SHA-1 digest and empties the signature; ends the run if libcrypto cannot.
void start_validation(ValidationState& state);

// Prints "check FAILED" and ends the process with status 1.
[[noreturn]] void check_failed();
