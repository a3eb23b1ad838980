// SPDX-License-Identifier: ISC

#include "digest_thread.h"

namespace vali {

// A build without threads hashes where it scans: the scan never hands a byte on.
bool start_digest_thread(DigestThread& /*thread*/, EVP_MD_CTX* /*digest*/) { return false; }

void hand_to_digest_thread(DigestThread& /*thread*/, const char* /*bytes*/, std::size_t /*length*/) { }

bool finish_digest_thread(DigestThread& /*thread*/) { return true; }

}
