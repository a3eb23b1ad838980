#include "validation_state.h"

#include <openssl/crypto.h>

#include <cstdint>

void start_validation(ValidationState& state)
{
    // The validator takes no configuration: an openssl.cnf named by the
    // environment must not change how it hashes or verifies. What else is
    // left out is never used here and cost a run on a small log a third of its
    // time: error texts, the legacy name tables, freeing it all at exit.
    constexpr std::uint64_t INIT_OPTIONS = OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS
        | OPENSSL_INIT_NO_ADD_ALL_CIPHERS | OPENSSL_INIT_NO_ADD_ALL_DIGESTS | OPENSSL_INIT_NO_ATEXIT;
    if (OPENSSL_init_crypto(INIT_OPTIONS, nullptr) != 1)
        check_failed();
    state.digest_context.reset(EVP_MD_CTX_new());
    if (!state.digest_context || EVP_DigestInit_ex(state.digest_context.get(), EVP_sha1(), nullptr) != 1)
        check_failed();
    state.signature_length = 0;
}
