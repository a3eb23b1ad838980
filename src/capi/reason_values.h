// SPDX-License-Identifier: ISC

#pragma once

#include "verdict.h"

namespace vali {

// The vali_reason value of a reason.
int reason_value(Reason reason);

// The reason of a vali_reason value; false for a value that names none.
bool reason_of_value(int value, Reason& reason);

}
