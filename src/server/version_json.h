// SPDX-License-Identifier: ISC

#pragma once

#include <string>

namespace vali {

// {"version": ..., "keys": [{"name": ..., "sha256": ...}, ...]} with a line
// end: the program's version and each built-in key with the SHA-256 of its
// DER SubjectPublicKeyInfo.
std::string version_json();

}
