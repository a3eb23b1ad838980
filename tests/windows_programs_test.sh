#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# The Windows programs under wine, as a user runs them: the README's example
# under the built-in key, then a log for every reason under the test key
# (signed here with the openssl tool), each given to vali-pelmora.exe and all
# walked by vali-pelmora-report.exe; a path that is not ASCII; and the line
# ends: CR LF for text and CSV rows, LF for JSON Lines, the bytes of --stream;
# a walk past MAX_PATH, paths as Windows writes them, files of a walk that
# look like logs, and wildcards; and the C example beside the DLL on another
# maker's log.
# Usage: windows_programs_test.sh WINE VALIDATOR VALIDATOR_WITH_TEST_KEY REPORT_WITH_TEST_KEY SOURCE_DIR C_EXAMPLE
set -uo pipefail
wine=$1 validator=$2 validator_test_key=$3 report=$4 source=$5 c_example=$6
keys=$source/tests/support/keys
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run OUT PROGRAM ARGUMENT...: standard output to OUT; the exit status is the program's.
run() { local out=$1; shift; (cd "$work" && "$wine" "$@" > "$out" 2> "$out.err"); }

# expect WHY WANTED_OUTPUT WANTED_STATUS PROGRAM ARGUMENT...
expect() {
  local why=$1 wanted=$2 wanted_status=$3
  shift 3
  run "$work/out" "$@"
  local status=$?
  [ "$status" -eq "$wanted_status" ] || fail "$why: exit status $status, not $wanted_status"
  cmp -s "$work/out" <(printf '%b' "$wanted") \
    || fail "$why: wrote $(od -c "$work/out" | head -n 3), and to standard error: $(head -c 500 "$work/out.err")"
}

expect "the README's example" 'VALID\r\n' 0 "$validator" "$source/examples/flight.igc"
expect "the README's altered example" 'check FAILED\r\n' 1 "$validator" "$source/examples/flight-altered.igc"
expect "no file name" 'Usage: vali-pelmora <filename>\r\n' 1 "$validator"
expect "a file that is not there" 'File does not exist.\r\n' 1 "$validator" "$work/missing.igc"

stream=$'APEL0A7FLIGHT:1\r\nHFDTE150826\r\nB1015124712345N00823456EA012340125601207\r\nLPELFLIGHTMODE:THERMAL\r\n'
added=$'B1015144712377N00823482EA012450126801108\r\n'
# sign PAYLOAD_FILE KEY: the G records of a PKCS#1 v1.5 signature of the bare bytes.
sign() {
  openssl pkeyutl -sign -inkey "$2" -in "$1" | od -An -v -tx1 | tr -d ' \n' | tr a-f A-F | fold -w 32 \
    | sed 's/^/G/; s/$/\r/'
}
mkdir -p "$work/logs"
printf '%s' "$stream" > "$work/stream"
openssl dgst -sha1 -binary "$work/stream" > "$work/digest"
signature=$(sign "$work/digest" "$keys/test_key.pem")
{ cat "$work/digest"; printf '\001\002'; } > "$work/longer"
printf '%s%s\n' "$stream" "$signature" > "$work/logs/01-valid.igc"
printf '%sG0a\r\n' "$stream" > "$work/logs/02-bad-g-record.igc"
printf '%s' "$stream" > "$work/logs/03-no-signature.igc"
printf '%s%s\n' "$stream" "$(head -n 4 <<< "$signature")" > "$work/logs/04-short-signature.igc"
printf '%s%s\n' "$stream" "$(sign "$work/digest" "$keys/other_key.pem")" > "$work/logs/05-wrong-key.igc"
cp "$source/tests/support/data/openssl_digestinfo.igc" "$work/logs/06-digestinfo.igc"
printf '%s%s\n' "$stream" "$(sign "$work/longer" "$keys/test_key.pem")" > "$work/logs/07-extra-payload.igc"
head -c 15 /dev/zero > "$work/fifteen"
printf '%s%s\n' "$stream" "$(sign "$work/fifteen" "$keys/test_key.pem")" > "$work/logs/08-bad-payload.igc"
printf '%s%s\n' "${stream/THERMAL/CRUISE}" "$signature" > "$work/logs/09-content-changed.igc"
printf '%s%s%s\n' "$stream" "$added" "$signature" > "$work/logs/10-content-appended.igc"
: > "$work/logs/11-empty.igc"
g_line=$(printf 'G%064d\r' 0)
for _ in $(seq 2000); do echo "$g_line"; done > "$work/logs/12-g-only.igc"
printf '%s%s\n' "$stream" "$signature" > "$work/logs/13-flüg-ñ.igc"

