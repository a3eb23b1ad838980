// SPDX-License-Identifier: ISC

#include "verdict_text.h"

#include "key_fingerprint.h"
#include "public_key.h"
#include "utf8_sequence.h"

#include <cstdio>
#include <cstring>

namespace vali {

namespace {

// Turns a finished Verdict into what people and programs read: a one-line description, advice,
// stable reason codes and a JSON object. The public functions ask from_other_maker, so that a log
// of another maker is reported as not checked, and otherwise choose words by reason and by
// accident. verdict_json gathers these answers into a VerdictFields and hands it to fields_json,
// which writes the object. Text from the log passes through append_json_string or printable, which
// escape control characters and invalid UTF-8. No state is kept between calls.
constexpr char HEX_DIGITS[] = "0123456789abcdef";
// shown_reason_code returns this text and fields_json compares a reason with it, so both must
// share one spelling: the match is what turns a verdict into "not-checked" there without the
// not_checked flag.
constexpr char OTHER_MAKER[] = "other-maker";

std::string number(std::uint64_t value) { return std::to_string(value); }

std::string key_name(int key)
{
    // BUILTIN_KEYS is declared without a size, so BUILTIN_KEY_COUNT is the only limit on the
    // index. A key outside the table gives an empty name, which the JSON shows as null.
    return key >= 0 && static_cast<std::size_t>(key) < BUILTIN_KEY_COUNT ? BUILTIN_KEYS[key].name : "";
}

// A C1 control character or a Unicode line or paragraph separator at the
// front of `bytes`, a valid sequence of `length` bytes: terminals act on the
// first, and readers of lines split at all of them. 0 for anything else.
unsigned line_breaking_code_point(std::string_view bytes, std::size_t length)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // After a lead byte of C2 the second byte equals the code point, so it is returned as it is:
    // C2 85 is U+0085. From C2 A0 on the characters are printable and give 0.
    if (length == 2 && byte(0) == 0xC2 && byte(1) <= 0x9F)
        return byte(1);
    // E2 80 stands for U+2000 plus the low six bits of the third byte: for A8, 0xA8 - 0x80 = 0x28,
    // which gives U+2028.
    if (length == 3 && byte(0) == 0xE2 && byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9))
        return 0x2000U + (byte(2) - 0x80U);
    return 0;
}

// A bidirectional embedding, override or isolate character (U+202A to U+202E,
// U+2066 to U+2069) at the front of `bytes`, a valid sequence of `length`
// bytes: shown as it is, it reorders the text after it, so that one name can
// be made to read as another. 0 for anything else.
unsigned bidi_control_code_point(std::string_view bytes, std::size_t length)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (length != 3 || byte(0) != 0xE2)
        return 0;
    if (byte(1) == 0x80 && byte(2) >= 0xAA && byte(2) <= 0xAE)
        return 0x2000U + (byte(2) - 0x80U);
    // The second byte 81 moves the base up by 0x40, as each continuation byte carries six bits: E2
    // 81 A6 gives 0x2040 + 0x26 = U+2066.
    if (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9)
        return 0x2040U + (byte(2) - 0x80U);
    return 0;
}

// The braces make a string of the two listed characters; parentheses would pick the constructor
// that takes a count and a character. 0xAE gives "ae", and a small value keeps its leading zero:
// 0x0A gives "0a".
std::string hex_byte(unsigned char byte) { return std::string{HEX_DIGITS[byte >> 4], HEX_DIGITS[byte & 0x0F]}; }

std::string unicode_escape(unsigned code_point)
{
    return "\\u" + hex_byte(static_cast<unsigned char>(code_point >> 8))
        + hex_byte(static_cast<unsigned char>(code_point & 0xFF));
}

std::string shown_character(char character)
{
    // A plain char may be signed, so the range tests need the unsigned value. A quote or backslash
    // would be hard to read between the single quotes and is named by its number: a quote gives
    // "the byte 0x27".
    const auto byte = static_cast<unsigned char>(character);
    if (byte >= 0x20 && byte < 0x7F && character != '\'' && character != '\\')
        return std::string("the character '") + character + "'";
    return "the byte 0x" + hex_byte(byte);
}

// Expects a verdict with reason bad_g_record, whose line and scan.failure say where and how
// decoding stopped. scan.character is used only for not_hex_digit.
std::string g_record_problem(const Verdict& verdict)
{
    const std::string where = "line " + number(verdict.line) + ": ";
    switch (verdict.scan.failure) {
    case ScanFailure::not_hex_digit:
        return where + "the signature holds " + shown_character(verdict.scan.character)
            + ", where only 0 to 9 and A to F belong";
    case ScanFailure::odd_digit_count:
        return where + "a signature line holds an odd number of digits";
    case ScanFailure::too_many_bytes:
        return where + "the signature lines hold more than the " + number(SIGNATURE_SIZE) + " bytes of a signature";
    default:
        return where + "a signature line is not well formed";
    }
}

