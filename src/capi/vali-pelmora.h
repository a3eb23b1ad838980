/* SPDX-License-Identifier: ISC */
/*
 * vali-pelmora's C interface: checks signed IGC flight logs from PEL
 * recorders against the public keys built into the library.
 *
 * C99 and C++. Every function may be called from many threads at once; none
 * prints, exits or keeps state between calls beyond the built-in keys, which
 * are read once. A bad argument gets a negative vali_status, never a crash.
 *
 * The functions that write text write into the caller's buffer of size
 * bytes as snprintf does: they return the length of the whole text without
 * its closing zero byte, and write it, with that byte, only when the buffer
 * holds it all. A buffer too small gets only a zero byte at its start, and
 * a size of 0 nothing (the buffer may then be null), so that a caller can ask
 * for the length first.
 */
#ifndef VALI_PELMORA_H
#define VALI_PELMORA_H

#include <stddef.h>
#include <stdint.h>

/* On Windows the functions are those of vali-pelmora.dll; elsewhere the
   shared library's version script says what it exports. */
#if defined(_WIN32) && defined(VALI_PELMORA_BUILDING_DLL)
#define VALI_API __declspec(dllexport)
#elif defined(_WIN32)
#define VALI_API __declspec(dllimport)
#else
#define VALI_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The sizes of the result's arrays; a text's counts its closing zero byte. */
#define VALI_MAKER_SIZE 4
#define VALI_SHA1_SIZE 20
#define VALI_DETAIL_SIZE 512
#define VALI_ADVICE_SIZE 256
#define VALI_RECORDER_SIZE 7
#define VALI_DATE_SIZE 11
#define VALI_PILOT_SIZE 80
#define VALI_COMPETITION_ID_SIZE 80
#define VALI_GLIDER_ID_SIZE 80
#define VALI_GLIDER_TYPE_SIZE 80
/* A key's SHA-256 fingerprint in lower-case hex, with its closing zero byte. */
#define VALI_FINGERPRINT_SIZE 65

/* Why a log failed. The values never change; new reasons get new values. */
typedef enum vali_reason {
    VALI_REASON_VALID = 0,
    VALI_REASON_CANNOT_OPEN = 1,
    VALI_REASON_READ_ERROR = 2,
    VALI_REASON_BAD_G_RECORD = 3,
    VALI_REASON_NO_SIGNATURE = 4,
    VALI_REASON_SHORT_SIGNATURE = 5,
    VALI_REASON_WRONG_KEY = 6,
    VALI_REASON_DIGESTINFO = 7,
    VALI_REASON_EXTRA_PAYLOAD = 8,
    VALI_REASON_BAD_PAYLOAD = 9,
    VALI_REASON_CONTENT_CHANGED = 10,
    VALI_REASON_CONTENT_APPENDED = 11,
    /* libcrypto could not hash or read a built-in key. */
    VALI_REASON_INTERNAL_ERROR = 12,
    /* The A record names another maker than PEL, whose logs this library
       cannot check; cause says why the check failed. */
    VALI_REASON_OTHER_MAKER = 13
} vali_reason;

/* What a function returns besides a length or a count. */
typedef enum vali_status {
    VALI_OK = 0,
    /* A pointer that must not be null was null. */
    VALI_ERROR_NULL_ARGUMENT = -1,
    /* result->size is smaller than this library's vali_result. */
    VALI_ERROR_RESULT_SIZE = -2,
    /* A key index, a reason or an option this library does not have, or an
       options->size smaller than the first vali_options. */
    VALI_ERROR_OUT_OF_RANGE = -3,
    /* Memory ran out. */
    VALI_ERROR_INTERNAL = -4
} vali_status;

/*
 * A check's result. Make it with its size set and every other byte zero,
 * `vali_result result = {.size = sizeof result};`: a later version adds
 * fields only at the end, a library writes only the fields it knows and
 * refuses a size smaller than its own, so a field a library older than the
 * header does not know stays zero.
 */
