// SPDX-License-Identifier: ISC

#include "validation_state.h"

#include "crypto_init.h"

namespace vali {

// Opens and closes the SHA-1 digest that the scan feeds in between. finish_digest uses the context
// unchecked, so start_validation must have succeeded first.
bool start_validation(ValidationState& state)
{
    state.signature_length = 0;
    state.g_records = 0;
    state.maker[0] = '\0';
    if (!initialise_crypto())
        return false;
    state.digest_context.reset(EVP_MD_CTX_new());
    return state.digest_context && EVP_DigestInit_ex(state.digest_context.get(), EVP_sha1(), nullptr) == 1;
}

bool finish_digest(ValidationState& state, unsigned char (&digest)[DIGEST_SIZE])
{
    unsigned int length = 0;
    // After this the context takes no more bytes until it is initialised again.
    return EVP_DigestFinal_ex(state.digest_context.get(), digest, &length) == 1 && length == sizeof digest;
}

}
