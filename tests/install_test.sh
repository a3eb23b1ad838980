#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and unpacks its Debian package,
# and runs both installed programs on the example logs.
# Usage: install_test.sh BUILD_DIR EXAMPLES_DIR
set -euo pipefail
build=$1
examples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect() {
  local want_out=$1 want_status=$2
  shift 2
  local out status=0
  out=$("$@" 2>"$work/err") || status=$?
  if [ "$out" != "$want_out" ] || [ "$status" != "$want_status" ] || [ -s "$work/err" ]; then
    echo "FAIL: $*: printed '$out', status $status, want '$want_out', status $want_status" >&2
    cat "$work/err" >&2
    exit 1
  fi
}

check_tree() {
  local root=$1
  [ -x "$root/usr/bin/vali-pelmora" ] || { echo "FAIL: $root/usr/bin/vali-pelmora missing" >&2; exit 1; }
  [ -f "$root/usr/share/man/man1/vali-pelmora.1.gz" ] || { echo "FAIL: man page missing under $root" >&2; exit 1; }
  expect VALID 0 "$root/usr/bin/vali-pelmora" "$examples/flight.igc"
  expect "check FAILED" 1 "$root/usr/bin/vali-pelmora" "$examples/flight-altered.igc"
  expect "Usage: vali-pelmora <filename>" 1 "$root/usr/bin/vali-pelmora"
}

DESTDIR="$work/destdir" cmake --install "$build" --prefix /usr >/dev/null
check_tree "$work/destdir"
[ "$(find "$work/destdir" -type f | wc -l)" -eq 2 ] || { echo "FAIL: install put more than two files" >&2; find "$work/destdir" -type f >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(echo "$work"/package/vali-pelmora_*.deb)
dpkg-deb -x "$deb" "$work/unpacked"
check_tree "$work/unpacked"
dpkg-deb -f "$deb" Depends | grep -q libssl3 || { echo "FAIL: package does not depend on libssl3" >&2; exit 1; }
echo "install and package: ok"
