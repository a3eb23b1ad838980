// SPDX-License-Identifier: ISC

#pragma once

#include "verdict.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vali {

// The stable code of a reason, as the JSON output and the manual name it;
// "" for a valid log.
const char* reason_code(Reason reason);

// The reason as the outputs name it: "other-maker" for another maker's log,
// else reason_code.
const char* shown_reason_code(const Verdict& verdict);

// The reason another maker's log would have had, as reason_code names it;
// null for every other log.
const char* cause_code(const Verdict& verdict);

// One sentence for the pilot: what to do about the reason; "" for a valid log.
const char* verdict_advice(const Verdict& verdict);

// The verdict in plain words, as one line of text: the reason for a failed
// log, the key for a valid one.
std::string describe_verdict(const Verdict& verdict);

// The verdict as one JSON object, without a line end; `path` and `same_as`,
// the earlier log of the same signed content, may be null.
std::string verdict_json(
    const Verdict& verdict, const std::string_view* path, const std::string_view* same_as = nullptr);

// What a verdict's JSON object shows, field by field, for a caller that holds
// it in another form; an empty text is shown as null.
struct VerdictFields {
    // Empty for a valid log.
    std::string_view reason;
    std::string_view cause;
    std::string_view detail;
    std::string_view advice;
    // 0 for none.
    std::uint64_t line = 0;
    std::string_view maker;
    std::string_view recorder;
    std::string_view date;
    std::string_view pilot;
    std::string_view competition_id;
    std::string_view glider_id;
    std::string_view glider_type;
    // DIGEST_SIZE bytes, or null when the log was not read to its end.
    const unsigned char* signed_sha1 = nullptr;
    std::string_view key;
};

// The JSON object of `fields`, as verdict_json writes it.
std::string fields_json(const VerdictFields& fields, const std::string_view* path, const std::string_view* same_as);

// Appends `bytes` as a JSON string. Bytes that are not valid UTF-8 become
// \udc80 to \udcff, one for each byte, so the text stays valid JSON and the
// bytes can be recovered.
void append_json_string(std::string& out, std::string_view bytes);

// `bytes` with control characters, backslashes and bytes that are not valid
// UTF-8 written as C escapes (\n, \\, \x80), and C1 controls, line and
// paragraph separators and bidirectional embedding, override and isolate
// characters as \u escapes (\u202e), for one line of plain text that reads
// as the bytes run.
std::string printable(std::string_view bytes);

}
