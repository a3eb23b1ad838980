/*
 * Recovers what an RSA signature holds and compares it with a log's digest, naming the way they
 * differ. The built-in keys are parsed on the first check and shared from then on. A check tries
 * the keys in order, and the first one that opens the signature settles the answer: its payload is
 * judged and later keys are not tried. Without a complete key ring no signature is looked at.
 */
#include "signature_check.h"

#include "crypto_init.h"
#include "public_key.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <vector>

namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using PublicKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using DigestInfo = std::unique_ptr<X509_SIG, decltype(&X509_SIG_free)>;

// Returns null when the buffer cannot be made or the PEM does not parse; the caller must test for
// it.
PublicKey read_public_key(const BuiltinKey& builtin)
{
    const Bio buffer(BIO_new_mem_buf(builtin.pem, static_cast<int>(builtin.pem_size)), &BIO_free);
    if (!buffer)
        return {nullptr, &EVP_PKEY_free};
    return {PEM_read_bio_PUBKEY(buffer.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free};
}

// When complete is true, libcrypto has started and keys[i] is the parsed, non-null form of
// BUILTIN_KEYS[i]. The loop in check_signature indexes by that rule.
struct KeyRing {
    std::vector<PublicKey> keys;
    bool complete = false;
};

// Read once and held until the process ends; threads only read them.
const KeyRing& built_in_keys()
{
    // Initialising a local static runs once even when several threads arrive together. A failure
    // is kept too: every later check then answers key_error.
    static const KeyRing ring = [] {
        KeyRing read;
        read.complete = initialise_crypto();
        for (std::size_t i = 0; read.complete && i < BUILTIN_KEY_COUNT; ++i) {
            read.keys.push_back(read_public_key(BUILTIN_KEYS[i]));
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
    // Goes in as the room in payload and comes out as the recovered length, so it must be set
    // again for each key tried. No digest type is set on the context, which makes libcrypto hand
    // back the bare payload instead of expecting a DigestInfo.
    payload_length = sizeof payload;
    return context && EVP_PKEY_verify_recover_init(context.get()) == 1
        && EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1
        && EVP_PKEY_verify_recover(context.get(), payload, &payload_length, signature, sizeof signature) == 1;
}

bool is_digest_info(const unsigned char* payload, std::size_t length)
{
    const unsigned char* cursor = payload;
    const DigestInfo info(d2i_X509_SIG(nullptr, &cursor, static_cast<long>(length)), &X509_SIG_free);
    // Parsing moves cursor past the structure, so bytes left behind it make this false.
    return info && cursor == payload + length;
}

SignatureAnswer judge_payload(const unsigned char (&digest)[DIGEST_SIZE], const SignatureCheck& check)
{
    const bool starts_with_digest
        = check.payload_length >= sizeof digest && std::memcmp(check.payload, digest, sizeof digest) == 0;
    // The length decides first: a 20-byte payload is either this digest or another one. A SHA-1
    // digest wrapped in a DigestInfo is 35 bytes and goes on to the next test.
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
    // Clears whatever length the last failed attempt left, so the answer carries no payload.
    check.payload_length = 0;
    check.answer = SignatureAnswer::wrong_key;
    return check;
}
