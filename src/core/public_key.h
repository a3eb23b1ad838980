// SPDX-License-Identifier: ISC

#pragma once

#include <cstddef>

namespace vali {

// The PEM text of a built-in RSA key, CR LF line ends, with its closing zero byte.
constexpr std::size_t PUBLIC_KEY_PEM_SIZE = 279;
constexpr std::size_t MAX_BUILTIN_KEYS = 16;

struct BuiltinKey {
    // The key file's name without ".pem".
    const char* name;
    const char* pem;
    // The PEM text's length with its closing zero byte.
    std::size_t pem_size;
    // The RSA modulus and public exponent, big-endian.
    const unsigned char* modulus;
    std::size_t modulus_size;
    const unsigned char* exponent;
    std::size_t exponent_size;
};

// In the order the key files were given to the build.
extern const BuiltinKey BUILTIN_KEYS[];
extern const std::size_t BUILTIN_KEY_COUNT;

}
