// SPDX-License-Identifier: ISC

#include "crypto_init.h"

#include <openssl/crypto.h>

#include <cstdint>

namespace vali {

bool initialise_crypto()
{
    // The validator takes no configuration: an openssl.cnf named by the
    // environment must not change how it hashes or verifies. What else is
    // left out is never used here and cost a run on a small log a third of its
    // time: error texts, the legacy name tables, freeing it all at exit.
    constexpr std::uint64_t INIT_OPTIONS = OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS
        | OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ADD_ALL_DIGESTS | OPENSSL_INIT_NO_ATEXIT;
    static const bool initialised = OPENSSL_init_crypto(INIT_OPTIONS, nullptr) == 1;
    return initialised;
}

}
