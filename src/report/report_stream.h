// SPDX-License-Identifier: ISC

#pragma once

#include <string>

namespace vali {

// Writes the signed content of the log at `path` to standard output; returns
// the exit status.
int write_signed_stream(const std::string& path);

}
