#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Checks contrib/vali-pelmora-server.service with systemd's own tools: every
# directive is known and its program exists, it holds the hardening the
# README promises, and systemd rates its exposure at 1.5 or lower.
# Usage: service_unit_test.sh UNIT_FILE SERVER_BINARY
set -euo pipefail
unit=$1
server=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for setting in DynamicUser=yes ProtectSystem=strict PrivateTmp=yes NoNewPrivileges=yes 'MemoryMax=[0-9]'; do
  grep -q "^$setting" "$unit" || { echo "FAIL: $unit has no $setting" >&2; exit 1; }
done
# The unit names the installed program; here the one just built stands in.
sed "s|^ExecStart=/usr/bin/vali-pelmora-server|ExecStart=$server|" "$unit" > "$work/vali-pelmora-server.service"
grep -q "^ExecStart=$server " "$work/vali-pelmora-server.service" \
  || { echo "FAIL: ExecStart= does not run /usr/bin/vali-pelmora-server" >&2; exit 1; }
systemd-analyze verify --man=no "$work/vali-pelmora-server.service"
if ! systemd-analyze security --offline=yes --threshold=15 "$work/vali-pelmora-server.service" > "$work/security" 2>&1; then
  cat "$work/security" >&2
  echo "FAIL: systemd rates the unit's exposure above 1.5" >&2
  exit 1
fi
echo "service unit: ok"