// Gives the words for the reason alone, with no regard to maker or accident; describe_verdict
// decides whether they are shown. With no default label, a compiler that warns about switches can
// point out a new Reason that has no words yet. internal_error leaves the switch for the last
// return.
std::string failure_words(const Verdict& verdict)
{
    switch (verdict.reason) {
    case Reason::valid:
        return "signed with key " + key_name(verdict.key);
    case Reason::cannot_open:
        // check_listed_log puts this marker in open_error in place of an errno value, so it has to
        // be caught before strerror is asked for a text.
        if (verdict.open_error == NOT_A_REGULAR_FILE)
            return "cannot open the file: it is no longer a regular file";
        return std::string("cannot open the file: ") + std::strerror(verdict.open_error);
    case Reason::read_error:
        return "reading stopped with an error after " + number(verdict.scan.offset)
            + " bytes: " + std::strerror(verdict.scan.error_number);
    case Reason::bad_g_record:
        return g_record_problem(verdict);
    case Reason::no_signature:
        return verdict.g_records == 0 ? "not signed: the log has no signature"
                                      : "not signed: its signature lines are empty";
    case Reason::short_signature:
        return "the signature is incomplete: " + number(static_cast<std::uint64_t>(verdict.signature_length)) + " of "
            + number(SIGNATURE_SIZE) + " bytes";
    case Reason::wrong_key:
        if (demonstration_build())
            return "signed with a key this build does not hold: this build holds only a demonstration key, so a "
                   "real recorder's log always reads so here";
        return "signed with a key this build does not hold, or its signature was changed";
    case Reason::digestinfo:
        return "the signature is not one a recorder makes: it wraps the digest in an algorithm identifier";
    // The subtraction is unsigned, so this reason needs a payload longer than the digest; a
    // shorter one would wrap round to a huge number. With a 20-byte SHA-1 digest, a payload of 35
    // bytes is reported as 15 bytes more.
    case Reason::extra_payload:
        return "the signature carries " + number(verdict.payload_length - static_cast<std::size_t>(DIGEST_SIZE))
            + " bytes more than a recorder signs, the mark of a forgery";
    case Reason::bad_payload:
        return "the signature holds " + number(verdict.payload_length) + " bytes that are not a digest of the log";
    case Reason::content_changed:
        return "the log was changed after the recorder signed it";
    case Reason::content_appended:
        return "lines from line " + number(verdict.line) + " on were added after the recorder signed the log";
    case Reason::internal_error:
        break;
    }
    return "the check could not be made: the cryptography library failed";
}

// Returns a literal for every reason, never null, so verdict_advice can use it as its last resort.
// Reasons that call for the same action share one text.
const char* reason_advice(Reason reason)
{
    switch (reason) {
    case Reason::valid:
        return "";
    case Reason::cannot_open:
        return "Check that the file is there and that this program may read it.";
    case Reason::read_error:
        return "Copy the log to a local disk and check the copy.";
    case Reason::bad_g_record:
    case Reason::short_signature:
        return "The signature at the end of the log is damaged: download the log from the recorder again.";
    case Reason::no_signature:
        return "Submit the file that the recorder wrote: a log that a program wrote or converted has no signature.";
    case Reason::wrong_key:
        if (demonstration_build())
            return "Check the log with a validator that holds the maker's real keys: this one accepts only the "
                   "example logs.";
        return "Download the log from the recorder again; if it reads the same, ask the organiser which validator "
               "holds the recorder's key.";
    case Reason::digestinfo:
    case Reason::extra_payload:
    case Reason::bad_payload:
        return "Report the file to the organiser, and download the log from the recorder again.";
    case Reason::content_changed:
        return "Download the log from the recorder again and hand it in unchanged.";
    case Reason::content_appended:
        return "Submit the file as the recorder wrote it, before a program added to it.";
    case Reason::internal_error:
        break;
    }
    return "Check the log again; if it fails the same way, report it to this server's or program's administrator.";
}

// Null stands for no accident. describe_verdict builds a std::string from the result, which must
// not be done with null, so it rules out Accident::none first.
const char* accident_words(Accident accident)
{
    switch (accident) {
    case Accident::none:
        break;
    case Accident::empty:
        return "the file is empty";
    case Accident::utf8_bom:
        return "a text editor saved the file and put a byte-order mark in front of it";
    case Accident::utf16:
        return "a text editor saved the file as UTF-16 text; a log is plain ASCII";
    case Accident::zip:
        return "the file is a ZIP archive, not a log";
    case Accident::not_igc:
        return "the file is not an IGC flight log: it has no recorder line at its start and no fixes";
    }
    return nullptr;
}

