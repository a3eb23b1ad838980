// SPDX-License-Identifier: ISC

#pragma once

#include "log_scan.h"

#include <cstdio>

namespace vali {

// Where to hash the log that `file` reads: aside when it is a regular file
// large enough to repay starting a thread and this process may run on two
// CPUs or more; here otherwise.
Hashing hashing_for(std::FILE* file);

}
