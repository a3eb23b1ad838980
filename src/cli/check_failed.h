// SPDX-License-Identifier: ISC

#pragma once

namespace vali {

// Prints "check FAILED" and ends the process with status 1.
[[noreturn]] void check_failed();

}
