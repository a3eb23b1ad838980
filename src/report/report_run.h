// SPDX-License-Identifier: ISC

#pragma once

#include "report_options.h"

namespace vali {

// Checks the logs the options name and writes a line for each; returns the
// exit status.
int run_report(const ReportOptions& options);

}
