// SPDX-License-Identifier: ISC

#pragma once

#include "public_key.h"

#include <string>

namespace vali {

// The fingerprint, as key_fingerprint writes it, of keys/default_public_key.pem:
// a key made for the example logs, whose private half signed them. A build
// that holds only this key accepts the examples and no recorder's log.
constexpr char DEMONSTRATION_KEY_FINGERPRINT[] = "2cadf6c05a90c8e21b2694b54f40ff1d5fd9593861a1d6639bb0f3fafb020e63";

// The SHA-256 of the key's DER SubjectPublicKeyInfo in lower-case hex, as
// `openssl pkey -pubin -outform DER | sha256sum` prints it; "" when the key
// cannot be read.
std::string key_fingerprint(const BuiltinKey& key);

// Whether `key` is the demonstration key, decided by its fingerprint, so that
// a copy of the file under another name counts too.
bool is_demonstration_key(const BuiltinKey& key);

// Whether every built-in key is the demonstration key: a build that can
// accept no real recorder's log. Worked out once.
bool demonstration_build();

}