// Advice that names the accident is more use than the reason's.
const char* accident_advice(Accident accident)
{
    switch (accident) {
    case Accident::none:
        break;
    case Accident::empty:
        return "Download the log from the recorder again.";
    case Accident::utf8_bom:
    case Accident::utf16:
        return "Submit the file as the recorder wrote it, not as an editor saved it.";
    case Accident::zip:
        return "Unpack the archive and check the .igc log inside it.";
    case Accident::not_igc:
        return "Choose the .igc file that the recorder wrote.";
    }
    return nullptr;
}

// A field whose empty text is shown as null.
void append_fact(std::string& out, const char* name, std::string_view fact)
{
    out += std::string(", \"") + name + "\": ";
    if (!fact.empty())
        append_json_string(out, fact);
    else
        out += "null";
}

// A string_view must not be built from a null pointer, and if_checked_code returns null for a log
// that is not another maker's.
std::string_view or_empty(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

}

const char* reason_code(Reason reason)
{
    switch (reason) {
    case Reason::valid:
        return "";
    case Reason::cannot_open:
        return "cannot-open";
    case Reason::read_error:
        return "read-error";
    case Reason::bad_g_record:
        return "bad-g-record";
    case Reason::no_signature:
        return "no-signature";
    case Reason::short_signature:
        return "short-signature";
    case Reason::wrong_key:
        return "wrong-key";
    case Reason::digestinfo:
        return "digestinfo";
    case Reason::extra_payload:
        return "extra-payload";
    case Reason::bad_payload:
        return "bad-payload";
    case Reason::content_changed:
        return "content-changed";
    case Reason::content_appended:
        return "content-appended";
    case Reason::internal_error:
        break;
    }
    return "internal-error";
}

const char* shown_reason_code(const Verdict& verdict)
{
    return from_other_maker(verdict) ? OTHER_MAKER : reason_code(verdict.reason);
}

const char* if_checked_code(const Verdict& verdict)
{
    return from_other_maker(verdict) ? reason_code(verdict.reason) : nullptr;
}

const char* verdict_word(const Verdict& verdict)
{
    if (verdict.reason == Reason::valid)
        return "valid";
    return from_other_maker(verdict) ? "not-checked" : "failed";
}

// The order of the tests decides: a valid log gets no advice even if an accident was noted,
// another maker's log is sent to its own validator, and only then does an accident come before the
// reason.
const char* verdict_advice(const Verdict& verdict)
{
    if (verdict.reason == Reason::valid)
        return "";
    if (from_other_maker(verdict))
        return "Check it with that maker's own validator: nothing here says it is wrong.";
    if (const char* words = accident_advice(verdict.facts.accident); words != nullptr)
        return words;
    return reason_advice(verdict.reason);
}

std::string describe_verdict(const Verdict& verdict)
{
    if (from_other_maker(verdict))
        return "a log of maker " + printable(verdict.maker) + ", which this validator cannot check";
    std::string words = failure_words(verdict);
    const Accident accident = verdict.facts.accident;
    // A valid log keeps its words whatever accident was noted. Past this line the accident is not
    // none, so accident_words has a text to give.
    if (verdict.reason == Reason::valid || accident == Accident::none)
        return words;
    // Only a mark in front leaves a log whose own failure is still worth naming.
    if (accident != Accident::utf8_bom)
        return accident_words(accident);
    // Both causes are joined: for a log without signature lines the result ends "a byte-order mark
    // in front of it; not signed: the log has no signature".
    return std::string(accident_words(accident)) + "; " + words;
}

void append_json_string(std::string& out, std::string_view bytes)
{
    out += '"';
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = utf8_sequence_length(bytes.substr(i));
        if (length == 0) {
            out += "\\udc" + hex_byte(byte);
            ++i;
            continue;
        }
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\u00" + hex_byte(byte);
        } else if (const unsigned code_point = line_breaking_code_point(bytes.substr(i), length); code_point != 0) {
            out += unicode_escape(code_point);
        } else {
            // Bidirectional controls are copied unchanged here, unlike in printable; a JSON reader
            // gets the same characters back.
            out.append(bytes.substr(i, length));
        }
        i += length;
    }
    out += '"';
}

