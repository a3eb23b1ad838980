#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Installs the build into a temporary DESTDIR and unpacks its Debian package,
# checks that each holds exactly the expected files, and runs both installed
# programs on the example logs.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
examples=$source/examples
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

expected_files="usr/bin/vali-pelmora
usr/bin/vali-pelmora-report
usr/share/doc/vali-pelmora/changelog.gz
usr/share/doc/vali-pelmora/copyright
usr/share/man/man1/vali-pelmora-report.1.gz
usr/share/man/man1/vali-pelmora.1.gz"
# The checking service, in a build that has it.
server=no
if [ -x "$build/vali-pelmora-server" ]; then
  server=yes
  expected_files=$(printf '%s\nlib/systemd/system/vali-pelmora-server.service\nusr/bin/vali-pelmora-server\n%s\n' \
                          "$expected_files" usr/share/man/man1/vali-pelmora-server.1.gz | LC_ALL=C sort)
fi

check_tree() {
  local root=$1 files
  files=$(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
  if [ "$files" != "$expected_files" ]; then
    echo "FAIL: $root holds other files than expected:" >&2
    diff <(echo "$expected_files") <(echo "$files") >&2 || true
    exit 1
  fi
  [ -x "$root/usr/bin/vali-pelmora" ] || { echo "FAIL: $root/usr/bin/vali-pelmora is not executable" >&2; exit 1; }
  cmp -s "$root/usr/share/doc/vali-pelmora/copyright" "$source/packaging/copyright" \
    || { echo "FAIL: $root: copyright differs from packaging/copyright" >&2; exit 1; }
  gzip -dc "$root/usr/share/doc/vali-pelmora/changelog.gz" | cmp -s - "$source/packaging/changelog" \
    || { echo "FAIL: $root: changelog.gz does not unpack to packaging/changelog" >&2; exit 1; }
  expect VALID 0 "$root/usr/bin/vali-pelmora" "$examples/flight.igc"
  expect "check FAILED" 1 "$root/usr/bin/vali-pelmora" "$examples/flight-altered.igc"
  expect "Usage: vali-pelmora <filename>" 1 "$root/usr/bin/vali-pelmora"
  expect "$examples/flight.igc: VALID: signed with key default_public_key" 0 \
         "$root/usr/bin/vali-pelmora-report" -q "$examples/flight.igc"
  if [ "$server" = yes ]; then
    "$root/usr/bin/vali-pelmora-server" --version | head -n 1 | grep -qx 'vali-pelmora-server [0-9.]*' \
      || { echo "FAIL: $root/usr/bin/vali-pelmora-server --version" >&2; exit 1; }
    grep -q '^ExecStart=/usr/bin/vali-pelmora-server ' "$root/lib/systemd/system/vali-pelmora-server.service" \
      || { echo "FAIL: $root: the unit does not run /usr/bin/vali-pelmora-server" >&2; exit 1; }
  fi
}

DESTDIR="$work/destdir" cmake --install "$build" --prefix /usr >/dev/null
check_tree "$work/destdir"

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(echo "$work"/package/vali-pelmora_*.deb)
dpkg-deb -x "$deb" "$work/unpacked"
check_tree "$work/unpacked"
if [ "$server" = yes ]; then
  dpkg-deb -f "$deb" Depends | grep -q libmicrohttpd || { echo "FAIL: package does not depend on libmicrohttpd" >&2; exit 1; }
fi
dpkg-deb -f "$deb" Depends | grep -q libssl3 || { echo "FAIL: package does not depend on libssl3" >&2; exit 1; }
echo "install and package: ok"
