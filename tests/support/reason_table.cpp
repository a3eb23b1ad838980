// SPDX-License-Identifier: ISC

#include "reason_table.h"

#include "run_program.h"
#include "sample_log.h"
#include "test_signer.h"

namespace vali {

namespace {

// Signs the sample's SHA-1 digest with `more` appended, under the test key, and puts the result
// behind the unchanged sample as G records. The digest part stays right, so the surplus is all
// that is wrong: two bytes more make a payload of 22 bytes instead of 20.
std::string with_digest_and(const std::string& more)
{
    Bytes payload = sha1(SAMPLE_STREAM);
    payload.insert(payload.end(), more.begin(), more.end());
    return SAMPLE_STREAM + g_records(sign_payload(payload, key_path("test_key.pem")));
}

}

std::vector<ReasonLog> reason_table()
{
    // The signature of the unchanged sample. The entries that change or extend the content reuse
    // it, so that their content no longer matches what was signed.
    const Bytes signature = sign_payload(sha1(SAMPLE_STREAM), key_path("test_key.pem"));
    // The changed fix loses its last three bytes, a digit and CR LF, and gets "9\r\n" back:
    // "...1108" becomes "...1109" at the same length. The other maker's log replaces the first
    // line up to its LF and is signed afresh.
    return {
        {"a genuine log", "valid", SAMPLE_STREAM + g_records(signature), ""},
        {"a lower-case digit", "bad-g-record", SAMPLE_STREAM + "G0a\r\n", "bad-g-record"},
        {"no G records", "no-signature", SAMPLE_STREAM, "no-signature"},
        {"half a signature", "short-signature",
            SAMPLE_STREAM + g_records(Bytes(signature.begin(), signature.begin() + 64)), "short-signature"},
        {"another key", "wrong-key", signed_log(SAMPLE_STREAM, key_path("other_key.pem")), "wrong-key"},
        {"a DigestInfo signature made by openssl dgst -sign", "digestinfo",
            read_file(TEST_DATA_DIR "/openssl_digestinfo.igc"), "digestinfo"},
        {"the digest and two bytes more", "extra-payload", with_digest_and("\x01\x02"), "extra-payload"},
        {"fifteen bytes that are no digest", "bad-payload",
            SAMPLE_STREAM + g_records(sign_payload(Bytes(15, 0x42), key_path("test_key.pem"))), "bad-payload"},
        {"a fix changed", "content-changed",
            SAMPLE_STREAM.substr(0, SAMPLE_STREAM.size() - 3) + "9\r\n" + g_records(signature), "content-changed"},
        {"a fix added", "content-appended", SAMPLE_STREAM + ADDED_FIX + g_records(signature), "content-appended"},
        {"an empty log", "empty", "", "no-signature"},
        {"another maker's log, signed with another key", "other-maker",
            signed_log(
                "AXYZ0A7FLIGHT:1\r\n" + SAMPLE_STREAM.substr(SAMPLE_STREAM.find('\n') + 1), key_path("other_key.pem")),
            "other-maker"},
    };
}

}
