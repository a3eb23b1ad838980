// Build step: checks the maker's public key file and writes it as the
// validator's built-in key text. Usage: embed_public_key KEY.pem OUTPUT.cpp

#include "public_key.h"

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using PublicKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

constexpr int MODULUS_BITS = 1024;

// A message that cannot be written to standard error is lost; the exit status
// still stops the build.
[[noreturn]] void fail(const std::string& line, int status)
{
    (void)std::fprintf(stderr, "%s\n", line.c_str());
    std::exit(status);
}

[[noreturn]] void refuse(const char* path, const std::string& reason)
{
    fail("embed_public_key: " + std::string(path) + ": " + reason, 1);
}

PublicKey read_key(const char* key_path)
{
    const Bio file(BIO_new_file(key_path, "rb"), &BIO_free);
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
std::string pem_with_crlf(const char* key_path, EVP_PKEY* key)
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
    if (text.size() + 1 != PUBLIC_KEY_PEM_SIZE)
        refuse(key_path,
            "encodes to " + std::to_string(text.size()) + " characters, not "
                + std::to_string(PUBLIC_KEY_PEM_SIZE - 1));
    return text;
}

// The key's name is its file's name without ".pem".
std::string key_name(const std::string& key_path)
{
    std::string name = key_path.substr(key_path.find_last_of('/') + 1);
    const std::string suffix = ".pem";
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    return name;
}

void write_source(const char* output_path, const std::string& name, const std::string& pem)
{
    std::FILE* output = std::fopen(output_path, "wb");
    if (output == nullptr)
        refuse(output_path, "cannot be written");
    bool written = true;
    const auto put = [&](const std::string& text) { written = written && std::fputs(text.c_str(), output) >= 0; };
    put("// Written by embed_public_key at build time.\n#include \"public_key.h\"\n\n");
    put("const char PUBLIC_KEY_PEM[PUBLIC_KEY_PEM_SIZE] =\n");
    std::size_t start = 0;
    while (start < pem.size()) {
        const std::size_t end = pem.find("\r\n", start) + 2;
        put("    \"" + pem.substr(start, end - start - 2) + "\\r\\n\"\n");
        start = end;
    }
    put("    ;\n\n");
    put("const BuiltinKey BUILTIN_KEYS[] = {{\"" + name + "\", PUBLIC_KEY_PEM, sizeof PUBLIC_KEY_PEM}};\n");
    put("const std::size_t BUILTIN_KEY_COUNT = sizeof BUILTIN_KEYS / sizeof BUILTIN_KEYS[0];\n");
    const bool closed = std::fclose(output) == 0;
    if (!written || !closed)
        refuse(output_path, "cannot be written");
}

}

int main(int argc, char* argv[])
{
    if (argc != 3)
        fail("usage: embed_public_key KEY.pem OUTPUT.cpp", 2);
    const PublicKey key = read_key(argv[1]);
    const std::string name = key_name(argv[1]);
    // The name is written into a C string and shown to users as it stands.
    if (name.empty()
        || name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-")
            != std::string::npos)
        refuse(argv[1], "has a name that is not made of letters, digits, '.', '_' and '-'");
    write_source(argv[2], name, pem_with_crlf(argv[1], key.get()));
    return 0;
}
