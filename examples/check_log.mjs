// SPDX-License-Identifier: ISC
// node check_log.mjs FILE: checks one flight log with libvali-pelmora
// through the koffi package (npm install koffi) and prints the verdict as
// the report's JSON object. Exits as the report does: 0 for a valid log, 1
// for a failed one, 3 for another maker's, which is not checked; 2 when the
// log could not be checked at all. On Windows, load vali-pelmora.dll.
import koffi from 'koffi';

const lib = koffi.load(process.platform === 'win32' ? 'vali-pelmora.dll' : 'libvali-pelmora.so.0');
const Result = koffi.struct('vali_result', {
  size: 'size_t', valid: 'int', reason: 'int', cause: 'int', line: 'uint64_t', maker: 'char[4]',
  key: 'int', signed_sha1_known: 'int', signed_sha1: 'uint8_t[20]', detail: 'char[512]',
  advice: 'char[256]', recorder: 'char[7]', date: 'char[11]', pilot: 'char[80]',
  competition_id: 'char[80]', glider_id: 'char[80]', glider_type: 'char[80]',
});
const checkFile = lib.func('int vali_check_file(const char *path, _Inout_ vali_result *result)');
const resultJson = lib.func(
  'int vali_result_json(const vali_result *result, const char *path, _Out_ uint8_t *buffer, size_t size)');

if (process.argv.length !== 3) {
  console.error('Usage: node check_log.mjs FILE');
  process.exit(2);
}
const path = process.argv[2];
const result = { size: koffi.sizeof(Result) };
if (checkFile(path, result) !== 0) {
  console.error('check_log: the log could not be checked');
  process.exit(2);
}
// Asked with no buffer, the library tells the length it needs; a long path
// makes the object as long as it needs to be.
const length = resultJson(result, path, null, 0);
const buffer = Buffer.alloc(Math.max(length, 0) + 1);
if (length < 0 || resultJson(result, path, buffer, buffer.length) !== length) {
  console.error('check_log: the verdict could not be written');
  process.exit(2);
}
console.log(buffer.subarray(0, length).toString('utf8'));
// VALI_REASON_OTHER_MAKER of vali-pelmora.h.
const OTHER_MAKER = 13;
process.exit(result.valid ? 0 : result.reason === OTHER_MAKER ? 3 : 1);
