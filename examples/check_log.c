/* SPDX-License-Identifier: ISC */
/*
 * check_log FILE: checks one flight log with libvali-pelmora and prints the
 * verdict in plain words, as vali-pelmora-report does: VALID, FAILED, or NOT
 * CHECKED for another maker's log. Exits as the report does too: 0 for a
 * valid log, 1 for a failed one, 3 for another maker's, 2 when the log could
 * not be checked at all.
 *
 *   cc -o check_log check_log.c $(pkg-config --cflags --libs vali-pelmora)
 *
 * On Windows, with MinGW and the zip's folders, beside vali-pelmora.dll:
 *
 *   gcc -o check_log.exe check_log.c -Iinclude -Llib -lvali-pelmora
 */
#include <vali-pelmora.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

/* The library takes paths in UTF-8, and main's arguments are in the ANSI
   code page on Windows, which cannot spell every file name: the argument is
   taken again from the command line as Windows holds it, in UTF-16. */
static char *path_argument(char **argv)
{
    int count = 0;
    int size;
    char *path = NULL;
    wchar_t **arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    (void)argv;
    if (arguments == NULL)
        return NULL;
    size = count == 2 ? WideCharToMultiByte(CP_UTF8, 0, arguments[1], -1, NULL, 0, NULL, NULL) : 0;
    if (size > 0)
        path = malloc((size_t)size);
    if (path != NULL && WideCharToMultiByte(CP_UTF8, 0, arguments[1], -1, path, size, NULL, NULL) != size) {
        free(path);
        path = NULL;
    }
    LocalFree(arguments);
    return path;
}

#else

/* Elsewhere a path is the bytes that name the file. */
static char *path_argument(char **argv)
{
    const size_t size = strlen(argv[1]) + 1;
    char *path = malloc(size);
    if (path != NULL)
        memcpy(path, argv[1], size);
    return path;
}

#endif

/* Another maker's log is neither valid nor failed: only its maker's validator
   can check it. */
static const char *verdict_word(const vali_result *result)
{
    if (result->valid)
        return "VALID";
    return result->reason == VALI_REASON_OTHER_MAKER ? "NOT CHECKED" : "FAILED";
}

int main(int argc, char **argv)
{
    vali_result result = {.size = sizeof result};
    char *path;
    char *words = NULL;
    int length = -1;
    if (argc != 2) {
        fputs("Usage: check_log FILE\n", stderr);
        return 2;
    }
    path = path_argument(argv);
    if (path != NULL && vali_check_file(path, &result) == VALI_OK) {
        /* Asked with no buffer, the library tells the length it needs. */
        length = vali_result_words(&result, NULL, 0);
        words = length >= 0 ? malloc((size_t)length + 1) : NULL;
        if (words == NULL || vali_result_words(&result, words, (size_t)length + 1) != length)
            length = -1;
    }
    if (length >= 0)
        printf("%s: %s\n", verdict_word(&result), words);
    free(words);
    free(path);
    if (length < 0) {
        fputs("check_log: the log could not be checked\n", stderr);
        return 2;
    }
    if (result.reason == VALI_REASON_OTHER_MAKER)
        return 3;
    return result.valid ? 0 : 1;
}
