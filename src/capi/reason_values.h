// SPDX-License-Identifier: ISC

#pragma once

#include "verdict.h"

namespace vali {

// The vali_reason value of a reason.
int reason_value(Reason reason);

// The reason of a vali_reason value; false for a value that names none,
// VALI_REASON_OTHER_MAKER among them.
bool reason_of_value(int value, Reason& reason);

// The reason's code as the report's JSON names it, for any vali_reason
// value; null for a value that names none.
const char* code_of_value(int value);

}
