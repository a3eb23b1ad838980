// SPDX-License-Identifier: ISC

#pragma once

#include <cstddef>
#include <string>

namespace vali {

// {"version": ..., "keys": [{"name": ..., "sha256": ...}, ...], "max_upload": N}
// with a line end: the program's version, each built-in key with the SHA-256
// of its DER SubjectPublicKeyInfo, and the largest upload taken, in bytes.
std::string version_json(std::size_t max_upload);

}
