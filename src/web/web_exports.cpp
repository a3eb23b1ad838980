// SPDX-License-Identifier: ISC
// What the JavaScript module needs besides the C interface: the size of the
// record it allocates, which libcrypto the module holds, and the notice of a
// demonstration build, in the report's words.

#include "vali-pelmora.h"
#include "verdict_text.h"

#include <openssl/crypto.h>

#include <cstddef>
#include <string>

extern "C" std::size_t vali_web_result_size(void) { return sizeof(vali_result); }

extern "C" const char* vali_web_demonstration_notice(void) { return vali::DEMONSTRATION_NOTICE; }

extern "C" const char* vali_web_libcrypto_version(void)
{
    static const std::string text
        = std::string(OpenSSL_version(OPENSSL_VERSION)) + " (Debian's openssl " VALI_LIBCRYPTO_SOURCE ")";
    return text.c_str();
}
