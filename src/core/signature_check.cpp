// SPDX-License-Identifier: ISC

#include "signature_check.h"

#include "crypto_init.h"
#include "public_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vali {

namespace {

using Bignum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using ParamBuilder = std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)>;
using Params = std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)>;
using PublicKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using DigestInfo = std::unique_ptr<X509_SIG, decltype(&X509_SIG_free)>;

// Made from the modulus and exponent, not from the PEM text: libcrypto takes
// most of a millisecond to decode the PEM text, a tenth of that for this.
PublicKey make_public_key(const BuiltinKey& builtin)
{
    const Bignum modulus(BN_bin2bn(builtin.modulus, static_cast<int>(builtin.modulus_size), nullptr), &BN_free);
    const Bignum exponent(BN_bin2bn(builtin.exponent, static_cast<int>(builtin.exponent_size), nullptr), &BN_free);
    const ParamBuilder builder(OSSL_PARAM_BLD_new(), &OSSL_PARAM_BLD_free);
    if (!modulus || !exponent || !builder
        || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) != 1
        || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()) != 1)
        return {nullptr, &EVP_PKEY_free};
    const Params parameters(OSSL_PARAM_BLD_to_param(builder.get()), &OSSL_PARAM_free);
    const KeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    const bool complete = parameters && context && EVP_PKEY_fromdata_init(context.get()) == 1
        && EVP_PKEY_fromdata(context.get(), &made, EVP_PKEY_PUBLIC_KEY, parameters.get()) == 1;
    PublicKey key(made, &EVP_PKEY_free);
    if (!complete)
        key.reset();
    return key;
}

struct KeyRing {
    std::vector<PublicKey> keys;
    bool complete = false;
};

// Read once and held until the process ends; threads only read them.
const KeyRing& built_in_keys()
{
    static const KeyRing ring = [] {
        KeyRing read;
        read.complete = initialise_crypto();
        for (std::size_t i = 0; read.complete && i < BUILTIN_KEY_COUNT; ++i) {
            read.keys.push_back(make_public_key(BUILTIN_KEYS[i]));
            read.complete = read.keys.back() != nullptr;
        }
        return read;
    }();
    return ring;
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

bool is_digest_info(const unsigned char* payload, std::size_t length)
{
    const unsigned char* cursor = payload;
    const DigestInfo info(d2i_X509_SIG(nullptr, &cursor, static_cast<long>(length)), &X509_SIG_free);
    return info && cursor == payload + length;
}

SignatureAnswer judge_payload(const unsigned char (&digest)[DIGEST_SIZE], const SignatureCheck& check)
{
    const bool starts_with_digest
        = check.payload_length >= sizeof digest && std::memcmp(check.payload, digest, sizeof digest) == 0;
    if (check.payload_length == sizeof digest)
        return starts_with_digest ? SignatureAnswer::valid : SignatureAnswer::other_digest;
    if (is_digest_info(check.payload, check.payload_length))
        return SignatureAnswer::digestinfo;
    // Bytes after the digest would let anyone forge a signature under a small
    // exponent by taking a cube root, so the payload must be the digest alone.
    return starts_with_digest ? SignatureAnswer::extra_payload : SignatureAnswer::bad_payload;
}

}

SignatureCheck check_signature(
    const unsigned char (&digest)[DIGEST_SIZE], const unsigned char (&signature)[SIGNATURE_SIZE])
{
    SignatureCheck check;
    const KeyRing& ring = built_in_keys();
    if (!ring.complete) {
        check.answer = SignatureAnswer::key_error;
        return check;
    }
    for (std::size_t i = 0; i < BUILTIN_KEY_COUNT; ++i) {
        if (open_signature(ring.keys[i].get(), signature, check.payload, check.payload_length)) {
            check.key = static_cast<int>(i);
            check.answer = judge_payload(digest, check);
            return check;
        }
    }
    check.payload_length = 0;
    check.answer = SignatureAnswer::wrong_key;
    return check;
}

}
