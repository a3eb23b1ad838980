/*
 * Makes a failed check throw CheckFailed, which a caller can catch.
 */
#include "check_failed_throws.h"
#include "validation_state.h"

void check_failed() { throw CheckFailed{}; }
