// SPDX-License-Identifier: ISC

#include "report_output.h"

namespace vali {

std::string json_field(const std::string& line, const std::string& name)
{
    // The key takes in the colon and one space, so a field written without that space counts as
    // absent.
    const std::string key = "\"" + name + "\": ";
    const std::size_t start = line.find(key);
    if (start == std::string::npos)
        return "<no " + name + ">";
    const std::size_t value = start + key.size();
    // With no comma or brace after the value, the count runs past the end and substr takes the
    // rest. Quotes stay in the result.
    return line.substr(value, line.find_first_of(",}", value) - value);
}

std::string summary(std::size_t valid, std::size_t failed, const std::string& reasons)
{
    return std::to_string(valid + failed) + (valid + failed == 1 ? " log: " : " logs: ") + std::to_string(valid)
        + " valid, " + std::to_string(failed) + " failed" + (reasons.empty() ? "" : "; failed: " + reasons) + "\n";
}

}
