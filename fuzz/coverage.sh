#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Runs each fuzz target of a coverage build once over its corpus, prints the
# share of the lines of each folder of src/ the corpus reaches, and fails when
# the corpus never calls one of the functions of fuzz/entry_points.txt.
# Usage: fuzz/coverage.sh BUILD_DIR CORPUS_DIR [PROFILE]
#   BUILD_DIR is a build of the fuzz-coverage preset (build/fuzz-coverage),
#   CORPUS_DIR holds a folder of inputs for each target, as fuzz/make_corpus.sh
#   writes them and the fuzzer adds to them; PROFILE, when given, keeps the
#   merged profile for llvm-cov-14 show.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
corpus=$2
profile=${3:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

objects=()
for program in "$build"/fuzz/fuzz_*; do
  [ -x "$program" ] || continue
  target=${program##*/fuzz_}
  [ -d "$corpus/$target" ] || { echo "no corpus for fuzz_$target in $corpus" >&2; exit 1; }
  if ! LLVM_PROFILE_FILE="$work/$target.profraw" "$program" -runs=0 "$corpus/$target" > "$work/$target.log" 2>&1; then
    cat "$work/$target.log" >&2
    exit 1
  fi
  objects+=("$program")
done
[ ${#objects[@]} -gt 0 ] || { echo "no fuzz targets in $build/fuzz" >&2; exit 1; }
llvm-profdata-14 merge -sparse "$work"/*.profraw -o "$work/corpus.profdata"
[ -z "$profile" ] || cp "$work/corpus.profdata" "$profile"
object_options=()
for program in "${objects[@]:1}"; do object_options+=(-object "$program"); done
llvm-cov-14 export "${objects[0]}" "${object_options[@]}" -instr-profile="$work/corpus.profdata" \
  -skip-expansions > "$work/coverage.json"
python3 - "$work/coverage.json" "$root/fuzz/entry_points.txt" <<'PYTHON'
import collections
import json
import os
import subprocess
import sys

data = json.load(open(sys.argv[1]))["data"][0]
# Files are named from the top of the tree (-fcoverage-compilation-dir=.).
lines = collections.defaultdict(lambda: [0, 0])
for record in data["files"]:
    name = os.path.normpath(record["filename"])
    if name.startswith("src/"):
        summary = record["summary"]["lines"]
        folder = lines[name.rsplit("/", 1)[0]]
        folder[0] += summary["covered"]
        folder[1] += summary["count"]
for folder, (covered, count) in sorted(lines.items()):
    print(f"{folder:<12} {covered:>6} of {count:>6} lines  {100 * covered / count:5.1f} %")

# A function of internal linkage is named FILE:MANGLED.
mangled = [record["name"].rsplit(":", 1)[-1] for record in data["functions"]]
demangled = subprocess.run(["llvm-cxxfilt-14"], input="\n".join(mangled), capture_output=True, text=True,
                           check=True).stdout.split("\n")
calls = collections.defaultdict(int)
for record, name in zip(data["functions"], demangled):
    calls[name] = max(calls[name], record["count"])
wanted = [line.strip() for line in open(sys.argv[2]) if line.strip() and not line.startswith("#")]
missed = [name for name in wanted if calls.get(name, 0) == 0]
for name in missed:
    print("the fuzz corpus never calls " + name + ("" if name in calls else " (not in the build)"), file=sys.stderr)
sys.exit(1 if missed else 0)
PYTHON