std::string printable(std::string_view bytes)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const std::size_t length = utf8_sequence_length(bytes.substr(i));
        // Doubling the backslash keeps escapes distinct from text: a backslash and an n in the
        // input come out as \\n, a line feed as \n. The test for length 0 must stay ahead of the
        // two code point functions, which expect a valid sequence.
        if (byte == '\\')
            out += "\\\\";
        else if (byte == '\n')
            out += "\\n";
        else if (byte == '\t')
            out += "\\t";
        else if (byte == '\r')
            out += "\\r";
        else if (length == 0 || byte < 0x20 || byte == 0x7F)
            out += "\\x" + hex_byte(byte);
        else if (const unsigned code_point = line_breaking_code_point(bytes.substr(i), length); code_point != 0)
            out += unicode_escape(code_point);
        else if (const unsigned control = bidi_control_code_point(bytes.substr(i), length); control != 0)
            out += unicode_escape(control);
        else
            out.append(bytes.substr(i, length));
        // An invalid byte has length 0 but was written as one \x escape, so the loop steps over
        // that one byte; adding 0 would never end.
        i += length == 0 ? 1 : length;
    }
    return out;
}

// Writes every member in a fixed order, with null where there is nothing to tell, so readers find
// the same set of names for each log.
std::string fields_json(const VerdictFields& fields, const std::string_view* path, const std::string_view* same_as)
{
    std::string out = "{\"path\": ";
    if (path != nullptr)
        append_json_string(out, *path);
    else
        out += "null";
    // The reason is copied between the quotes without escaping, so callers must pass a plain code
    // such as those of reason_code. An empty one means valid, whatever not_checked says.
    if (fields.reason.empty())
        out += R"(, "verdict": "valid", "reason": null)";
    else
        out += std::string(R"(, "verdict": ")")
            + (fields.not_checked || fields.reason == OTHER_MAKER ? "not-checked" : "failed") + R"(", "reason": ")"
            + std::string(fields.reason) + '"';
    append_fact(out, "if_checked", fields.if_checked);
    out += ", \"detail\": ";
    // The detail does not go through append_fact, so an empty one is written as "" and not as
    // null.
    append_json_string(out, fields.detail);
    append_fact(out, "advice", fields.advice);
    out += ", \"line\": " + (fields.line != 0 ? number(fields.line) : std::string("null"));
    append_fact(out, "maker", fields.maker);
    append_fact(out, "recorder", fields.recorder);
    append_fact(out, "date", fields.date);
    append_fact(out, "pilot", fields.pilot);
    append_fact(out, "competition_id", fields.competition_id);
    append_fact(out, "glider_id", fields.glider_id);
    append_fact(out, "glider_type", fields.glider_type);
    append_fact(out, "same_as", same_as != nullptr ? *same_as : std::string_view());
    out += ", \"signed_sha1\": ";
    // Exactly DIGEST_SIZE bytes are read from the pointer and written as two lower-case digits
    // each, so a 20-byte digest gives 40 digits.
    if (fields.signed_sha1 != nullptr) {
        out += '"';
        for (std::size_t i = 0; i < DIGEST_SIZE; ++i)
            out += hex_byte(fields.signed_sha1[i]);
        out += '"';
    } else {
        out += "null";
    }
    append_fact(out, "key", fields.key);
    out += '}';
    return out;
}

std::string verdict_json(
    const Verdict& verdict, const std::string_view* path, const std::string_view* same_as, std::string_view note)
{
    // VerdictFields holds only views, so `detail` and `key` are named locals that outlive the call
    // to fields_json; a view of a temporary string would dangle.
    std::string detail = describe_verdict(verdict);
    if (!note.empty())
        detail.append("; ").append(note);
    const std::string key = verdict.key >= 0 ? key_name(verdict.key) : std::string();
    const HeaderFacts& facts = verdict.facts;
    // Designated initializers must follow the order in which VerdictFields declares its members.
    // For another maker's log with reason wrong_key, reason is "other-maker" and if_checked is
    // "wrong-key", and fields_json makes the verdict "not-checked". The digest is passed on only
    // after a finished scan.
    const VerdictFields fields{.reason = verdict.reason == Reason::valid ? "" : shown_reason_code(verdict),
        .if_checked = or_empty(if_checked_code(verdict)),
        .detail = detail,
        .advice = or_empty(verdict_advice(verdict)),
        .line = verdict.line,
        // All three bytes of the code, whatever they are.
        .maker = verdict.maker[0] != '\0' ? std::string_view(verdict.maker, MAKER_CODE_LENGTH) : std::string_view(),
        .recorder = facts.recorder,
        .date = facts.date,
        .pilot = facts.pilot,
        .competition_id = facts.competition_id,
        .glider_id = facts.glider_id,
        .glider_type = facts.glider_type,
        .signed_sha1 = verdict.scan_finished ? verdict.signed_sha1 : nullptr,
        .key = key};
    return fields_json(fields, path, same_as);
}

}
