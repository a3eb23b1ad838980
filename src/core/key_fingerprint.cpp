// SPDX-License-Identifier: ISC

#include "key_fingerprint.h"

#include "crypto_init.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace vali {

namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using PublicKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Der = std::unique_ptr<unsigned char, void (*)(unsigned char*)>;

// Turns a built-in PEM key into a hex SHA-256 and compares it with one known fingerprint. Each
// failing step yields an empty string, which matches no fingerprint, so an unreadable key counts
// as not the demonstration key. Owning pointers release the OpenSSL objects on every return path.
void free_der(unsigned char* der) { OPENSSL_free(der); }

}

std::string key_fingerprint(const BuiltinKey& key)
{
    if (!initialise_crypto())
        return "";
    const Bio buffer(BIO_new_mem_buf(key.pem, static_cast<int>(key.pem_size)), &BIO_free);
    if (!buffer)
        return "";
    const PublicKey public_key(PEM_read_bio_PUBKEY(buffer.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (!public_key)
        return "";
    // Null makes i2d_PUBKEY allocate the buffer itself.
    unsigned char* encoded = nullptr;
    const int length = i2d_PUBKEY(public_key.get(), &encoded);
    // Owned before the length is checked, so the early return below frees it too.
    const Der der(encoded, &free_der);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digest_length = 0;
    if (length <= 0
        || EVP_Digest(der.get(), static_cast<std::size_t>(length), digest, &digest_length, EVP_sha256(), nullptr) != 1)
        return "";
    std::string hex;
    for (unsigned int i = 0; i < digest_length; ++i) {
        // High nibble first: the byte 0x2c gives "2c".
        hex += "0123456789abcdef"[digest[i] >> 4];
        hex += "0123456789abcdef"[digest[i] & 0x0F];
    }
    return hex;
}

bool is_demonstration_key(const BuiltinKey& key) { return key_fingerprint(key) == DEMONSTRATION_KEY_FINGERPRINT; }

bool demonstration_build()
{
    static const bool demonstration = [] {
        for (std::size_t i = 0; i < BUILTIN_KEY_COUNT; ++i)
            if (!is_demonstration_key(BUILTIN_KEYS[i]))
                return false;
        // With no keys the loop rejects nothing, so the count makes the answer false.
        return BUILTIN_KEY_COUNT != 0;
    }();
    return demonstration;
}

}
