// SPDX-License-Identifier: ISC

#include "verdict.h"

#include "hashing_choice.h"
#include "signature_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace vali {

namespace {

using FilePtr = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// Every malformed G record becomes bad_g_record; the exact failure stays in verdict.scan. With no
// default case, a compiler can warn when a ScanFailure is added but not mapped here. Until then it
// would fall through to internal_error.
Reason scan_reason(ScanFailure failure)
{
    switch (failure) {
    case ScanFailure::none:
        return Reason::valid;
    case ScanFailure::read_error:
        return Reason::read_error;
    case ScanFailure::not_hex_digit:
    case ScanFailure::odd_digit_count:
    case ScanFailure::too_many_bytes:
        return Reason::bad_g_record;
    case ScanFailure::digest_error:
        break;
    }
    return Reason::internal_error;
}

Reason signature_reason(SignatureAnswer answer)
{
    switch (answer) {
    case SignatureAnswer::valid:
        return Reason::valid;
    case SignatureAnswer::wrong_key:
        return Reason::wrong_key;
    case SignatureAnswer::digestinfo:
        return Reason::digestinfo;
    case SignatureAnswer::extra_payload:
        return Reason::extra_payload;
    case SignatureAnswer::bad_payload:
        return Reason::bad_payload;
    case SignatureAnswer::other_digest:
        // Provisional: look_for_appended_lines may still turn content_changed into
        // content_appended.
        return Reason::content_changed;
    case SignatureAnswer::key_error:
        break;
    }
    return Reason::internal_error;
}

// The signed content so far may end where the recorder's did: then the
// lines after it were added.
void look_for_appended_lines(const LogReader& again, Verdict& verdict, AppendedSearchSpent& spent)
{
    unsigned char signed_digest[DIGEST_SIZE];
    // The reason is content_changed here, which needs a payload of exactly DIGEST_SIZE bytes, so
    // this copies all of it. The copy is needed because the search takes a reference to a 20-byte
    // array, not the 128-byte payload.
    std::memcpy(signed_digest, verdict.payload, sizeof signed_digest);
    const std::uint64_t line = find_first_appended_line(again, signed_digest, spent);
    if (line != 0) {
        verdict.reason = Reason::content_appended;
        verdict.line = line;
    }
}

// The verdict on a log whose scan ended with `scan`.
Verdict conclude(ValidationState& state, const ScanResult& scan)
{
    // The first check that fails decides the reason, so the order matters. Maker, facts and counts
    // are copied first, so that a failed verdict carries them too.
    Verdict verdict;
    verdict.scan = scan;
    std::memcpy(verdict.maker, state.maker, sizeof verdict.maker);
    verdict.facts = state.facts;
    verdict.g_records = state.g_records;
    verdict.signature_length = state.signature_length;
    verdict.reason = scan_reason(verdict.scan.failure);
    if (verdict.reason != Reason::valid) {
        verdict.line = verdict.scan.line;
        return verdict;
    }
    // Done before the signature is looked at, so that signed_sha1 is filled even for an unsigned
    // log.
    if (!finish_digest(state, verdict.signed_sha1)) {
        verdict.reason = Reason::internal_error;
        return verdict;
    }
    verdict.scan_finished = true;
    if (state.signature_length == 0) {
        verdict.reason = Reason::no_signature;
        return verdict;
    }
    // check_signature reads all 128 bytes whatever their number, so a partly filled buffer must
    // not reach it.
    if (state.signature_length != SIGNATURE_SIZE) {
        verdict.reason = Reason::short_signature;
        return verdict;
    }
    const SignatureCheck check = check_signature(verdict.signed_sha1, state.signature);
    verdict.key = check.key;
    // check.payload has no initial value. Copying only payload_length bytes, none when no key
    // opened the signature, leaves the rest of verdict.payload zero.
    std::memcpy(verdict.payload, check.payload, check.payload_length);
    verdict.payload_length = check.payload_length;
    verdict.reason = signature_reason(check.answer);
    return verdict;
}

// Both check_arrived and finish_arrived come through here, so the digest starts once, whichever is
// called first. Starting again would lose the parts already hashed; a failed start is not retried.
bool start_arriving(ArrivingLog& log)
{
    if (log.start == ArrivingLog::Start::not_yet)
        log.start = start_validation(log.state) ? ArrivingLog::Start::started : ArrivingLog::Start::failed;
    return log.start == ArrivingLog::Start::started;
}

}

