#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Checks that the shared library exports exactly the functions its header
# declares, each in the version node of the version script, that the Debian
# symbols file lists the same, and that its SONAME is libvali-pelmora.so.0.
# Usage: exports_test.sh LIBRARY HEADER VERSION_SCRIPT SYMBOLS_FILE
set -euo pipefail
library=$1 header=$2 map=$3 symbols=$4

exported=$(nm -D --defined-only "$library" | awk '{print $3}' | grep -v '^VALI_PELMORA_0$' | LC_ALL=C sort)
declared=$(grep -oE '\bvali_[a-z_]+\(' "$header" | tr -d '(' | sed 's/$/@@VALI_PELMORA_0/' | LC_ALL=C sort)
listed=$(sed -n 's/^ *\(vali_[a-z_]*\);$/\1@@VALI_PELMORA_0/p' "$map" | LC_ALL=C sort)
in_symbols=$(sed -n 's/^ \(vali_[a-z_]*\)@\(VALI_PELMORA_0\) .*/\1@@\2/p' "$symbols" | LC_ALL=C sort)
status=0
for pair in "declared in the header:$declared" "listed in the version script:$listed" \
            "listed in the symbols file:$in_symbols"; do
  if [ "$exported" != "${pair#*:}" ]; then
    echo "FAIL: the exports differ from the functions ${pair%%:*}" >&2
    diff <(echo "${pair#*:}") <(echo "$exported") >&2 || true
    status=1
  fi
done
soname=$(objdump -p "$library" | awk '$1 == "SONAME" {print $2}')
if [ "$soname" != libvali-pelmora.so.0 ]; then
  echo "FAIL: SONAME is '$soname'" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "exports: $(wc -l <<< "$exported") functions of the header, SONAME $soname"
exit "$status"
