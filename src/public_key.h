#pragma once

#include <cstddef>

// The PEM text of the built-in RSA key, CR LF line ends, with its closing zero byte.
constexpr std::size_t PUBLIC_KEY_PEM_SIZE = 279;
extern const char PUBLIC_KEY_PEM[PUBLIC_KEY_PEM_SIZE];
