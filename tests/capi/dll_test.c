/* SPDX-License-Identifier: ISC */
/* dll_test EXAMPLES_DIR COPY_DIR KEY_COUNT: calls vali-pelmora.dll as a
   Windows program built with MinGW against its import library and header
   does. It checks the README's example, its altered copy and a copy of the
   example under a name that is not ASCII in COPY_DIR, both examples again in
   memory, and the errors of bad arguments, and exits with the number of
   failed checks. It has no UTF-8 manifest, so the name reaches the DLL in
   UTF-8 as the header says while the process's code page is another. */
#include <vali-pelmora.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures;

static void expect(int holds, const char *what)
{
    if (!holds) {
        fprintf(stderr, "FAIL: %s\n", what);
        ++failures;
    }
}

static void expect_json(const vali_result *result, const char *wanted)
{
    char json[2048];
    const int length = vali_result_json(result, "flight.igc", json, sizeof json);
    expect(length == (int)strlen(wanted), "the JSON object's length");
    if (strcmp(json, wanted) != 0) {
        fprintf(stderr, "FAIL: the JSON object is\n%s\nnot\n%s\n", json, wanted);
        ++failures;
    }
}

/* What the Linux library writes for the two examples. */
static const char valid_json[]
    = "{\"path\": \"flight.igc\", \"verdict\": \"valid\", \"reason\": null, \"if_checked\": null, "
      "\"detail\": \"signed with key default_public_key\", \"advice\": null, \"line\": null, \"maker\": \"PEL\", "
      "\"recorder\": \"PEL0A7\", \"date\": \"2026-08-15\", \"pilot\": \"Jane Doe\", \"competition_id\": \"JD\", "
      "\"glider_id\": \"D-1234\", \"glider_type\": \"Standard Class\", \"same_as\": null, "
      "\"signed_sha1\": \"c4421d30f50fadf35958c3dbfa61bf6efc462293\", \"key\": \"default_public_key\"}";
static const char changed_json[]
    = "{\"path\": \"flight.igc\", \"verdict\": \"failed\", \"reason\": \"content-changed\", \"if_checked\": null, "
      "\"detail\": \"the log was changed after the recorder signed it\", "
      "\"advice\": \"Download the log from the recorder again and hand it in unchanged.\", "
      "\"line\": null, \"maker\": \"PEL\", \"recorder\": \"PEL0A7\", \"date\": \"2026-08-15\", "
      "\"pilot\": \"Jane Doe\", \"competition_id\": \"JD\", \"glider_id\": \"D-1234\", "
      "\"glider_type\": \"Standard Class\", \"same_as\": null, "
      "\"signed_sha1\": \"93117150b57b154fe1bdd46269689c0e80b0bc73\", \"key\": \"default_public_key\"}";

static void check_log(const char *directory, const char *name, int valid, const char *code, const char *json)
{
    char path[4096];
    char reason[32];
    vali_result result = {.size = sizeof result};
    if (snprintf(path, sizeof path, "%s/%s", directory, name) >= (int)sizeof path) {
        expect(0, "the path fits");
        return;
    }
    fprintf(stderr, "checking %s\n", path);
    expect(vali_check_file(path, &result) == VALI_OK, "vali_check_file succeeds");
    expect(result.valid == valid, "the verdict");
    expect(vali_reason_code(result.reason, reason, sizeof reason) == (int)strlen(code), "the reason code's length");
    expect(strcmp(reason, code) == 0, "the reason code");
    expect_json(&result, json);
}

/* The log at path read into memory and checked there, without a copy. */
static void check_in_memory(const char *directory, const char *name, int valid, const char *json)
{
    char path[4096];
    static char bytes[1 << 16];
    size_t size;
    vali_result result = {.size = sizeof result};
    FILE *file;
    if (snprintf(path, sizeof path, "%s/%s", directory, name) >= (int)sizeof path || !(file = fopen(path, "rb"))) {
        expect(0, "the log opens");
        return;
    }
    size = fread(bytes, 1, sizeof bytes, file);
    expect(feof(file) && !ferror(file), "the log is read whole");
    fclose(file);
    expect(vali_check_bytes(bytes, size, &result) == VALI_OK, "vali_check_bytes succeeds");
    expect(result.valid == valid, "the verdict on the bytes");
    expect_json(&result, json);
}

int main(int argc, char **argv)
{
    /* A record of an older, smaller layout, which the library must refuse. */
    vali_result small = {.size = sizeof small - 1};
    vali_result result = {.size = sizeof result};
    char buffer[VALI_FINGERPRINT_SIZE];
    size_t i;
    const struct {
        const char *why;
        int status;
        int wanted;
    } bad_arguments[] = {
        {"a null path", vali_check_file(NULL, &result), VALI_ERROR_NULL_ARGUMENT},
        {"a null result", vali_check_bytes("", 0, NULL), VALI_ERROR_NULL_ARGUMENT},
        {"bytes that are null but not empty", vali_check_bytes(NULL, 1, &result), VALI_ERROR_NULL_ARGUMENT},
        {"a record smaller than the library's", vali_check_bytes("", 0, &small), VALI_ERROR_RESULT_SIZE},
        {"a key index past the last key", vali_key_name(vali_key_count(), buffer, sizeof buffer),
            VALI_ERROR_OUT_OF_RANGE},
        {"a reason the library does not have", vali_reason_code(99, buffer, sizeof buffer), VALI_ERROR_OUT_OF_RANGE},
    };
    if (argc != 4) {
        fputs("Usage: dll_test EXAMPLES_DIR COPY_DIR KEY_COUNT\n", stderr);
        return 100;
    }
    check_log(argv[1], "flight.igc", 1, "", valid_json);
    check_log(argv[1], "flight-altered.igc", 0, "content-changed", changed_json);
    check_log(argv[2], "fl\xc3\xbcg-\xc3\xb1.igc", 1, "", valid_json);
    check_in_memory(argv[1], "flight.igc", 1, valid_json);
    check_in_memory(argv[1], "flight-altered.igc", 0, changed_json);
    expect(vali_key_count() == atoi(argv[3]), "the key count");
    /* The Windows zip is built with the default key alone, the demonstration key. */
    expect(vali_demonstration_build() == 1, "the library says it holds only the demonstration key");
    expect(vali_key_is_demonstration(0) == 1, "the first key is the demonstration key");
    expect(strcmp(vali_version(), VALI_PROJECT_VERSION) == 0, "the version");
    for (i = 0; i < sizeof bad_arguments / sizeof bad_arguments[0]; ++i)
        expect(bad_arguments[i].status == bad_arguments[i].wanted, bad_arguments[i].why);
    if (failures == 0)
        puts("vali-pelmora.dll: both examples on disk and in memory, a path that is not ASCII and every bad argument");
    return failures;
}