typedef struct vali_result {
    size_t size;
    /* 1 for a valid log, 0 for any other. */
    int valid;
    /* A vali_reason. */
    int reason;
    /* The vali_reason the check found: the same as reason but for
       VALI_REASON_OTHER_MAKER, where it is what the check would have said,
       no fault of the log (the JSON's "if_checked"). */
    int cause;
    /* The line where the reason was found: the bad G record, or the first
       signed line added after signing; 0 for none. */
    uint64_t line;
    /* The maker code of the A record, "" for none. */
    char maker[VALI_MAKER_SIZE];
    /* The index of the built-in key the signature opened under; -1 for none. */
    int key;
    /* 1 when the whole log was read and signed_sha1 holds the SHA-1 of its
       signed content, else 0. */
    int signed_sha1_known;
    unsigned char signed_sha1[VALI_SHA1_SIZE];
    /* The verdict in plain words, as vali_result_words writes them. */
    char detail[VALI_DETAIL_SIZE];
    /* One sentence for the pilot: what to do about the reason; "" for a
       valid log. */
    char advice[VALI_ADVICE_SIZE];
    /* Who flew what, as the log's A and H records say it, vouched for only
       by a valid log; "" for a fact the log does not give. The recorder is the
       six characters after the A, the date YYYY-MM-DD. Each is UTF-8 text
       without control characters: a value that is not valid UTF-8 is read
       as Latin-1, and a control character becomes U+FFFD. A longer value is
       cut where a UTF-8 sequence starts. */
    char recorder[VALI_RECORDER_SIZE];
    char date[VALI_DATE_SIZE];
    char pilot[VALI_PILOT_SIZE];
    char competition_id[VALI_COMPETITION_ID_SIZE];
    char glider_id[VALI_GLIDER_ID_SIZE];
    char glider_type[VALI_GLIDER_TYPE_SIZE];
} vali_result;

/* Checks the log at path, UTF-8 on every system (on Windows too, whatever
   the caller's code page). When its content changed after signing and it is
   a regular file, it is read once more to find lines added after signing,
   within the bound that vali-pelmora-report(1) gives under content-appended.
   Returns VALI_OK or an error; a log that cannot be opened is a result with
   the reason VALI_REASON_CANNOT_OPEN, not an error. The file is read to its
   end before the call returns, so it blocks on a FIFO until a writer comes
   and closes it, and never returns on an endless device such as /dev/zero:
   a caller that takes paths from others checks that they name regular
   files, or reads the bytes itself and calls vali_check_bytes. */
VALI_API int vali_check_file(const char* path, vali_result* result);

/* How vali_check_file_with spreads its work. */
typedef enum vali_hashing {
    /* A large regular file is hashed on a second thread while the calling
       thread reads it, when the process may run on two CPUs or more; what
       vali_check_file does. */
    VALI_HASHING_AUTO = 0,
    /* All the work on the calling thread: for a caller that keeps every CPU
       busy with a pool of checks of its own. */
    VALI_HASHING_CALLING_THREAD = 1
} vali_hashing;

/* Options of vali_check_file_with. Make it as vali_result is made, with its
   size set and every other byte zero; a zero field asks for the default. */
typedef struct vali_options {
    size_t size;
    /* A vali_hashing. */
    int hashing;
} vali_options;

/* Checks the log at path as vali_check_file does, with options, which may be
   null for the defaults. The verdict does not depend on the options. */
VALI_API int vali_check_file_with(const char* path, const vali_options* options, vali_result* result);

/* Checks the size bytes at bytes, which are not copied, as vali_check_file
   checks a regular file. bytes may be null when size is 0. */
VALI_API int vali_check_bytes(const void* bytes, size_t size, vali_result* result);

/* The stable code of a reason, as the report's JSON names it
   ("content-changed"); "" for VALI_REASON_VALID. */
VALI_API int vali_reason_code(int reason, char* buffer, size_t size);

/* The result in plain words, one line of UTF-8 text. */
VALI_API int vali_result_words(const vali_result* result, char* buffer, size_t size);

/* The result as the report's JSON object, without a line end; path, the
   "path" field, may be null. Its "verdict" is "valid", "failed", or
   "not-checked" for VALI_REASON_OTHER_MAKER. */
VALI_API int vali_result_json(const vali_result* result, const char* path, char* buffer, size_t size);

/* The number of built-in keys, 1 to 16. */
VALI_API int vali_key_count(void);

/* The name of built-in key index (its key file's name without ".pem"). */
VALI_API int vali_key_name(int index, char* buffer, size_t size);

/* The SHA-256 of built-in key index's DER SubjectPublicKeyInfo, as
   `openssl pkey -pubin -outform DER | sha256sum` prints it. */
VALI_API int vali_key_fingerprint(int index, char* buffer, size_t size);

/* 1 when built-in key index is the demonstration key, the key that signed
   the example logs and no recorder's log, decided by its fingerprint; else 0. */
VALI_API int vali_key_is_demonstration(int index);

/* 1 when every built-in key is the demonstration key: the library then
   accepts the example logs and no real recorder's log, and says so in the
   words of a log signed with another key; else 0. */
VALI_API int vali_demonstration_build(void);

/* The library's version, "0.1.0". */
VALI_API const char* vali_version(void);

#ifdef __cplusplus
}
#endif

#endif
