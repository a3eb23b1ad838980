#pragma once

#include <cstddef>

// The PEM text of the built-in RSA key, CR LF line ends, with its closing zero byte.
constexpr std::size_t PUBLIC_KEY_PEM_SIZE = 279;
extern const char PUBLIC_KEY_PEM[PUBLIC_KEY_PEM_SIZE];

struct BuiltinKey {
    // The key file's name without ".pem".
    const char* name;
    const char* pem;
    // The PEM text's length with its closing zero byte.
    std::size_t pem_size;
};

extern const BuiltinKey BUILTIN_KEYS[];
extern const std::size_t BUILTIN_KEY_COUNT;
