#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Writes seed corpora for the fuzz targets: small valid and broken logs.
# Usage: fuzz/make_corpus.sh OUT_DIR   (makes OUT_DIR/log, OUT_DIR/log_reads,
# OUT_DIR/header_facts and OUT_DIR/server)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$1
mkdir -p "$out/log" "$out/log_reads" "$out/header_facts" "$out/server"

cp "$root"/examples/*.igc "$root"/tests/support/data/*.igc "$out/log/"
signed="$root/tests/support/data/openssl_signed.igc"
seed() { printf "$2" > "$out/log/$1"; }
seed crlf 'APEL001\r\nHFDTE150826\r\nB1015124712345N00823456EA0123401256\r\nG0A\r\n'
seed lf 'APEL001\nLPELX\nLXYZ\nB1015124712345N00823456EA0123401256\nG0A1\n'
seed cr-ends 'APEL001\rB1\r\r\nB2\n\rG\r\n'
seed zero-bytes 'AB\0CD\r\n\0G1\r\nLPE\0L\r\nG0A\0zz\r\n'
seed bad-digits 'G0a\r\nGA \r\nGZZ\r\n'
seed no-final-end 'APEL001\r\nLPEL'
head -c 1022 /dev/zero | tr '\0' x > "$out/log/long-1022"; printf '\r\nG00\r\n' >> "$out/log/long-1022"
{ head -c 1023 /dev/zero | tr '\0' y; printf 'G0A\r\n'; head -c 2046 /dev/zero | tr '\0' z; printf 'LPEL\n'; } > "$out/log/long-pieces"
head -c 2000 "$signed" > "$out/log/truncated"
sed 's/^G/g/' "$signed" > "$out/log/lower-g"
# Header fields of many-byte characters, each run ending on either side of
# the fact's end and of three times its size.
repeat() { local i; for ((i = 0; i < $2; i++)); do printf '%s' "$1"; done; }
for lead in 0 1 2 3; do
  {
    printf 'APEL0A7\r\n'
    printf 'HFPLTPILOTINCHARGE:%s' "$(repeat A $lead)"; repeat $'\xf0\x9f\x98\x80' 60; printf '\r\n'
    printf 'HFCIDCOMPETITIONID:%s' "$(repeat A $lead)"; repeat $'\xe2\x82\xac' 80; printf '\r\n'
    printf 'HFGIDGLIDERID:%s' "$(repeat A $lead)"; repeat $'\xc3\xa9' 120; printf '\r\n'
    printf 'HFGTYGLIDERTYPE:%s' "$(repeat A $lead)"; repeat $'\xe9' 120; printf '\r\n'
    printf 'B1015124712345N00823456EA0123401256\r\n'
  } > "$out/log/long-facts-$lead"
done

for seed in "$out"/log/*; do
  { printf '\001\005\020\077\360\002\003\007'; cat "$seed"; } > "$out/log_reads/$(basename "$seed")"
done

# The header facts': each byte a character and one less than its count, in
# its low three and high five bits, 0xFF between the A record's value and
# each H record's (fuzz_header_facts.cpp).
facts() { printf "$2" > "$out/header_facts/$1"; }
facts recorder '\003\002\001\000'
facts four-byte '\377\373\373'
facts three-byte '\377\377\372\372\372'
facts two-byte '\377\377\377\371\371\371\371'
facts latin-1 '\377\377\377\377\374\374\374\374'
facts controls '\377\376\376\376\377\375\375\375\375'
facts every-field '\373\377\373\373\377\372\372\372\377\371\371\371\371\377\373\373\377\000'

# The server's: a mode byte (0 a whole request, 1 a raw body, 2 a multipart
# body with the boundary b, 3 a chunked body), three bytes of cuts, the rest.
request() { { printf "$2"; printf -- "$3"; } > "$out/server/$1"; }
{ printf '\001\001\077\360'; cat "$signed"; } > "$out/server/raw"
{ printf '\003\005\020\002'; cat "$signed"; } > "$out/server/chunked"
# Bodies longer than the step at which the server checks what has arrived.
{ printf '\001\100\360\007'; cat "$root/examples/flight.igc"; } > "$out/server/raw-large"
{ printf '\002\360\100\077--b\r\nContent-Disposition: form-data; name="file"; filename="f.igc"\r\n\r\n'
  cat "$root/examples/flight.igc"; printf '\r\n--b--\r\n'; } > "$out/server/multipart-large"
{ printf '\002\002\360\007--b\r\nContent-Disposition: form-data; name="file"; filename="a\\"b.igc"\r\n\r\n'
  cat "$signed"; printf '\r\n--b\r\nContent-Disposition: form-data; name=comment\r\n\r\nx\r\n--b--\r\n'; } > "$out/server/multipart"
request tiny-parts '\002\001\002\003' '--b\r\nContent-Disposition: form-data; name=file\r\n\r\n\r\n--b\r\nContent-Disposition: form-data; name=file\r\n\r\n\r\n--b--'
request two-lengths '\000\007\001\100' 'POST /check HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcdGET /healthz HTTP/1.1\r\n\r\n'
request length-and-chunked '\000\003\011\100' 'POST /check HTTP/1.1\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n'
request spaced-length '\000\005\020\100' 'POST /check HTTP/1.1\r\nHost: x\r\nContent-Length : 5\r\n\r\nabcdeGET /healthz HTTP/1.1\r\nHost: x\r\n\r\n'
request lone-lf-part '\002\003\011\100' '--b\r\nContent-Disposition: form-data; name=file\r\nX-A: 1\n\nAPEL0A7\r\n\r\nx\r\n--b--\r\n'
request gzip '\000\020\020\020' 'POST /check HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n'
request pipelined '\000\001\100\360' 'GET /healthz HTTP/1.1\r\nHost: x\r\n\r\nPOST /check HTTP/1.1\r\nHost: x\r\nContent-Type: Multipart/Form-Data; BOUNDARY="b"\r\nContent-Length: 9\r\n\r\n--b--\r\n\r\nOPTIONS /check HTTP/1.1\r\nHost: x\r\n\r\n'
request api '\000\001\100\360' 'POST /api/vali/json HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: 89\r\n\r\n--b\r\nContent-Disposition: form-data; name="igcfile"; filename="a.igc"\r\n\r\nAPEL0A7\r\n--b--\r\nGET /metrics HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: 203.0.113.9\r\n\r\n'
