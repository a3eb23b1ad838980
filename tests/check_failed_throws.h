#pragma once

// The test binaries link a check_failed that throws this instead of ending
// the process, so that one process can run many failing logs.
struct CheckFailed { };
