// SPDX-License-Identifier: ISC

// Build step: checks the maker's public key files and writes them, in the order
// given, as the validator's built-in keys. Usage: embed_public_key OUTPUT.cpp KEY.pem...

#include "public_key.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using PublicKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bignum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using Bytes = std::vector<unsigned char>;

constexpr int MODULUS_BITS = 1024;
constexpr std::size_t BYTES_PER_LINE = 12;

struct KeyFile {
    std::string path;
    std::string name;
    PublicKey key{nullptr, &EVP_PKEY_free};
    // CR LF line ends, without the closing zero byte.
    std::string pem;
    // Big-endian, without leading zero bytes.
    Bytes modulus;
    Bytes exponent;
};

// A message that cannot be written to standard error is lost; the exit status
// still stops the build.
[[noreturn]] void fail(const std::string& line, int status)
{
    (void)std::fprintf(stderr, "%s\n", line.c_str());
    std::exit(status);
}

[[noreturn]] void refuse(const std::string& path, const std::string& reason)
{
    fail("embed_public_key: " + path + ": " + reason, 1);
}

PublicKey read_key(const std::string& key_path)
{
    const Bio file(BIO_new_file(key_path.c_str(), "rb"), &BIO_free);
    if (!file)
        refuse(key_path, "cannot be read");
    PublicKey key(PEM_read_bio_PUBKEY(file.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    if (!key)
        refuse(key_path, "holds no PEM public key (\"BEGIN PUBLIC KEY\", as `openssl pkey -pubout` writes)");
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        refuse(key_path, "is not an RSA key");
    if (EVP_PKEY_get_bits(key.get()) != MODULUS_BITS)
        refuse(key_path,
            "has a " + std::to_string(EVP_PKEY_get_bits(key.get()))
                + "-bit modulus; the signature format needs a 1024-bit RSA key");
    return key;
}

// Whatever line ends the file had, the validator holds the text with CR LF.
std::string pem_with_crlf(const std::string& key_path, EVP_PKEY* key)
{
    const Bio memory(BIO_new(BIO_s_mem()), &BIO_free);
    if (!memory || PEM_write_bio_PUBKEY(memory.get(), key) != 1)
        refuse(key_path, "cannot be encoded");
    char* data = nullptr;
    const long length = BIO_get_mem_data(memory.get(), &data);
    std::string text;
    for (long i = 0; i < length; ++i) {
        if (data[i] == '\n')
            text += '\r';
        text += data[i];
    }
    if (text.size() + 1 != vali::PUBLIC_KEY_PEM_SIZE)
        refuse(key_path,
            "encodes to " + std::to_string(text.size()) + " characters, not "
                + std::to_string(vali::PUBLIC_KEY_PEM_SIZE - 1));
    return text;
}

Bytes rsa_number(const std::string& key_path, EVP_PKEY* key, const char* parameter)
{
    BIGNUM* read = nullptr;
    const bool got = EVP_PKEY_get_bn_param(key, parameter, &read) == 1;
    const Bignum number(read, &BN_free);
    if (!got || !number)
        refuse(key_path, std::string("has no readable ") + parameter);
    Bytes bytes(static_cast<std::size_t>(BN_num_bytes(number.get())));
    (void)BN_bn2bin(number.get(), bytes.data());
    return bytes;
}

// The key's name is its file's name without ".pem".
std::string key_name(const std::string& key_path)
{
    std::string name = key_path.substr(key_path.find_last_of('/') + 1);
    const std::string suffix = ".pem";
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    // The name is written into a C string and shown to users as it stands.
    if (name.empty()
        || name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-")
            != std::string::npos)
        refuse(key_path, "has a name that is not made of letters, digits, '.', '_' and '-'");
    return name;
}

KeyFile read_key_file(const std::string& key_path)
{
    KeyFile file;
    file.path = key_path;
    file.key = read_key(key_path);
    file.name = key_name(key_path);
    file.pem = pem_with_crlf(key_path, file.key.get());
    file.modulus = rsa_number(key_path, file.key.get(), OSSL_PKEY_PARAM_RSA_N);
    file.exponent = rsa_number(key_path, file.key.get(), OSSL_PKEY_PARAM_RSA_E);
    return file;
}

// A log is judged by the first key its signature opens under, and the report
// names that key: the same key twice, or two keys of one name, would blur which.
void refuse_a_repeat(const std::vector<KeyFile>& earlier, const KeyFile& file)
{
    for (const KeyFile& other : earlier) {
        if (EVP_PKEY_eq(other.key.get(), file.key.get()) == 1)
            refuse(file.path, "holds the same key as " + other.path);
        if (other.name == file.name)
            refuse(file.path, "gives the key the same name, " + file.name + ", as " + other.path);
    }
}

std::string pem_array(const std::string& array, const std::string& pem)
{
    std::string text = "const char " + array + "[PUBLIC_KEY_PEM_SIZE] =\n";
    std::size_t start = 0;
    while (start < pem.size()) {
        const std::size_t end = pem.find("\r\n", start) + 2;
        text += "    \"" + pem.substr(start, end - start - 2) + "\\r\\n\"\n";
        start = end;
    }
    return text + "    ;\n\n";
}

std::string byte_array(const std::string& array, const Bytes& bytes)
{
    std::string text = "const unsigned char " + array + "[] = {";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text += i % BYTES_PER_LINE == 0 ? "\n    0x" : " 0x";
        text += "0123456789ABCDEF"[bytes[i] >> 4];
        text += "0123456789ABCDEF"[bytes[i] & 0x0F];
        text += ',';
    }
    return text + "\n};\n\n";
}

// One line of BUILTIN_KEYS for the arrays named after `prefix`.
std::string key_entry(const std::string& name, const std::string& prefix)
{
    std::string entry = "    {\"" + name + "\"";
    for (const char* array : {"_PEM", "_MODULUS", "_EXPONENT"})
        entry.append(", ").append(prefix).append(array).append(", sizeof ").append(prefix).append(array);
    return entry + "},\n";
}

// Only what the key files hold goes into the source, never their paths, so
// that builds in different folders write the same program.
std::string source_text(const std::vector<KeyFile>& keys)
{
    std::string text = "// Written by embed_public_key at build time.\n#include \"public_key.h\"\n\nnamespace vali "
                       "{\nnamespace {\n\n";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string prefix = "KEY_" + std::to_string(i + 1);
        text += pem_array(prefix + "_PEM", keys[i].pem) + byte_array(prefix + "_MODULUS", keys[i].modulus)
            + byte_array(prefix + "_EXPONENT", keys[i].exponent);
    }
    text += "}\n\nconst BuiltinKey BUILTIN_KEYS[] = {\n";
    for (std::size_t i = 0; i < keys.size(); ++i)
        text += key_entry(keys[i].name, "KEY_" + std::to_string(i + 1));
    return text + "};\nconst std::size_t BUILTIN_KEY_COUNT = sizeof BUILTIN_KEYS / sizeof BUILTIN_KEYS[0];\n\n}\n";
}

void write_source(const std::string& output_path, const std::string& text)
{
    std::FILE* output = std::fopen(output_path.c_str(), "wb");
    if (output == nullptr)
        refuse(output_path, "cannot be written");
    const bool written = std::fputs(text.c_str(), output) >= 0;
    const bool closed = std::fclose(output) == 0;
    if (!written || !closed)
        refuse(output_path, "cannot be written");
}

}

int main(int argc, char* argv[])
{
    if (argc < 3)
        fail("usage: embed_public_key OUTPUT.cpp KEY.pem...", 2);
    const std::vector<std::string> key_paths(argv + 2, argv + argc);
    if (key_paths.size() > vali::MAX_BUILTIN_KEYS)
        fail("embed_public_key: " + std::to_string(key_paths.size()) + " key files given; at most "
                + std::to_string(vali::MAX_BUILTIN_KEYS) + " can be built in",
            1);
    std::vector<KeyFile> keys;
    for (const std::string& key_path : key_paths) {
        KeyFile file = read_key_file(key_path);
        refuse_a_repeat(keys, file);
        keys.push_back(std::move(file));
    }
    write_source(argv[1], source_text(keys));
    return 0;
}
