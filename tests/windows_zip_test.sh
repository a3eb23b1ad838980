#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# The zip as a Windows user gets it: packed by cpack, unpacked, its programs
# run under wine from where they were unpacked. It holds the files README.txt
# names, the manual pages as plain text with CR LF line ends, and names the
# libcrypto inside (the version that the build of it recorded) in README.txt
# and in vali-pelmora-report.exe --version; when that source is older than
# the build machine's libcrypto, README.txt says so, naming both.
# Usage: windows_zip_test.sh WINE BUILD_DIR LIBCRYPTO_DIR SOURCE_DIR
set -uo pipefail
wine=$1 build=$2 libcrypto=$3 source=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

(cd "$build" && cpack -G ZIP -B "$work/package" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
zip=$(echo "$work"/package/vali-pelmora-*-win64.zip)
[ -f "$zip" ] || { echo "FAIL: cpack made no zip" >&2; exit 1; }
unzip -q "$zip" -d "$work/unpacked"
top=$(echo "$work"/unpacked/vali-pelmora-*-win64)
wanted="LICENSE.txt
README.txt
bin/vali-pelmora.dll
examples/check_log.c
include/vali-pelmora.h
lib/libvali-pelmora.dll.a
vali-pelmora-report.exe
vali-pelmora-report.txt
vali-pelmora.exe
vali-pelmora.txt"
# The single-file page of a web build, when the build was given one.
if grep -q '^VALI_CHECK_PAGE:FILEPATH=.' "$build/CMakeCache.txt"; then
  wanted=$(printf '%s\nvali-pelmora-check.html\n' "$wanted" | LC_ALL=C sort)
  grep -qF "vali-pelmora-check.html, beside this file, checks logs in a web browser:"$'\r' "$top/README.txt" \
    || fail "README.txt does not name vali-pelmora-check.html"
fi
files=$(cd "$top" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$files" = "$wanted" ] || fail "the zip holds other files: $(diff <(echo "$wanted") <(echo "$files"))"

version=$(cat "$libcrypto/version")
upstream=${version%%-*}
grep -qF "Debian's"$'\r' "$top/README.txt" && grep -qF "openssl $version " "$top/README.txt" \
  || fail "README.txt does not name Debian's openssl $version"
if [ -f "$libcrypto/newer" ]; then
  newer=$(cat "$libcrypto/newer")
  grep -qF "own libcrypto was already Debian's openssl $newer," "$top/README.txt" \
    || fail "README.txt does not say that the machine's libcrypto, $newer, was newer than $version"
elif grep -q 'already Debian' "$top/README.txt"; then
  fail "README.txt calls the libcrypto inside older, with no newer one recorded"
fi
grep -q 'source tree' "$top/README.txt" && fail "README.txt points to the source tree"

for page in vali-pelmora vali-pelmora-report; do
  text=$top/$page.txt
  grep -q "^NAME"$'\r$' "$text" || fail "$page.txt has no NAME section: $(head -c 200 "$text")"
  grep -qE "^ +$page +- " "$text" || fail "$page.txt does not name the program under NAME"
  [ "$(grep -vc $'\r$' "$text")" -eq 0 ] || fail "$page.txt has lines that do not end in CR LF"
  LC_ALL=C grep -q $'[\b\033]' "$text" && fail "$page.txt holds terminal overstrikes or escapes"
done

(cd "$top" && "$wine" ./vali-pelmora-report.exe --version > "$work/version" 2>&1) || fail "--version failed"
sed -n 2p "$work/version" | grep -qE "^libcrypto: OpenSSL ${upstream//./\\.} .*, built in from Debian's openssl ${version//./\\.}"$'\r$' \
  || fail "--version does not name OpenSSL $upstream and Debian's openssl $version: $(head -c 300 "$work/version")"
(cd "$top" && "$wine" ./vali-pelmora.exe "$source/examples/flight.igc" > "$work/verdict" 2>&1) \
  || fail "the unpacked vali-pelmora.exe does not find the example valid: $(head -c 300 "$work/verdict")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed" >&2
  exit 1
fi
echo "the zip: its files, the manual pages as text, the libcrypto inside named in README.txt and --version"
