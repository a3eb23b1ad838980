// SPDX-License-Identifier: ISC

#pragma once

#include <cstddef>
#include <string>

namespace vali {

// The value of a JSON field of the report's line whose value holds no comma.
std::string json_field(const std::string& line, const std::string& name);

// The report's summary line; `reasons` is the count of each reason of the failed logs.
std::string summary(std::size_t valid, std::size_t failed, const std::string& reasons = "");

}
