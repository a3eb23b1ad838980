/* SPDX-License-Identifier: ISC */
/* check_log PATH CODE: checks the log at PATH with libvali-pelmora, prints its
   JSON object and exits with 0 when its reason's code is CODE ("" for a valid
   log), 1 when it is another, 2 when a call fails. Plain C99, built both in
   the build tree and against the installed files. */
#include <vali-pelmora.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv)
{
    vali_result result = {.size = sizeof result};
    char code[32];
    char *json;
    int length;
    if (argc != 3) {
        fputs("Usage: check_log PATH CODE\n", stderr);
        return 2;
    }
    if (vali_check_file(argv[1], &result) != VALI_OK || vali_reason_code(result.reason, code, sizeof code) < 0)
        return 2;
    length = vali_result_json(&result, argv[1], NULL, 0);
    if (length < 0)
        return 2;
    json = malloc((size_t)length + 1);
    if (json == NULL || vali_result_json(&result, argv[1], json, (size_t)length + 1) != length) {
        free(json);
        return 2;
    }
    printf("%s\n", json);
    free(json);
    printf("vali-pelmora %s, %d key(s)\n", vali_version(), vali_key_count());
    return strcmp(code, argv[2]) == 0 && result.valid == (code[0] == '\0') ? 0 : 1;
}
