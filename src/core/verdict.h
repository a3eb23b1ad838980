// SPDX-License-Identifier: ISC

#pragma once

#include "header_facts.h"
#include "log_scan.h"
#include "validation_state.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vali {

// Why a log failed, in the order the checks decide it.
enum class Reason {
    valid,
    cannot_open,
    read_error,
    bad_g_record,
    no_signature,
    short_signature,
    wrong_key,
    digestinfo,
    extra_payload,
    bad_payload,
    content_changed,
    content_appended,
    // libcrypto could not hash or read a built-in key.
    internal_error,
};

// The open_error of a log found in a directory that was no longer a regular
// file when it was opened.
constexpr int NOT_A_REGULAR_FILE = -1;

struct Verdict {
    Reason reason = Reason::valid;
    // The scan's failure and where it was found.
    ScanResult scan;
    // errno of a failed open.
    int open_error = 0;
    // The line where the reason was found: the bad G record, or the first
    // signed line added after signing; 0 for none.
    std::uint64_t line = 0;
    char maker[MAKER_CODE_LENGTH + 1] = {};
    // What the A and H records say, and what the first bytes show.
    HeaderFacts facts;
    std::uint64_t g_records = 0;
    int signature_length = 0;
    // Whether the scan read the whole log, and signed_sha1 holds its digest.
    bool scan_finished = false;
    unsigned char signed_sha1[DIGEST_SIZE] = {};
    // The built-in key the signature opened under; -1 when none.
    int key = -1;
    // What the signature opened to.
    unsigned char payload[SIGNATURE_SIZE] = {};
    std::size_t payload_length = 0;
};

// Whether a log that is not valid is another maker's: its first line is an A
// record naming a maker code other than PEL. A log that could not be read or
// checked to its end is not, as the fault is then this machine's.
bool from_other_maker(const Verdict& verdict);

// Checks the log, in one pass.
Verdict validate_log(const LogReader& reader);
Verdict validate_log(std::FILE* file);
Verdict validate_log(const LogReader& reader, Hashing hashing);
Verdict validate_log(std::FILE* file, Hashing hashing);

// Checks the log that `file` reads from where it stands. When it fails as
// content_changed and is a regular file, it is read a second time to find
// lines added after signing. A large log is hashed on a thread of its own
// when `free_cpus`, the CPUs this check may use with its own, are two or
// more; without it, on the calling thread.
Verdict validate_open_file(std::FILE* file, std::size_t free_cpus);
Verdict validate_open_file(std::FILE* file);

// Opens the log at `path` and checks it as validate_open_file does.
Verdict validate_file(const char* path, std::size_t free_cpus);
Verdict validate_file(const char* path);

// Checks a log held in memory where it stands, with the second pass of
// validate_open_file; with `spent`, that pass shares its bound with the
// searches of every log checked with the same record.
Verdict validate_bytes(const char* bytes, std::size_t size);
Verdict validate_bytes(const char* bytes, std::size_t size, AppendedSearchSpent& spent);

// A log checked as validate_bytes checks it, while its bytes arrive into one
// buffer, where they stay until the check is finished: each part is scanned
// while it is fresh in the cache.
struct ArrivingLog {
    enum class Start { not_yet, started, failed };
    Start start = Start::not_yet;
    ValidationState state;
    ScanProgress progress;
};

// Scans what the first `size` bytes at `bytes` allow; later calls are given
// all the bytes so far, where they stood.
void check_arrived(ArrivingLog& log, const char* bytes, std::size_t size);

// The verdict on the whole log, all `size` bytes of it now at `bytes`; its
// search for appended lines shares its bound as validate_bytes's does.
Verdict finish_arrived(ArrivingLog& log, const char* bytes, std::size_t size, AppendedSearchSpent& spent);

}
