#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Runs the maker's signing recipe and the GNU parallel recipe of README.md,
# exactly as they stand there, with the report built with the test key.
# Usage: readme_recipes_test.sh README REPORT TEST_PRIVATE_KEY
# Exits 77 (skipped) after the maker's recipe when GNU parallel is missing.
set -euo pipefail
readme=$(realpath "$1")
report=$(realpath "$2")
key=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The sh block after the line "<!-- recipe: NAME -->".
recipe() {
  awk -v marker="<!-- recipe: $1 -->" '
    $0 == marker { found = 1; next }
    found && $0 == "```sh" { inside = 1; next }
    inside && $0 == "```" { exit }
    inside { print }' "$readme"
}

mkdir "$work/bin" "$work/maker" "$work/parallel"
ln -s "$report" "$work/bin/vali-pelmora-report"
export PATH="$work/bin:$PATH" HOME="$work"

maker_recipe=$(recipe maker)
[ -n "$maker_recipe" ] || fail "no maker recipe in $readme"
cd "$work/maker"
printf 'APEL0A7FLIGHT:1\r\nHFDTE150826\r\nLXYZNOTE:NOT SIGNED\r\nB1015124712345N00823456EA012340125601207\n' > test.igc
cp "$key" recorder-private.pem
out=$(bash -euo pipefail -c "$maker_recipe") || fail "the maker's recipe failed: $out"
[ "$out" = "test.igc: VALID: signed with key test_key.pub" ] || fail "the maker's recipe printed '$out'"
echo "maker's recipe: ok"

command -v parallel >/dev/null || { echo "skipped: GNU parallel is not installed"; exit 77; }
parallel_recipe=$(recipe parallel)
[ -n "$parallel_recipe" ] || fail "no parallel recipe in $readme"
cd "$work/parallel"
mkdir -p uploads/2026/a uploads/2026/b uploads/old
for i in $(seq 1 40); do
  case $((i % 4)) in
    0) cp "$work/maker/test.igc" "uploads/2026/a/$i.igc" ;;
    1) sed 's/0823456/0823457/' "$work/maker/test.igc" > "uploads/2026/b/$i.IGC" ;;
    2) head -n 4 "$work/maker/test.igc" > "uploads/old/$i.igc" ;;
    3) cp "$work/maker/test.igc" "uploads/$i.igc" ;;
  esac
done
# The recipe's status tells that some logs failed, as they do here.
bash -c "$parallel_recipe" 2>/dev/null || true
[ -s verdicts.jsonl ] || fail "the parallel recipe wrote nothing"
vali-pelmora-report --json -q uploads > one-run.jsonl || true
[ "$(wc -l < one-run.jsonl)" -eq 40 ] || fail "one run wrote $(wc -l < one-run.jsonl) lines, not 40"
# same_as names an earlier log of the same run, and the jobs are runs of their own.
without_same_as() { sed 's/"same_as": \("[^"]*"\|null\)/"same_as": -/' "$1" | sort; }
if ! diff <(without_same_as verdicts.jsonl) <(without_same_as one-run.jsonl) >&2; then
  fail "the lines of the parallel jobs are not those of one run"
fi
echo "parallel recipe: ok"
