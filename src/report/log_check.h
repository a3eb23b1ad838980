// SPDX-License-Identifier: ISC

#pragma once

#include "path_list.h"
#include "verdict.h"

#include <cstddef>

namespace vali {

// The verdict on one log of the list. A log given by name is opened as
// vali-pelmora opens it; one found in a directory is checked only while it
// is still a regular file when opened, so that a FIFO or a device put in its
// place since the walk cannot hold the run up. A large log is hashed on a
// thread of its own when `free_cpus`, the CPUs the check may use with its
// own, are two or more.
Verdict check_listed_log(const LogPath& log, std::size_t free_cpus);

}
