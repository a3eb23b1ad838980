#include "validation_state.h"

#include <openssl/crypto.h>

void start_validation(ValidationState& state)
{
    // The validator takes no configuration: an openssl.cnf named by the
    // environment must not change how it hashes or verifies. The process ends
    // right after its verdict, so freeing libcrypto's tables at exit only costs time.
    if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr) != 1)
        check_failed();
    state.digest_context.reset(EVP_MD_CTX_new());
    if (!state.digest_context || EVP_DigestInit_ex(state.digest_context.get(), EVP_sha1(), nullptr) != 1)
        check_failed();
    state.signature_length = 0;
}
