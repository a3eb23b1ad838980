#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Installs the build under a temporary prefix, outside the build tree, and
# builds a C program against the installed files twice, with pkg-config and
# with a CMake project's find_package, and has each check the example logs.
# Usage: installed_library_test.sh BUILD_DIR SOURCE_DIR C_COMPILER
set -euo pipefail
build=$1
source=$2
cc=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
library=$(find "$prefix" -name 'libvali-pelmora.so.0' -print -quit)
[ -n "$library" ] || { echo "FAIL: libvali-pelmora.so.0 is not installed" >&2; exit 1; }
libdir=$(dirname "$library")

# Runs the built program on the two example logs.
run_examples() {
  local program=$1
  LD_LIBRARY_PATH=$libdir "$program" "$source/examples/flight.igc" "" >"$work/out" \
    || { echo "FAIL: $program: flight.igc is not valid" >&2; cat "$work/out" >&2; exit 1; }
  grep -q '"verdict": "valid"' "$work/out" || { echo "FAIL: $program printed:" >&2; cat "$work/out" >&2; exit 1; }
  LD_LIBRARY_PATH=$libdir "$program" "$source/examples/flight-altered.igc" content-changed >"$work/out" \
    || { echo "FAIL: $program: flight-altered.igc is not content-changed" >&2; cat "$work/out" >&2; exit 1; }
}

flags=$(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs vali-pelmora)
# shellcheck disable=SC2086
"$cc" -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/check_log" "$source/tests/capi/check_log.c" $flags
run_examples "$work/check_log"
# The program names the library by its SONAME.
readelf -d "$work/check_log" | grep -q 'NEEDED.*\[libvali-pelmora\.so\.0\]' \
  || { echo "FAIL: check_log does not need libvali-pelmora.so.0" >&2; exit 1; }

cmake -S "$source/tests/capi/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_C_COMPILER="$cc" -DCHECK_LOG_SOURCE="$source/tests/capi/check_log.c" >/dev/null
cmake --build "$work/consumer" >/dev/null
run_examples "$work/consumer/check_log"
echo "installed library: built with pkg-config and with find_package, both check the examples"
