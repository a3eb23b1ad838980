// SPDX-License-Identifier: ISC

#pragma once

// A signer for test logs, written apart from the validator: it signs what it
// is given and knows nothing of how the validator reads a log.

#include <string>
#include <vector>

namespace vali {

using Bytes = std::vector<unsigned char>;

std::string key_path(const char* file_name);

Bytes sha1(const std::string& bytes);

// The RSA private-key operation with PKCS#1 v1.5 type-1 padding over `payload`.
Bytes sign_payload(const Bytes& payload, const std::string& private_key_file);

// G records carrying `signature` in upper-case hex, `digits_per_line` digits a line.
std::string g_records(const Bytes& signature, std::size_t digits_per_line = 64, const std::string& line_end = "\r\n");

// `stream`, a log of content lines ended by CR LF, followed by the G records
// of its signature: the log a genuine recorder writes.
std::string signed_log(const std::string& stream, const std::string& private_key_file = key_path("test_key.pem"));

// The modulus of the RSA public key in `public_key_file`, as 128 big-endian bytes.
Bytes rsa_modulus(const std::string& public_key_file);

// The raw RSA private-key operation on a 128-byte block: for blocks a genuine
// signer never makes.
Bytes sign_raw_block(const Bytes& block, const std::string& private_key_file);

}
