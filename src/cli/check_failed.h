// SPDX-License-Identifier: ISC

#pragma once

// Prints "check FAILED" and ends the process with status 1.
[[noreturn]] void check_failed();
