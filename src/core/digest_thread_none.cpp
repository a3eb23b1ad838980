// SPDX-License-Identifier: ISC

#include "digest_thread.h"

namespace vali {

// A build without threads hashes where it scans: the scan never hands a byte on.
bool start_digest_thread(DigestThread&, EVP_MD_CTX*) { return false; }

void hand_to_digest_thread(DigestThread&, const char*, std::size_t) { }

bool finish_digest_thread(DigestThread&) { return true; }

}
