// SPDX-License-Identifier: ISC

#pragma once

#include "log_scan.h"

#include <cstddef>
#include <cstdio>

namespace vali {

// Where to hash the log that `file` reads: aside when it is a regular file
// large enough to repay starting a thread and `free_cpus`, the CPUs this
// check may use with its own, are two or more; here otherwise.
Hashing hashing_for(std::FILE* file, std::size_t free_cpus);

}
