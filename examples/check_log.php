<?php
// SPDX-License-Identifier: ISC
// php check_log.php FILE: checks one flight log with libvali-pelmora through
// PHP's FFI and prints the verdict as the report's JSON object. Exits as the
// report does: 0 for a valid log, 1 for a failed one, 3 for another maker's,
// which is not checked; 2 when the log could not be checked at all.
// PHP's FFI reads declarations without the preprocessor: the record is
// spelt out as vali-pelmora.h defines it. On Windows, load vali-pelmora.dll.
$vali = FFI::cdef('
    typedef struct {
        size_t size; int valid; int reason; int cause; uint64_t line; char maker[4]; int key;
        int signed_sha1_known; unsigned char signed_sha1[20]; char detail[512]; char advice[256];
        char recorder[7]; char date[11]; char pilot[80]; char competition_id[80]; char glider_id[80];
        char glider_type[80];
    } vali_result;
    int vali_check_file(const char *path, vali_result *result);
    int vali_result_json(const vali_result *result, const char *path, char *buffer, size_t size);',
    PHP_OS_FAMILY === 'Windows' ? 'vali-pelmora.dll' : 'libvali-pelmora.so.0');

if ($argc !== 2) {
    fwrite(STDERR, "Usage: php check_log.php FILE\n");
    exit(2);
}
$path = $argv[1];
$result = $vali->new('vali_result');
$result->size = FFI::sizeof($result);
if ($vali->vali_check_file($path, FFI::addr($result)) !== 0) {
    fwrite(STDERR, "check_log: the log could not be checked\n");
    exit(2);
}
// Asked with no buffer, the library tells the length it needs; a long path
// makes the object as long as it needs to be.
$length = $vali->vali_result_json(FFI::addr($result), $path, null, 0);
$json = $length >= 0 ? $vali->new('char[' . ($length + 1) . ']') : null;
if ($json === null || $vali->vali_result_json(FFI::addr($result), $path, $json, $length + 1) !== $length) {
    fwrite(STDERR, "check_log: the verdict could not be written\n");
    exit(2);
}
echo FFI::string($json, $length), "\n";
// VALI_REASON_OTHER_MAKER of vali-pelmora.h.
const OTHER_MAKER = 13;
exit($result->valid ? 0 : ($result->reason === OTHER_MAKER ? 3 : 1));
