#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Checks that vali-pelmora.dll exports exactly the functions its header
# declares, under its own name, and imports only from the DLLs of Windows
# itself: libcrypto, the C++ runtime and the thread library are inside it.
# Usage: dll_exports_test.sh OBJDUMP DLL HEADER
set -euo pipefail
objdump=$1 dll=$2 header=$3

headers=$("$objdump" -p "$dll")
# The rows of the export table's name pointer table: "[   0] vali_check_bytes".
exported=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<< "$headers" | sed -n 's/^\s*\[ *[0-9]*\] //p' \
  | LC_ALL=C sort)
declared=$(grep -oE '\bvali_[a-z_]+\(' "$header" | tr -d '(' | LC_ALL=C sort)
imported=$(sed -n 's/^\s*DLL Name: //p' <<< "$headers" | tr '[:upper:]' '[:lower:]' | LC_ALL=C sort -u)
status=0
if [ -z "$declared" ] || [ "$exported" != "$declared" ]; then
  echo "FAIL: the exports differ from the functions declared in the header" >&2
  diff <(echo "$declared") <(echo "$exported") >&2 || true
  status=1
fi
name=$(sed -n 's/^Name \s*[0-9a-f]* //p' <<< "$headers")
if [ "$name" != vali-pelmora.dll ]; then
  echo "FAIL: the export table names the DLL '$name'" >&2
  status=1
fi
# What every Windows since 7 has in its system folder.
for import in $imported; do
  case $import in
    kernel32.dll | msvcrt.dll | advapi32.dll | bcrypt.dll | crypt32.dll | user32.dll | ws2_32.dll) ;;
    *) echo "FAIL: the DLL needs $import beside it" >&2; status=1 ;;
  esac
done
[ -n "$imported" ] || { echo "FAIL: no import table found" >&2; status=1; }
[ "$status" -eq 0 ] \
  && echo "exports: $(wc -l <<< "$exported") functions of the header; imports: $(tr '\n' ' ' <<< "$imported")"
exit "$status"
