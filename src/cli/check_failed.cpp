// SPDX-License-Identifier: ISC

#include "check_failed.h"

#include <cstdio>
#include <cstdlib>

namespace vali {

// Reports the failure on standard output, which std::exit flushes before the process ends.
void check_failed()
{
    std::printf("check FAILED\n");
    std::exit(1);
}

}