reasons=(null '"bad-g-record"' '"no-signature"' '"short-signature"' '"wrong-key"' '"digestinfo"'
         '"extra-payload"' '"bad-payload"' '"content-changed"' '"content-appended"' '"no-signature"')
for i in "${!reasons[@]}"; do
  log=$(cd "$work/logs" && ls | sed -n "$((i + 1))p")
  if [ "${reasons[$i]}" = null ]; then wanted='VALID\r\n' status=0; else wanted='check FAILED\r\n' status=1; fi
  expect "vali-pelmora.exe on $log" "$wanted" "$status" "$validator_test_key" "logs/$log"
done
expect "vali-pelmora.exe on a path that is not ASCII" 'VALID\r\n' 0 "$validator_test_key" "logs/13-flüg-ñ.igc"

run "$work/json" "$report" --json -q -- logs
[ $? -eq 1 ] || fail "the report's exit status on the walk is not 1"
grep -q $'\r' "$work/json" && fail "the JSON lines hold a CR"
for i in "${!reasons[@]}"; do
  line=$(sed -n "$((i + 1))p" "$work/json")
  case $line in
    *"\"reason\": ${reasons[$i]}"*) ;;
    *) fail "the report's line $((i + 1)) does not give reason ${reasons[$i]}: $line" ;;
  esac
done
sed -n 12p "$work/json" | grep -q '"reason": "bad-g-record"' || fail "nothing but G lines is not a bad G record"
sed -n 13p "$work/json" | grep -qF '"path": "logs\\13-flüg-ñ.igc"' \
  || fail "the path that is not ASCII is not named in UTF-8: $(sed -n 13p "$work/json")"

run "$work/text" "$report" -q -- "logs/13-flüg-ñ.igc"
[ $? -eq 0 ] || fail "the report fails the log at a path that is not ASCII"
cmp -s "$work/text" <(printf 'logs/13-flüg-ñ.igc: VALID: signed with key test_key.pub\r\n') \
  || fail "the report's text line: $(od -c "$work/text" | head -n 3)"

run "$work/csv" "$report" --csv -q -- "logs/01-valid.igc"
grep -q $'\r\r' "$work/csv" && fail "the CSV rows end in CR CR LF"
[ "$(grep -c $'\r$' "$work/csv")" -eq 2 ] || fail "the CSV's two rows do not end in CR LF: $(od -c "$work/csv" | tail -n 3)"

run "$work/stream-out" "$report" --stream "logs/10-content-appended.igc"
cmp -s "$work/stream-out" <(printf '%s%s' "$stream" "$added") || fail "--stream does not write the bytes hashed"

