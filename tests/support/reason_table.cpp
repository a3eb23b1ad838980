// SPDX-License-Identifier: ISC

#include "reason_table.h"

#include "run_program.h"
#include "test_signer.h"

namespace vali {

namespace {

const std::string STREAM = "APEL0A7FLIGHT:1\r\n"
                           "HFDTE150826\r\n"
                           "I023638FXA3940SIU\r\n"
                           "B1015124712345N00823456EA012340125601207\r\n"
                           "LPELFLIGHTMODE:THERMAL\r\n"
                           "B1015134712360N00823470EA012380126001108\r\n";
const std::string ADDED = "B1015144712377N00823482EA012450126801108\r\n";

std::string with_digest_and(const std::string& more)
{
    Bytes payload = sha1(STREAM);
    payload.insert(payload.end(), more.begin(), more.end());
    return STREAM + g_records(sign_payload(payload, key_path("test_key.pem")));
}

}

std::vector<ReasonLog> reason_table()
{
    const Bytes signature = sign_payload(sha1(STREAM), key_path("test_key.pem"));
    return {
        {"a genuine log", "valid", STREAM + g_records(signature), ""},
        {"a lower-case digit", "bad-g-record", STREAM + "G0a\r\n", "bad-g-record"},
        {"no G records", "no-signature", STREAM, "no-signature"},
        {"half a signature", "short-signature", STREAM + g_records(Bytes(signature.begin(), signature.begin() + 64)),
            "short-signature"},
        {"another key", "wrong-key", signed_log(STREAM, key_path("other_key.pem")), "wrong-key"},
        {"a DigestInfo signature made by openssl dgst -sign", "digestinfo",
            read_file(TEST_DATA_DIR "/openssl_digestinfo.igc"), "digestinfo"},
        {"the digest and two bytes more", "extra-payload", with_digest_and("\x01\x02"), "extra-payload"},
        {"fifteen bytes that are no digest", "bad-payload",
            STREAM + g_records(sign_payload(Bytes(15, 0x42), key_path("test_key.pem"))), "bad-payload"},
        {"a fix changed", "content-changed", STREAM.substr(0, STREAM.size() - 3) + "9\r\n" + g_records(signature),
            "content-changed"},
        {"a fix added", "content-appended", STREAM + ADDED + g_records(signature), "content-appended"},
        {"an empty log", "empty", "", "no-signature"},
        {"another maker's log, signed with another key", "other-maker",
            signed_log("AXYZ0A7FLIGHT:1\r\n" + STREAM.substr(STREAM.find('\n') + 1), key_path("other_key.pem")),
            "other-maker"},
    };
}

}
