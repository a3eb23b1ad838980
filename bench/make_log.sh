#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Writes a signed log of typical content: B fixes of 37 characters with a
# few H, L and G records, signed with the test-only key. LINE_BYTES, when
# given, cuts or pads each fix to that many bytes with its CR LF (3 or more).
# Usage: make_log.sh MEBIBYTES crlf|lf OUTPUT [LINE_BYTES]
set -euo pipefail
mebibytes=$1
ending=$2
output=$3
line_bytes=${4:-39}
key="$(cd "$(dirname "$0")/.." && pwd)/tests/support/keys/test_key.pem"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

lines=$(( mebibytes * 1048576 / line_bytes ))
awk -v lines="$lines" -v fix_length="$(( line_bytes - 2 ))" -v stream="$work/stream" '
function put(line) { printf "%s\r\n", line; printf "%s\r\n", line > stream }
BEGIN {
  put("APEL0A7FLIGHT:1"); put("HFDTE150826"); put("HFPLTPILOTINCHARGE:Jane Doe")
  put("HFGTYGLIDERTYPE:Standard Class"); put("HFDTM100GPSDATUM:WGS-1984"); put("I013637SIU")
  for (i = 0; i < lines; i++) {
    t = i % 86400
    fix = sprintf("B%02d%02d%02d47%05dN008%05dEA%05d%05d%02d", t / 3600, t / 60 % 60, t % 60,
                  (i * 7) % 60000, (i * 11) % 60000, 1000 + i % 2000, 1050 + i % 2000, 5 + i % 7)
    while (length(fix) < fix_length) fix = fix "0"
    put(substr(fix, 1, fix_length))
    if (i % 100000 == 50000) put("LPELFLIGHTMODE:THERMAL")
    if (i % 100000 == 70000) printf "LXYZNOTE:ADDED BY A PLANNING TOOL\r\n"
  }
}' > "$work/log"

openssl dgst -sha1 -binary "$work/stream" > "$work/digest"
openssl pkeyutl -sign -inkey "$key" -pkeyopt rsa_padding_mode:pkcs1 -in "$work/digest" -out "$work/signature"
{ od -An -v -tx1 "$work/signature" | tr -d ' \n' | tr a-f A-F | fold -w 64; echo; } | sed 's/^/G/; s/$/\r/' >> "$work/log"

if [ "$ending" = lf ]; then
  tr -d '\r' < "$work/log" > "$output"
else
  mv "$work/log" "$output"
fi
