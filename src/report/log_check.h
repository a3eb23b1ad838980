// SPDX-License-Identifier: ISC

#pragma once

#include "path_list.h"
#include "verdict.h"

namespace vali {

// The verdict on one log of the list. A log given by name is opened as
// vali-pelmora opens it; one found in a directory is checked only while it
// is still a regular file when opened, so that a FIFO or a device put in its
// place since the walk cannot hold the run up.
Verdict check_listed_log(const LogPath& log);

}
