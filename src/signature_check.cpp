#include "signature_check.h"

#include "public_key.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstring>

namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using PublicKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

PublicKey read_public_key()
{
    const Bio buffer(BIO_new_mem_buf(PUBLIC_KEY_PEM, sizeof PUBLIC_KEY_PEM), &BIO_free);
    if (!buffer)
        return {nullptr, &EVP_PKEY_free};
    return {PEM_read_bio_PUBKEY(buffer.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free};
}

// Applies the public key and strips the type-1 padding; false when the number
// is not below the modulus or the block is not well formed.
bool open_signature(EVP_PKEY* key, const unsigned char (&signature)[SIGNATURE_SIZE],
    unsigned char (&payload)[SIGNATURE_SIZE], std::size_t& payload_length)
{
    const KeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), &EVP_PKEY_CTX_free);
    payload_length = sizeof payload;
    return context && EVP_PKEY_verify_recover_init(context.get()) == 1
        && EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1
        && EVP_PKEY_verify_recover(context.get(), payload, &payload_length, signature, sizeof signature) == 1;
}

}

bool verify_signature(ValidationState& state)
{
    unsigned char digest[DIGEST_SIZE];
    unsigned int digest_length = 0;
    if (EVP_DigestFinal_ex(state.digest_context.get(), digest, &digest_length) != 1 || digest_length != sizeof digest)
        return false;

    const PublicKey key = read_public_key();
    if (!key)
        return false;

    unsigned char payload[SIGNATURE_SIZE];
    std::size_t payload_length = 0;
    if (!open_signature(key.get(), state.signature, payload, payload_length))
        return false;

    // Bytes after the digest would let anyone forge a signature under a small
    // exponent by taking a cube root, so the payload must be the digest alone.
    return payload_length == sizeof digest && std::memcmp(payload, digest, sizeof digest) == 0;
}
