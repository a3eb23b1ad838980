// SPDX-License-Identifier: ISC

#pragma once

namespace vali {

// Sets libcrypto up for this program, once per process; false when it cannot.
bool initialise_crypto();

}
