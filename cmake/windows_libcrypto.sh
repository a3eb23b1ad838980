#!/bin/sh
# SPDX-License-Identifier: ISC
# Builds OpenSSL's libcrypto as a static MinGW-w64 library from Debian's own
# source package of openssl, into DIR, once: a DIR that holds a finished
# build is left as it is. The source comes from the machine's configured
# Debian archive, with a deb-src entry made for it in DIR, not in the
# system's lists: the newest version whose source can be fetched (the
# security suite may list one whose files it does not serve). Only what the
# programs use is built: RSA, SHA-1, SHA-256 and reading PEM keys.
#
# A source older than the machine's own libcrypto, which the security
# updates keep current, stops the build, unless ACCEPT_OLDER is ON; then
# DIR/newer holds the machine's version, for the zip to say so.
#
# TARGET, Configure's target and the options of that target alone, is
# MinGW-w64's unless given; the WebAssembly build gives its own.
# Usage: cmake/windows_libcrypto.sh DIR JOBS ACCEPT_OLDER [TARGET]
set -eu
dir=$1
jobs=$2
accept_older=$3
target=${4:-mingw64 --cross-compile-prefix=x86_64-w64-mingw32-}

# The Debian version of the machine's libcrypto, empty where dpkg does not know it.
machine_version() {
  package=$(dpkg-query -S 'libcrypto.so.3' 2>/dev/null | sed -n '1s/: .*//p') || true
  if [ -n "$package" ]; then
    dpkg-query -W -f '${source:Version}' "$package" 2>/dev/null || true
  fi
}

# Stops when VERSION, the source built or to be built, is older than the
# machine's libcrypto and that was not accepted; notes it when it was.
check_version() {
  rm -f "$dir/newer"
  machine=$(machine_version)
  if [ -z "$machine" ] || ! dpkg --compare-versions "$1" lt "$machine"; then
    return 0
  fi
  case $accept_older in
    ON | on | TRUE | true | YES | yes | 1) ;;
    *)
      cat >&2 <<MESSAGE
Debian's openssl $1, the newest source that could be fetched, is older than
this machine's libcrypto, $machine: the Windows programs would hold a
libcrypto without the security fixes since. Remove $dir to fetch
again once the archive serves $machine (see $dir/apt.log for what
failed), or configure with -DVALI_ACCEPT_OLDER_OPENSSL=ON (the windows preset
takes VALI_ACCEPT_OLDER_OPENSSL=ON from the environment) to build with $1;
the zip's README then says so.
MESSAGE
      exit 1
      ;;
  esac
  echo "$machine" > "$dir/newer"
  echo "OpenSSL's libcrypto for Windows from Debian's openssl $1, older than this machine's $machine, as accepted"
}

# Fetches the newest source that can be fetched into DIR/source; sets fetched.
fetch_source() {
  apt_dir=$dir/apt
  rm -rf "$apt_dir" "$dir/source"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$dir/source"
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] && sed 's/^Types: deb$/Types: deb-src/' "$list" > "$apt_dir/sources.list.d/$(basename "$list")"
  done
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list > "$apt_dir/sources.list"
  else
    : > "$apt_dir/sources.list"
  fi
  apt_options="-q -o Dir::Etc::SourceList=$apt_dir/sources.list -o Dir::Etc::SourceParts=$apt_dir/sources.list.d
    -o Dir::State::Lists=$apt_dir/lists -o Dir::Cache=$apt_dir/cache -o APT::Sandbox::User=root"
  # shellcheck disable=SC2086
  apt-get $apt_options update >"$dir/apt.log" 2>&1 || { cat "$dir/apt.log" >&2; exit 1; }
  # shellcheck disable=SC2086
  versions=$(apt-cache $apt_options showsrc openssl | sed -n 's/^Version: //p' | sort -u -r -V)
  fetched=
  for version in $versions; do
    # shellcheck disable=SC2086
    if (cd "$dir/source" && apt-get $apt_options source --download-only "openssl=$version") >>"$dir/apt.log" 2>&1; then
      fetched=$version
      break
    fi
    echo "openssl $version is listed, but its source cannot be fetched"
    rm -f "$dir"/source/*
  done
  [ -n "$fetched" ] || { echo "no source of openssl could be fetched" >&2; cat "$dir/apt.log" >&2; exit 1; }
}

if [ -f "$dir/openssl/libcrypto.a" ] && [ -f "$dir/version" ]; then
  check_version "$(cat "$dir/version")"
  exit 0
fi
rm -rf "$dir/openssl" "$dir/version"
fetch_source
check_version "$fetched"
echo "OpenSSL's libcrypto, Configure $target, from Debian's openssl $fetched"
(cd "$dir/source" && dpkg-source --no-check -x ./*.dsc openssl) >>"$dir/apt.log" 2>&1

cd "$dir/source/openssl"
# shellcheck disable=SC2086
./Configure $target no-shared no-module no-tests no-legacy no-engine \
  no-deprecated no-aria no-bf no-blake2 no-camellia no-cast no-chacha no-cmac no-cms no-comp no-ct no-des no-dh \
  no-dsa no-ec no-idea no-md4 no-mdc2 no-ocb no-poly1305 no-rc2 no-rc4 no-rmd160 no-scrypt no-seed no-siphash \
  no-siv no-sm2 no-sm3 no-sm4 no-srp no-ts no-whirlpool no-cmp no-ocsp no-ui-console no-sock no-async no-dso \
  >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log" >&2; exit 1; }
make -j "$jobs" build_generated >"$dir/make.log" 2>&1 && make -j "$jobs" libcrypto.a >>"$dir/make.log" 2>&1 \
  || { tail -n 50 "$dir/make.log" >&2; exit 1; }
mkdir -p "$dir/openssl"
cp -R include "$dir/openssl/include"
cp LICENSE.txt "$dir/openssl/LICENSE.txt"
cp libcrypto.a "$dir/openssl/libcrypto.a"
echo "$fetched" > "$dir/version"
