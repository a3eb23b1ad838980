#pragma once

#include "validation_state.h"

// Finishes the digest and answers whether state.signature is the built-in
// key's PKCS#1 v1.5 signature of exactly that digest.
bool verify_signature(ValidationState& state);
