#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Every option that PROGRAM --help lists has a tagged paragraph of its own in
# the OPTIONS section of its manual page, as groff renders it: an option
# whose .TP is missing runs into the paragraph before it.
# Usage: man_page_options_test.sh GROFF PROGRAM PAGE
set -euo pipefail
groff=$1 program=$2 page=$3
mapfile -t options < <("$program" --help | sed -n 's/^ \{1,\}\(-[A-Za-z0-9], \)\{0,1\}\(--[a-z0-9-]\{1,\}\).*/\2/p' | sort -u)
[ ${#options[@]} -gt 0 ] || { echo "FAIL: $program --help lists no option" >&2; exit 1; }
# A tag starts at the section's indent; its paragraph is indented further.
tags=$("$groff" -man -Tascii -P-cbou "$page" 2>/dev/null | sed -n '/^OPTIONS$/,/^[A-Z]/p' | grep '^       -' || true)
missing=0
for option in "${options[@]}"; do
  if ! grep -Eq -- "(^|[ ,])${option}([=[ ]|$)" <<< "$tags"; then
    echo "FAIL: $option, which $program --help lists, has no paragraph of its own in OPTIONS of $page" >&2
    missing=$((missing + 1))
  fi
done
[ "$missing" -eq 0 ] || exit 1
echo "every option of --help has its paragraph: ${options[*]}"
