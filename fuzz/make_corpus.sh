#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Writes seed corpora for the fuzz targets: small valid and broken logs.
# Usage: fuzz/make_corpus.sh OUT_DIR   (makes OUT_DIR/log and OUT_DIR/log_reads)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$1
mkdir -p "$out/log" "$out/log_reads"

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

for seed in "$out"/log/*; do
  { printf '\001\005\020\077\360\002\003\007'; cat "$seed"; } > "$out/log_reads/$(basename "$seed")"
done
