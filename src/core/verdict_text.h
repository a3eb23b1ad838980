// SPDX-License-Identifier: ISC

#pragma once

#include "verdict.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vali {

// What a build that holds only the demonstration key says wherever it
// shows verdicts, one sentence without a line end.
constexpr char DEMONSTRATION_NOTICE[]
    = "This build holds only a demonstration key: it accepts the example logs and no real recorder's log.";

// The stable code of a reason, as the JSON output and the manual name it;
// "" for a valid log.
const char* reason_code(Reason reason);

// The reason as the outputs name it: "other-maker" for another maker's log,
// else reason_code.
const char* shown_reason_code(const Verdict& verdict);

// The reason another maker's log would have had, had this validator checked
// it, as reason_code names it; null for every other log. It is no fault of
// the log: a log of another maker never opens under these keys.
const char* if_checked_code(const Verdict& verdict);

// "valid", "failed", or "not-checked" for another maker's log.
const char* verdict_word(const Verdict& verdict);

// One sentence for the pilot: what to do about the reason; "" for a valid log.
const char* verdict_advice(const Verdict& verdict);

// The verdict in plain words, as one line of text: the reason for a failed
// log, the maker for another maker's, the key for a valid one.
std::string describe_verdict(const Verdict& verdict);

// The verdict as one JSON object, without a line end; `path` and `same_as`,
// the earlier log of the same signed content, may be null. A `note` that is
// not empty follows the detail's words after "; ".
std::string verdict_json(const Verdict& verdict, const std::string_view* path,
    const std::string_view* same_as = nullptr, std::string_view note = {});

// What a verdict's JSON object shows, field by field, for a caller that holds
// it in another form; an empty text is shown as null.
struct VerdictFields {
    // Empty for a valid log; "other-maker" makes the verdict "not-checked".
    std::string_view reason;
    std::string_view if_checked;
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
    // Not checked for a reason of its own, other than "other-maker".
    bool not_checked = false;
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
