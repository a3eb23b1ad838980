#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Builds the C program of the EXAMPLES section of vali-pelmora(3), exactly as
# the page shows it, against the header and the built library, with the
# compiler line the page gives, and runs it on the example logs.
# Usage: man_page_example_test.sh PAGE HEADER_DIR LIBRARY_DIR EXAMPLES_DIR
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
expect "$examples/flight-altered.igc" "FAILED: the signed content was changed after signing" 1
echo "the example of $(basename "$page") builds and checks both example logs"
