// SPDX-License-Identifier: ISC

#pragma once

#include <cstddef>

namespace vali {

// The CPUs this process may run on, at least 1.
std::size_t usable_cpus();

}
