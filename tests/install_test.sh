#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Installs the build into a temporary DESTDIR and unpacks its Debian packages,
# checks that the install, and each package, holds exactly the expected files
# and that the packages depend on what they need, and runs the installed
# programs and the Python module on the example logs.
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

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
libdir=usr/lib/$multiarch
sanitized=no
grep -q '^CMAKE_CXX_FLAGS:.*-fsanitize' "$build/CMakeCache.txt" && sanitized=yes
# CMake's exported targets come with a file for the build type.
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" | tr '[:upper:]' '[:lower:]')
doc_files() { printf 'usr/share/doc/%s/changelog.gz\nusr/share/doc/%s/copyright\n' "$1" "$1"; }
# The files of each package, which are those of the install.
declare -A package_files
package_files[vali-pelmora]="usr/bin/vali-pelmora
usr/bin/vali-pelmora-report
$(doc_files vali-pelmora)
usr/share/man/man1/vali-pelmora-report.1.gz
usr/share/man/man1/vali-pelmora.1.gz"
package_files[libvali-pelmora0]="$libdir/libvali-pelmora.so.0
$libdir/libvali-pelmora.so.0.1.0
$(doc_files libvali-pelmora0)"
package_files[libvali-pelmora-dev]="usr/include/vali-pelmora.h
$libdir/cmake/vali-pelmora/vali-pelmora-config-version.cmake
$libdir/cmake/vali-pelmora/vali-pelmora-config.cmake
$libdir/cmake/vali-pelmora/vali-pelmora-targets-$build_type.cmake
$libdir/cmake/vali-pelmora/vali-pelmora-targets.cmake
$libdir/libvali-pelmora.so
$libdir/pkgconfig/vali-pelmora.pc
usr/share/man/man3/vali-pelmora.3.gz
$(doc_files libvali-pelmora-dev)"
package_files[python3-vali-pelmora]="usr/lib/python3/dist-packages/vali_pelmora.py
$(doc_files python3-vali-pelmora)"
# The checking service, in a build that has it.
server=no
if [ -x "$build/vali-pelmora-server" ]; then
  server=yes
  package_files[vali-pelmora-server]="usr/bin/vali-pelmora-server
lib/systemd/system/vali-pelmora-server.service
$(doc_files vali-pelmora-server)
usr/share/man/man1/vali-pelmora-server.1.gz"
  # The single-file page of a web build, when the build was given one.
  if grep -q '^VALI_CHECK_PAGE:FILEPATH=.' "$build/CMakeCache.txt"; then
    package_files[vali-pelmora-server]+="
usr/share/doc-base/vali-pelmora-server.vali-pelmora-check
usr/share/doc/vali-pelmora-server/vali-pelmora-check.html"
  fi
fi
expected_files=$(printf '%s\n' "${package_files[@]}" | LC_ALL=C sort)