# A folder of logs deeper than MAX_PATH, one of them altered: every log is
# named as Windows writes a path, single backslashes and all, and counted.
other_stream=${stream/THERMAL/GLIDE}
printf '%s' "$other_stream" > "$work/other"
other_signature=$(sign <(openssl dgst -sha1 -binary "$work/other") "$keys/test_key.pem")
deep=long/$(printf 'd%.0s' $(seq 150))/$(printf 'e%.0s' $(seq 150))
mkdir -p "$work/$deep"
cp "$work/logs/01-valid.igc" "$work/long/a.igc"
printf '%s%s\n' "$other_stream" "$other_signature" > "$work/$deep/b.igc"
printf '%s%s\n' "${other_stream/GLIDE/CRUISE}" "$other_signature" > "$work/$deep/c.igc"
[ $(( ${#work} + ${#deep} )) -gt 300 ] || fail "the deep folder's path is only $(( ${#work} + ${#deep} )) characters long"
run "$work/long-text" "$report" -- long
[ $? -eq 1 ] || fail "the walk of the deep folder does not end with status 1"
windows_deep=${deep//\//\\}
expected_starts=("long\\a.igc: VALID: " "$windows_deep\\b.igc: VALID: " "$windows_deep\\c.igc: FAILED: the log was changed")
mapfile -t long_lines < "$work/long-text"
[ ${#long_lines[@]} -eq 3 ] || fail "the walk of the deep folder wrote ${#long_lines[@]} lines, not 3: $(head -c 300 "$work/long-text")"
for i in "${!expected_starts[@]}"; do
  [[ ${long_lines[$i]:-} == "${expected_starts[$i]}"*$'\r' ]] \
    || fail "the deep folder's line $((i + 1)) is not '${expected_starts[$i]:0:40}...': ${long_lines[$i]:0:40}...${long_lines[$i]: -60}"
done
grep -q '^3 logs: 2 valid, 1 failed' "$work/long-text.err" \
  || fail "the summary of the deep folder: $(head -c 300 "$work/long-text.err")"
run "$work/long-csv" "$report" --csv -q -- long
grep -q '^long\\a\.igc,valid,' "$work/long-csv" || fail "the CSV doubles the backslashes of a path: $(sed -n 2p "$work/long-csv")"

# Files of a walked folder that look like logs, named in UTF-8, get their
# unchecked lines: an archive known by its first bytes alone, a log under
# another ending; a file that looks like neither is only counted.
mkdir -p "$work/kept"
printf 'PK\003\004\024\000' > "$work/kept/anhang-ñ"
cp "$work/logs/01-valid.igc" "$work/kept/flüg-ñ.igc.txt"
cp "$work/logs/01-valid.igc" "$work/kept/ok.igc"
printf 'notes\r\n' > "$work/kept/notes"
expect "the report on files of a folder that look like logs" \
       'kept\\anhang-ñ: NOT CHECKED: an archive, which a walk does not unpack. Unpack it and check the .igc logs inside.\r\nkept\\flüg-ñ.igc.txt: NOT CHECKED: a log under another ending than .igc, which a walk does not take. Rename it to end in .igc, or give its path to check it as it is.\r\nkept\\ok.igc: VALID: signed with key test_key.pub\r\n' \
       3 "$report" -q -- kept

# Windows leaves wildcards to the program: both expand them.
run "$work/glob" "$report" -q 'logs/0?-*.igc' 'long\*.igc'
mapfile -t glob_lines < "$work/glob"
wanted_globbed=(logs/01-valid.igc logs/02-bad-g-record.igc logs/03-no-signature.igc logs/04-short-signature.igc
                logs/05-wrong-key.igc logs/06-digestinfo.igc logs/07-extra-payload.igc logs/08-bad-payload.igc
                logs/09-content-changed.igc 'long\a.igc')
[ ${#glob_lines[@]} -eq ${#wanted_globbed[@]} ] || fail "the report's wildcards gave ${#glob_lines[@]} lines: $(cat "$work/glob")"
for i in "${!wanted_globbed[@]}"; do
  [[ ${glob_lines[$i]:-} == "${wanted_globbed[$i]}: "* ]] || fail "wildcard line $((i + 1)) is not ${wanted_globbed[$i]}: ${glob_lines[$i]:-}"
done
expect "vali-pelmora.exe expands a wildcard" 'VALID\r\n' 0 "$validator_test_key" 'logs/13-*.igc'
# A pattern that matches nothing, alone or beside one that matches, is said
# to match nothing, and the report exits as when it finds no log to check.
# unmatched WHY ARGUMENT...: the last argument is the pattern.
unmatched() {
  local why=$1 status
  shift
  run "$work/unmatched" "$report" "$@"
  status=$?
  [ "$status" -eq 2 ] || fail "$why: exit status $status, not 2"
  [ ! -s "$work/unmatched" ] || fail "$why: wrote $(head -c 300 "$work/unmatched")"
  cmp -s "$work/unmatched.err" <(printf 'vali-pelmora-report: no file matches %s\r\n' "${*: -1}") \
    || fail "$why: said $(od -c "$work/unmatched.err" | head -n 5)"
}
unmatched "a pattern that matches nothing" 'logs/none*.igc'
unmatched "a pattern that matches nothing after one that matches" -q 'logs/0?-*.igc' "..\\${work##*/}\\*.nomatch"
expect "vali-pelmora.exe on a pattern that matches nothing" 'File does not exist.\r\n' 1 "$validator_test_key" \
       'logs/none*.igc'
expect "vali-pelmora.exe on a folder" 'File does not exist.\r\n' 1 "$validator_test_key" logs

# The C example says what the report says of another maker's log, and exits the same.
expect "the C example on another maker's log" \
       'NOT CHECKED: a log of maker XYZ, which this validator cannot check\r\n' 3 "$c_example" \
       "$source/examples/other-maker.igc"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "both programs under wine: every reason, the README's example, a UTF-8 path, paths past MAX_PATH, files that look like logs, wildcards and the line ends; the C example"
