// SPDX-License-Identifier: ISC

#pragma once

#include <string_view>

namespace vali {

// Whether two names are the same but for the case of ASCII letters, as HTTP
// compares header names, parameter names and tokens.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// `text` without the spaces and tabs HTTP allows around a value.
std::string_view trimmed(std::string_view text);

// Whether `text` is an HTTP token, as a header's name must be: one or more
// letters, digits and !#$%&'*+-.^_`|~.
bool is_token(std::string_view text);

}