# Checks that ROOT holds exactly the files WANT names.
check_files() {
  local root=$1 want files
  want=$(LC_ALL=C sort <<< "$2")
  files=$(cd "$root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
  if [ "$files" != "$want" ]; then
    echo "FAIL: $root holds other files than expected:" >&2
    diff <(echo "$want") <(echo "$files") >&2 || true
    exit 1
  fi
}

check_tree() {
  local root=$1
  check_files "$root" "$expected_files"
  [ -x "$root/usr/bin/vali-pelmora" ] || { echo "FAIL: $root/usr/bin/vali-pelmora is not executable" >&2; exit 1; }
  for copyright in "$root"/usr/share/doc/*/copyright; do
    cmp -s "$copyright" "$source/packaging/copyright" \
      || { echo "FAIL: $copyright differs from packaging/copyright" >&2; exit 1; }
    gzip -dc "$(dirname "$copyright")/changelog.gz" | cmp -s - "$source/packaging/changelog" \
      || { echo "FAIL: $(dirname "$copyright")/changelog.gz does not unpack to packaging/changelog" >&2; exit 1; }
  done
  expect VALID 0 "$root/usr/bin/vali-pelmora" "$examples/flight.igc"
  expect "check FAILED" 1 "$root/usr/bin/vali-pelmora" "$examples/flight-altered.igc"
  expect "Usage: vali-pelmora <filename>" 1 "$root/usr/bin/vali-pelmora"
  expect "$examples/flight.igc: VALID: signed with key default_public_key; pilot Jane Doe, competition ID JD" 0 \
         "$root/usr/bin/vali-pelmora-report" -q "$examples/flight.igc"
  if [ "$server" = yes ]; then
    "$root/usr/bin/vali-pelmora-server" --version | head -n 1 | grep -qx 'vali-pelmora-server [0-9.]*' \
      || { echo "FAIL: $root/usr/bin/vali-pelmora-server --version" >&2; exit 1; }
    grep -q '^ExecStart=/usr/bin/vali-pelmora-server ' "$root/lib/systemd/system/vali-pelmora-server.service" \
      || { echo "FAIL: $root: the unit does not run /usr/bin/vali-pelmora-server" >&2; exit 1; }
  fi
  # A sanitized library loads only into a sanitized program.
  [ "$sanitized" = yes ] && return
  # The default build holds only the demonstration key, and says so.
  expect "valid content-changed True" 0 env PYTHONDONTWRITEBYTECODE=1 \
         PYTHONPATH="$root/usr/lib/python3/dist-packages" LD_LIBRARY_PATH="$root/$libdir" python3 -c 'import sys, vali_pelmora as v
print(v.check_file(sys.argv[1]).verdict, v.check_file(sys.argv[2]).reason, v.demonstration_build())' \
         "$examples/flight.igc" "$examples/flight-altered.igc"
}

DESTDIR="$work/destdir" cmake --install "$build" --prefix /usr >/dev/null
check_tree "$work/destdir"

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
version=$(sed -n '1s/^vali-pelmora (\([^)]*\)).*/\1/p' "$source/packaging/changelog")
for package in "${!package_files[@]}"; do
  deb=$(echo "$work"/package/"${package}"_*.deb)
  [ -f "$deb" ] || { echo "FAIL: no package $package" >&2; exit 1; }
  mkdir -p "$work/one"
  dpkg-deb -x "$deb" "$work/one/$package"
  check_files "$work/one/$package" "${package_files[$package]}"
  dpkg-deb -x "$deb" "$work/unpacked"
done
[ "$(find "$work/package" -maxdepth 1 -name '*.deb' | wc -l)" -eq ${#package_files[@]} ] \
  || { echo "FAIL: more packages than expected:" "$work"/package/*.deb >&2; exit 1; }
check_tree "$work/unpacked"

# Checks that PACKAGE's control field FIELD matches the extended regular expression WANT.
field_matches() {
  local package=$1 field=$2 want=$3 value
  value=$(dpkg-deb -f "$work"/package/"$package"_*.deb "$field")
  grep -qE "$want" <<< "$value" || { echo "FAIL: $package's $field is '$value', want /$want/" >&2; exit 1; }
}
field_matches vali-pelmora Depends 'libssl3'
field_matches libvali-pelmora0 Depends 'libssl3'
field_matches libvali-pelmora-dev Depends "^libvali-pelmora0 \\(= $version\\)$"
field_matches python3-vali-pelmora Depends "python3:any, libvali-pelmora0 \\(>= $version\\)"
field_matches python3-vali-pelmora Architecture '^all$'
if [ "$server" = yes ]; then
  field_matches vali-pelmora-server Depends 'libmicrohttpd'
fi
# The programs link the library statically, and only the library's package carries its shlibs and symbols.
if dpkg-deb -f "$work"/package/vali-pelmora_*.deb Depends | grep -q libvali-pelmora0; then
  echo "FAIL: vali-pelmora depends on the shared library" >&2
  exit 1
fi
dpkg-deb -e "$work"/package/libvali-pelmora0_*.deb "$work/control"
cmp -s "$work/control/symbols" "$source/packaging/libvali-pelmora0.symbols" \
  || { echo "FAIL: the library package's symbols file is not packaging/libvali-pelmora0.symbols" >&2; exit 1; }
grep -qx "libvali-pelmora 0 libvali-pelmora0 (>= $version)" "$work/control/shlibs" \
  || { echo "FAIL: the library package's shlibs file:" >&2; cat "$work/control/shlibs" >&2; exit 1; }
grep -qx 'activate-noawait ldconfig' "$work/control/triggers" \
  || { echo "FAIL: the library package does not activate the ldconfig trigger" >&2; exit 1; }
# The .pc file names the folders the package puts the files in.
grep -qx 'prefix=/usr' "$work/unpacked/$libdir/pkgconfig/vali-pelmora.pc" \
  || { echo "FAIL: the packaged vali-pelmora.pc does not name /usr as its prefix" >&2; exit 1; }
# The packaged library, stripped, still exports its interface and nothing more.
bash "$source/tests/capi/exports_test.sh" "$work/unpacked/$libdir/libvali-pelmora.so.0" "$source/src/capi/vali-pelmora.h" \
     "$source/src/capi/vali-pelmora.map" "$source/packaging/libvali-pelmora0.symbols" >/dev/null
# The Python package's maintainer scripts, run as dpkg runs them for a root
# of its own (DPKG_ROOT): the module is byte-compiled on install, an import
# as root then writes nothing, and removal leaves only the package's files.
# Without py3clean (Python removed first), removal still takes the byte code
# an import wrote.
python_root=$work/python-root
dpkg-deb -x "$work"/package/python3-vali-pelmora_*.deb "$python_root"
dpkg-deb -x "$work"/package/libvali-pelmora0_*.deb "$python_root"
dpkg-deb -e "$work"/package/python3-vali-pelmora_*.deb "$work/python-control"
python_files=$(cd "$python_root" && find . ! -type d | sed 's|^\./||')
module_dir=$python_root/usr/lib/python3/dist-packages
byte_code=$module_dir/__pycache__/vali_pelmora.$(/usr/bin/python3 -c 'import sys; print(sys.implementation.cache_tag)').pyc
import_module() {
  env -u PYTHONDONTWRITEBYTECODE PYTHONPATH="$module_dir" LD_LIBRARY_PATH="$python_root/$libdir" \
      /usr/bin/python3 -c 'import vali_pelmora' \
    || { echo "FAIL: the packaged module does not import" >&2; exit 1; }
}
if [ "$sanitized" = no ] && command -v py3compile >/dev/null && command -v py3clean >/dev/null; then
  DPKG_ROOT=$python_root sh -e "$work/python-control/postinst" configure
  [ -f "$byte_code" ] || { echo "FAIL: postinst does not byte-compile the module: no $byte_code" >&2; exit 1; }
  compiled=$(cd "$python_root" && find . | LC_ALL=C sort)
  import_module
  [ "$(cd "$python_root" && find . | LC_ALL=C sort)" = "$compiled" ] \
    || { echo "FAIL: importing the byte-compiled module wrote files" >&2; exit 1; }
  DPKG_ROOT=$python_root sh -e "$work/python-control/prerm" remove
  check_files "$python_root" "$python_files"

  import_module
  [ -f "$byte_code" ] || { echo "FAIL: an import as root wrote no byte code, so the next check proves nothing" >&2; exit 1; }
  mkdir -p "$work/bare-bin"
  ln -s "$(command -v rm)" "$(command -v rmdir)" "$work/bare-bin/"
  DPKG_ROOT=$python_root PATH=$work/bare-bin /bin/sh -e "$work/python-control/prerm" remove
  check_files "$python_root" "$python_files"
fi

# A source install into a prefix of its own, used as a user does: the C
# example built with pkg-config, the Python module imported by the prefix's
# Python with no PYTHONPATH (the prefix is a virtual environment), and the
# PHP and Node examples where php with FFI and koffi are installed, on a path
# so long that the verdict's JSON object takes more than 4 KiB.
if [ "$sanitized" = no ]; then
  prefix=$work/prefix
  /usr/bin/python3 -m venv --without-pip "$prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  prefix_library=$(find "$prefix" -name libvali-pelmora.so.0 -print -quit)
  prefix_libdir=$(dirname "$prefix_library")
  # shellcheck disable=SC2046
  cc -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/check_log" "$source/examples/check_log.c" \
     $(PKG_CONFIG_PATH=$prefix_libdir/pkgconfig pkg-config --cflags --libs vali-pelmora)
  long=$work/long
  while [ ${#long} -lt 3800 ]; do long=$long/$(printf 'l%.0s' $(seq 200)); done
  mkdir -p "$long"
  long=$long/flight.igc
  cp "$examples/flight.igc" "$long"
  export LD_LIBRARY_PATH=$prefix_libdir
  expect "VALID: signed with key default_public_key" 0 "$work/check_log" "$long"
  expect "FAILED: the log was changed after the recorder signed it" 1 "$work/check_log" "$examples/flight-altered.igc"
  expect "valid" 0 "$prefix/bin/python3" -c 'import sys, vali_pelmora
print(vali_pelmora.check_file(sys.argv[1]).verdict)' "$long"

  # check_json WHY VERDICT STATUS PROGRAM ARGUMENT...: the program prints the
  # JSON object of the last argument's log, whole.
  check_json() {
    local why=$1 verdict=$2 want_status=$3 status=0
    shift 3
    "$@" > "$work/json" 2> "$work/err" || status=$?
    [ "$status" = "$want_status" ] || { echo "FAIL: $why: status $status" >&2; cat "$work/err" >&2; exit 1; }
    /usr/bin/python3 -c 'import json, sys
record = json.load(open(sys.argv[1]))
sys.exit(record["path"] != sys.argv[2] or record["verdict"] != sys.argv[3])' "$work/json" "${*: -1}" "$verdict" \
      || { echo "FAIL: $why: $(head -c 300 "$work/json")" >&2; exit 1; }
  }
  if command -v php >/dev/null && php -m | grep -qx FFI; then
    check_json "the PHP example on a long path" valid 0 php "$source/examples/check_log.php" "$long"
    check_json "the PHP example on the altered log" failed 1 php "$source/examples/check_log.php" \
               "$examples/flight-altered.igc"
  else
    echo "skipped the PHP example: no php with FFI"
  fi
  koffi=$(npm root -g 2>/dev/null)/koffi
  if command -v node >/dev/null && [ -d "$koffi" ]; then
    mkdir -p "$work/node/node_modules"
    cp "$source/examples/check_log.mjs" "$work/node/"
    ln -s "$koffi" "$work/node/node_modules/koffi"
    check_json "the Node example on a long path" valid 0 node "$work/node/check_log.mjs" "$long"
    check_json "the Node example on the altered log" failed 1 node "$work/node/check_log.mjs" \
               "$examples/flight-altered.igc"
  else
    echo "skipped the Node example: no node with koffi"
  fi
  unset LD_LIBRARY_PATH

  # Under /usr/local, the module goes to the folder that Debian's Python looks in there.
  DESTDIR="$work/local" cmake --install "$build" --prefix /usr/local >/dev/null
  local_dirs=$(/usr/bin/python3 -c 'import sys; print("\n".join(p for p in sys.path if p.startswith("/usr/local/")))')
  found=no
  for dir in $local_dirs; do
    [ -f "$work/local$dir/vali_pelmora.py" ] && found=yes
  done
  [ "$found" = yes ] || { echo "FAIL: under /usr/local the module is not in a folder on Python's path:" \
                               "$(cd "$work/local" && find . -name vali_pelmora.py)" >&2; exit 1; }
fi
echo "install and packages: ok"
