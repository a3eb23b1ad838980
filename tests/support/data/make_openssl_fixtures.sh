#!/bin/sh
# SPDX-License-Identifier: ISC
# Writes the logs in this folder that are signed by the openssl command-line
# tool rather than by the project's own code. Run from this folder,
# tests/support/data: it signs with ../keys/test_key.pem, the test-only key
# that made the committed files.
set -eu
key=../keys/test_key.pem
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The signed content: what the recorder hashes, one CR LF after every line.
printf 'APELOSL001\r\nHFDTE010126\r\nHFPLTPILOTINCHARGE:Test Pilot\r\nI023638FXA3940SIU\r\n' > "$work/stream"
printf 'B1200004712345N00823456EA012340125601207\r\nLPELNOTE:signed by the openssl tool\r\n' >> "$work/stream"
printf 'E120005PEV\r\nB1200054712399N00823501EA012390126101108\r\n' >> "$work/stream"

# The log as a recorder with LF line ends writes it, with a foreign L record
# and a blank line that take no part in the digest.
body() {
  printf 'APELOSL001\nHFDTE010126\nHFPLTPILOTINCHARGE:Test Pilot\nI023638FXA3940SIU\n'
  printf 'B1200004712345N00823456EA012340125601207\nLPELNOTE:signed by the openssl tool\n'
  printf 'LXYZNOTE:added by another program\n\n'
  printf 'E120005PEV\nB1200054712399N00823%s01EA012390126101108\n' "$1"
}

g_records() {
  od -An -v -tx1 "$1" | tr -d ' \n' | tr a-f A-F | fold -w 64 | sed 's/^/G/'
  echo
}

openssl dgst -sha1 -binary "$work/stream" > "$work/digest"
openssl pkeyutl -sign -inkey "$key" -pkeyopt rsa_padding_mode:pkcs1 -in "$work/digest" -out "$work/bare.sig"
openssl dgst -sha1 -sign "$key" -out "$work/digestinfo.sig" "$work/stream"

{ body 5; g_records "$work/bare.sig"; } > openssl_signed.igc
# One digit of the last fix's longitude changed, signature kept.
{ body 6; g_records "$work/bare.sig"; } > openssl_forgery.igc
{ body 5; g_records "$work/digestinfo.sig"; } > openssl_digestinfo.igc
