// SPDX-License-Identifier: ISC

#pragma once

#include "log_reader.h"

#include <string>

namespace vali {

// Scans `file`, which reads `bytes`, with the real scanner and `bytes` with a
// plain model of its rules (one fgets per piece); returns how the two
// disagree on the failure and where it is, the digest, the signature or the
// maker code, or "" when they agree.
std::string compare_with_model(const std::string& bytes, const LogReader& file);

}
