#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Installs the build under the prefixes /usr (as the package does) and
# /usr/local, and checks the systemd unit each gets: where it lies, that it
# names the program installed beside it and that nothing enables it; then
# checks it with systemd's own tools: every directive is known and its
# program exists, it holds the hardening doc/server.md promises, and systemd
# rates its exposure at 1.5 or lower.
# Usage: service_unit_test.sh BUILD_DIR SERVER_BINARY
set -euo pipefail
build=$1
server=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# (prefix, where its unit lies)
for pair in /usr:/lib/systemd/system /usr/local:/usr/local/lib/systemd/system; do
  prefix=${pair%%:*}
  unit=$work/$prefix/root${pair#*:}/vali-pelmora-server.service
  DESTDIR="$work/$prefix/root" cmake --install "$build" --prefix "$prefix" >/dev/null
  [ -f "$unit" ] || { echo "FAIL: --prefix $prefix installs no ${pair#*:}/vali-pelmora-server.service" >&2; exit 1; }
  grep -q "^ExecStart=$prefix/bin/vali-pelmora-server " "$unit" \
    || { echo "FAIL: the unit of --prefix $prefix does not run $prefix/bin/vali-pelmora-server" >&2; exit 1; }
  [ -x "$work/$prefix/root$prefix/bin/vali-pelmora-server" ] \
    || { echo "FAIL: --prefix $prefix installs no $prefix/bin/vali-pelmora-server" >&2; exit 1; }
  if find "$work/$prefix/root" -name '*.wants' | grep -q .; then
    echo "FAIL: installing with --prefix $prefix enables the unit" >&2
    exit 1
  fi
done
unit=$work/usr/root/lib/systemd/system/vali-pelmora-server.service

for setting in DynamicUser=yes ProtectSystem=strict PrivateTmp=yes NoNewPrivileges=yes 'MemoryMax=[0-9]'; do
  grep -q "^$setting" "$unit" || { echo "FAIL: the unit has no $setting" >&2; exit 1; }
done
# MemoryMax= holds the manual's bound on the peak resident memory for the
# unit's own options, threads x (max-upload + 96 KiB) + connections x 40 KiB
# + 12 MiB, with 64 MiB to spare for the kernel's buffers of the connections.
threads=$(sed -n 's/^ExecStart=.* --threads \([0-9]*\).*/\1/p' "$unit")
max_upload_mib=$(sed -n 's/^ExecStart=.* --max-upload \([0-9]*\)M.*/\1/p' "$unit")
connections=$(sed -n 's/^ExecStart=.* --max-connections \([0-9]*\).*/\1/p' "$unit")
memory_max_mib=$(sed -n 's/^MemoryMax=\([0-9]*\)M$/\1/p' "$unit")
[ -n "$threads" ] && [ -n "$max_upload_mib" ] && [ -n "$memory_max_mib" ] \
  || { echo "FAIL: the unit's --threads, --max-upload or MemoryMax= cannot be read" >&2; exit 1; }
bound_kib=$(( threads * (max_upload_mib * 1024 + 96) + ${connections:-1000} * 40 + 12 * 1024 ))
if [ $(( memory_max_mib * 1024 )) -lt $(( bound_kib + 64 * 1024 )) ]; then
  echo "FAIL: MemoryMax=${memory_max_mib}M is below the bound of ${bound_kib} KiB plus 64 MiB" >&2
  exit 1
fi
# The program just built stands in for the installed one, which
# systemd-analyze looks for on this machine.
sed "s|^ExecStart=/usr/bin/vali-pelmora-server|ExecStart=$server|" "$unit" > "$work/vali-pelmora-server.service"
systemd-analyze verify --man=no "$work/vali-pelmora-server.service"
if ! systemd-analyze security --offline=yes --threshold=15 "$work/vali-pelmora-server.service" > "$work/security" 2>&1; then
  cat "$work/security" >&2
  echo "FAIL: systemd rates the unit's exposure above 1.5" >&2
  exit 1
fi
echo "service unit: ok"
