#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Checks that vali-pelmora(3) describes the header as it is: its NAME lists
# exactly the header's functions, it names every reason and status, and its
# record is the header's field for field. Then builds the C program of its
# EXAMPLES section, exactly as the page shows it, against the header and the
# built library, and runs it on the example logs.
# Usage: library_man_page_test.sh PAGE HEADER_DIR LIBRARY_DIR EXAMPLES_DIR
set -euo pipefail
page=$(realpath "$1")
header_dir=$(realpath "$2")
library_dir=$(realpath "$3")
examples=$(realpath "$4")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

header=$header_dir/vali-pelmora.h
# The page as text, its escapes undone, and the header without its comments.
sed 's/\\-/-/g; s/\\e/\\/g' "$page" > "$work/page"
perl -0pe 's{/\*.*?\*/}{}gs' "$header" > "$work/header"

functions=$(grep -oE '^VALI_API [^(]*\b(vali_[a-z_]+)\(' "$work/header" | grep -oE 'vali_[a-z_]+\($' | tr -d '(' | sort)
named=$(sed -n '/^\.SH NAME$/,/^\.SH /p' "$work/page" | grep -oE 'vali_[a-z_]+' | sort)
[ -n "$functions" ] || fail "no functions found in $header"
[ "$functions" = "$named" ] || fail "the page's NAME lists $(echo $named), the header declares $(echo $functions)"

for value in $(grep -oE '\bVALI_(REASON|OK|ERROR)[A-Z_]*\b' "$work/header" | sort -u); do
  grep -qw -- "$value" "$work/page" || fail "the page does not name $value"
done

record() { awk '/^typedef struct vali_result \{$/ { inside = 1 } inside && NF { $1 = $1; print } /^\} vali_result;$/ { exit }' "$1"; }
[ "$(record "$work/header")" = "$(record "$work/page")" ] || {
  diff <(record "$work/header") <(record "$work/page") >&2
  fail "the page's vali_result is not the header's"
}

# The first and second .EX blocks after .SH EXAMPLES: the program and the
# line that builds it, with the page's escapes undone.
example_block() {
  awk -v want="$1" '
    /^\.SH / { examples = ($0 == ".SH EXAMPLES") }
    examples && $0 == ".EX" { block++; inside = (block == want); next }
    inside && $0 == ".EE" { exit }
    inside { gsub(/\\-/, "-"); gsub(/\\e/, "\\"); print }' "$page"
}
example_block 1 > "$work/check.c"
build_line=$(example_block 2)
[ -s "$work/check.c" ] || fail "no program under EXAMPLES in $page"
[ "$build_line" = 'cc -o check check.c $(pkg-config --cflags --libs vali-pelmora)' ] \
  || fail "the page builds its example with '$build_line'"

# The build tree's folders stand for those pkg-config names once installed.
cd "$work"
cc -std=c99 -Wall -Wextra -Werror -o check check.c -I"$header_dir" -L"$library_dir" -lvali-pelmora \
  || fail "the page's example does not build"

expect() {
  local log=$1 want_out=$2 want_status=$3 out status=0
  out=$(LD_LIBRARY_PATH="$library_dir" ./check "$log") || status=$?
  [ "$out" = "$want_out" ] && [ "$status" = "$want_status" ] \
    || fail "the page's example printed '$out', status $status, for $log; want '$want_out', status $want_status"
}
expect "$examples/flight.igc" "VALID: signed with key default_public_key" 0
expect "$examples/flight-altered.igc" "FAILED: the log was changed after the recorder signed it" 1
echo "the example of $(basename "$page") builds and checks both example logs"
