// SPDX-License-Identifier: ISC

#include "test_signer.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace vali {

namespace {

using PrivateKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// Loads the PEM key with which private_key_operation() signs; the callers then turn the signature
// into G records. The file is closed before the key is checked, so that the throw does not leak
// it.
PrivateKey read_private_key(const std::string& file_name)
{
    std::FILE* file = std::fopen(file_name.c_str(), "rb");
    if (file == nullptr)
        throw std::runtime_error("cannot open " + file_name);
    PrivateKey key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr), &EVP_PKEY_free);
    std::fclose(file);
    if (!key)
        throw std::runtime_error("no private key in " + file_name);
    return key;
}

Bytes private_key_operation(const Bytes& input, const std::string& private_key_file, int padding)
{
    const PrivateKey key = read_private_key(private_key_file);
    const KeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr), &EVP_PKEY_CTX_free);
    // The largest size a signature can have: 128 bytes for a key of 1024 bits. `length` goes in as
    // the room there is and comes back as the bytes written.
    Bytes signature(static_cast<std::size_t>(EVP_PKEY_get_size(key.get())));
    std::size_t length = signature.size();
    // The padding can be set only after the init. No digest is named to the context, so PKCS #1
    // padding goes round the bare input, without a DigestInfo before it.
    if (!context || EVP_PKEY_sign_init(context.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(context.get(), padding) != 1
        || EVP_PKEY_sign(context.get(), signature.data(), &length, input.data(), input.size()) != 1)
        throw std::runtime_error("private-key operation failed with " + private_key_file);
    signature.resize(length);
    return signature;
}

}

std::string key_path(const char* file_name) { return std::string(TEST_KEY_DIR) + "/" + file_name; }

Bytes sha1(const std::string& bytes)
{
    // Room for the longest digest, cut to SHA-1's 20 bytes below.
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("SHA-1 failed");
    digest.resize(length);
    return digest;
}

// The payload is signed as it is, not hashed first. PKCS #1 padding takes 11 bytes, so a 128-byte
// key leaves room for 117.
Bytes sign_payload(const Bytes& payload, const std::string& private_key_file)
{
    return private_key_operation(payload, private_key_file, RSA_PKCS1_PADDING);
}

// Writes each byte as two upper-case digits, the high half first, and cuts them into lines: 128
// bytes are 256 digits, at 64 a line four records. An empty signature gives no record.
std::string g_records(const Bytes& signature, std::size_t digits_per_line, const std::string& line_end)
{
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string hex;
    for (const unsigned char byte : signature) {
        hex += DIGITS[byte >> 4];
        hex += DIGITS[byte & 0x0F];
    }
    std::string records;
    // digits_per_line must not be 0, or the loop would never end. An odd number splits a byte
    // between two records.
    for (std::size_t start = 0; start < hex.size(); start += digits_per_line)
        records += "G" + hex.substr(start, digits_per_line) + line_end;
    return records;
}

// Hashes the stream exactly as given, so the log is genuine only if its lines already have the
// form the scanner hashes, with CR LF ends.
std::string signed_log(const std::string& stream, const std::string& private_key_file)
{
    return stream + g_records(sign_payload(sha1(stream), private_key_file));
}

// Nothing is padded, so the block must be as long as the modulus; this lets a test choose each
// byte of it, the padding included.
Bytes sign_raw_block(const Bytes& block, const std::string& private_key_file)
{
    return private_key_operation(block, private_key_file, RSA_NO_PADDING);
}

Bytes rsa_modulus(const std::string& public_key_file)
{
    std::FILE* file = std::fopen(public_key_file.c_str(), "rb");
    if (file == nullptr)
        throw std::runtime_error("cannot open " + public_key_file);
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_PUBKEY(file, nullptr, nullptr, nullptr), &EVP_PKEY_free);
    std::fclose(file);
    // Must start as null: OpenSSL then allocates the number, and `owner` frees it.
    BIGNUM* n = nullptr;
    if (!key || EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, &n) != 1)
        throw std::runtime_error("no RSA public key in " + public_key_file);
    const std::unique_ptr<BIGNUM, decltype(&BN_free)> owner(n, &BN_free);
    Bytes modulus(128);
    // Writes the number big-endian into the whole buffer, and returns -1 when it needs more than
    // 128 bytes.
    if (BN_bn2binpad(n, modulus.data(), static_cast<int>(modulus.size())) != static_cast<int>(modulus.size()))
        throw std::runtime_error("the modulus in " + public_key_file + " is not 1024 bits");
    return modulus;
}

}
