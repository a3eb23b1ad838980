#!/bin/sh
# SPDX-License-Identifier: ISC
# The npm package as a user gets it: installed from its tarball into an empty
# folder with no network, then a short script and node --test check the
# examples through it.
# Usage: package_install_test.sh PACKAGE.tgz SOURCE_DIR
set -eu
package=$1
source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
npm install --offline --no-audit --no-fund --silent "$package"
[ -f node_modules/vali-pelmora/LICENSE-OpenSSL.txt ] || { echo "OpenSSL's licence is not in the package" >&2; exit 1; }
cat > check.mjs <<'SCRIPT'
import { readFile } from 'node:fs/promises';
import { checkBytes } from 'vali-pelmora';
for (const path of process.argv.slice(2))
  console.log((await checkBytes(await readFile(path), path)).reason ?? 'valid');
SCRIPT
answers=$(node check.mjs "$source_dir/examples/flight.igc" "$source_dir/examples/flight-altered.igc" | tr '\n' ' ')
[ "$answers" = "valid content-changed " ] || { echo "the examples gave: $answers" >&2; exit 1; }
cp "$source_dir/tests/web/package_test.mjs" .
fingerprint=$(openssl pkey -pubin -in "$source_dir/keys/default_public_key.pem" -outform DER | sha256sum | cut -d' ' -f1)
EXAMPLES_DIR="$source_dir/examples" KEY_FINGERPRINT=$fingerprint node --test package_test.mjs
