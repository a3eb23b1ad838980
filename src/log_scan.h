#pragma once

#include "validation_state.h"

#include <cstdio>

// Reads `file` to its end in one pass: hashes the signed lines into
// state.digest_context and decodes the G records into state.signature.
// Ends the run through check_failed on a bad G record or a read error.
void scan_log(std::FILE* file, ValidationState& state);
