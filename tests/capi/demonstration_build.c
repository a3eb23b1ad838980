/* SPDX-License-Identifier: ISC */
/* demonstration_build WANT: exits with 0 when the library linked says that
   its only key is the demonstration key (WANT 1) or that it is not (WANT 0). */
#include <vali-pelmora.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    int want;
    if (argc != 2 || (strcmp(argv[1], "0") != 0 && strcmp(argv[1], "1") != 0)) {
        fputs("Usage: demonstration_build 0|1\n", stderr);
        return 2;
    }
    want = argv[1][0] - '0';
    if (vali_key_count() != 1 || vali_key_is_demonstration(0) != want || vali_demonstration_build() != want) {
        printf("key 0: %d, build: %d, want %d\n", vali_key_is_demonstration(0), vali_demonstration_build(), want);
        return 1;
    }
    return vali_key_is_demonstration(1) == VALI_ERROR_OUT_OF_RANGE ? 0 : 1;
}
