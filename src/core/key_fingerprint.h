// SPDX-License-Identifier: ISC

#pragma once

#include "public_key.h"

#include <string>

namespace vali {

// The SHA-256 of the key's DER SubjectPublicKeyInfo in lower-case hex, as
// `openssl pkey -pubin -outform DER | sha256sum` prints it; "" when the key
// cannot be read.
std::string key_fingerprint(const BuiltinKey& key);

}