bool from_other_maker(const Verdict& verdict)
{
    switch (verdict.reason) {
    case Reason::valid:
    case Reason::cannot_open:
    case Reason::read_error:
    case Reason::internal_error:
        return false;
    default:
        break;
    }
    // An empty maker means the first line was no A record, so nobody is named. With no_signature,
    // "XYZ" gives true, "PEL" and "" give false.
    return verdict.maker[0] != '\0' && std::strcmp(verdict.maker, OWN_MAKER_CODE) != 0;
}

Verdict validate_log(const LogReader& reader, Hashing hashing)
{
    ValidationState state;
    if (!start_validation(state)) {
        Verdict verdict;
        verdict.reason = Reason::internal_error;
        return verdict;
    }
    // scan_log runs first, as an argument, and fills the state that conclude then reads.
    return conclude(state, scan_log(reader, state, hashing));
}

Verdict validate_log(const LogReader& reader) { return validate_log(reader, Hashing::here); }

Verdict validate_log(std::FILE* file) { return validate_log(file_reader(file)); }

Verdict validate_log(std::FILE* file, Hashing hashing) { return validate_log(file_reader(file), hashing); }

Verdict validate_open_file(std::FILE* file, std::size_t free_cpus)
{
    Verdict verdict = validate_log(file, hashing_for(file, free_cpus));
    // Only a file can be read again to say so.
    struct stat status { };
    // The tests run from left to right, so only a changed log is examined further and only a
    // regular file is rewound. A pipe keeps its first verdict.
    if (verdict.reason != Reason::content_changed || fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)
        || std::fseek(file, 0, SEEK_SET) != 0)
        return verdict;
    // A successful fseek clears the end-of-file mark but not the error mark.
    std::clearerr(file);
    AppendedSearchSpent spent;
    look_for_appended_lines(file_reader(file), verdict, spent);
    return verdict;
}

Verdict validate_open_file(std::FILE* file) { return validate_open_file(file, 1); }

Verdict validate_file(const char* path, std::size_t free_cpus)
{
    // Binary mode, so that every CR and LF reaches the scanner as it stands.
    const FilePtr file(std::fopen(path, "rb"), &std::fclose);
    if (!file) {
        Verdict verdict;
        verdict.reason = Reason::cannot_open;
        // Taken before a later library call can overwrite errno.
        verdict.open_error = errno;
        return verdict;
    }
    return validate_open_file(file.get(), free_cpus);
}

Verdict validate_file(const char* path) { return validate_file(path, 1); }

Verdict validate_bytes(const char* bytes, std::size_t size)
{
    AppendedSearchSpent spent;
    return validate_bytes(bytes, size, spent);
}

Verdict validate_bytes(const char* bytes, std::size_t size, AppendedSearchSpent& spent)
{
    // The whole log counts as one last part: nothing arrived earlier, so finish_arrived starts the
    // digest itself.
    ArrivingLog log{};
    return finish_arrived(log, bytes, size, spent);
}

void check_arrived(ArrivingLog& log, const char* bytes, std::size_t size)
{
    // A failed start is not reported here; finish_arrived turns it into internal_error.
    if (start_arriving(log))
        scan_arrived(bytes, size, log.progress, log.state);
}

Verdict finish_arrived(ArrivingLog& log, const char* bytes, std::size_t size, AppendedSearchSpent& spent)
{
    if (!start_arriving(log)) {
        Verdict verdict;
        verdict.reason = Reason::internal_error;
        return verdict;
    }
    // This finishes the digest, so each ArrivingLog can give one verdict only.
    Verdict verdict = conclude(log.state, finish_arrived_scan(bytes, size, log.progress, log.state));
    // The search reads again from the first byte, so the whole log must still be in the buffer,
    // including parts scanned long before.
    if (verdict.reason == Reason::content_changed)
        look_for_appended_lines(memory_reader(bytes, size), verdict, spent);
    return verdict;
}

}
