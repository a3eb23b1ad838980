#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Runs the examples of README.md, SECURITY.md, doc/*.md and the manual pages
# exactly as they stand there: every fenced block that follows a line
# "<!-- recipe: NAME -->", and every .nf block of doc/*.1.in right after a
# line '.\" recipe: NAME', its roff escapes undone. Such a block, and a
# console block, is run command by command ("$ " lines, continued on the next
# line after a trailing backslash or pipe) from a copy of the project's root, with
# the programs built with the demonstration key on the PATH, and each command
# must print exactly the lines that follow it. A command that names the
# server's address, 127.0.0.1:8080, is sent to a server of the build started
# on a free port instead. The sh and python recipes are run by name with the
# set-up their text describes: the maker's signing recipe and the key
# fingerprint with the report built with the test key, the GNU parallel one on
# a tree of uploads, the Python one with the built library.
# Usage: readme_recipes_test.sh SOURCE_DIR BUILD_DIR REPORT_WITH_TEST_KEY TEST_PRIVATE_KEY
# Exits 77 (skipped), naming what is missing, after the other recipes when
# GNU parallel, curl, jq or python3 is missing.
set -euo pipefail
source_dir=$(realpath "$1")
build=$(realpath "$2")
report=$(realpath "$3")
key=$(realpath "$4")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
documents=("$source_dir/README.md" "$source_dir/SECURITY.md" "$source_dir"/doc/*.md)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Every recipe as "FILE<TAB>NAME<TAB>LANGUAGE<TAB>FIRST_LINE", and each
# recipe's text in $work/recipes/NAME.
mkdir "$work/recipes"
awk -v out="$work/recipes" '
  FNR == 1 { marker = "" }
  match($0, /^<!-- recipe: [a-z0-9-]+ -->$/) { marker = substr($0, 14, length($0) - 17); next }
  marker != "" && inside == 0 && /^```[a-z]+$/ {
    inside = 1; name = marker; marker = ""
    printf "%s\t%s\t%s\t%d\n", FILENAME, name, substr($0, 4), FNR + 1
    printf "" > (out "/" name); next
  }
  marker != "" && inside == 0 && $0 != "" { printf "%s:%d: no fenced block after its recipe marker\n", FILENAME, FNR > "/dev/stderr"; exit 1 }
  inside && $0 == "```" { inside = 0; close(out "/" name); next }
  inside { print > (out "/" name) }' "${documents[@]}" > "$work/recipes.tsv" || fail "a recipe marker is not followed by a block"
# The manual pages' examples, as console recipes.
awk -v out="$work/recipes" '
  FNR == 1 { marker = ""; inside = 0 }
  inside && $0 == ".fi" { inside = 0; close(out "/" name); next }
  inside {
    line = $0
    gsub(/\\-/, "-", line); gsub(/\\\(aq/, "\047", line); gsub(/\\e/, "\\", line)
    print line > (out "/" name); next
  }
  match($0, /^\.\\" recipe: [a-z0-9-]+$/) { marker = substr($0, 13); next }
  marker != "" && $0 == ".nf" {
    inside = 1; name = marker; marker = ""
    printf "%s\t%s\tconsole\t%d\n", FILENAME, name, FNR + 1
    printf "" > (out "/" name); next
  }
  marker != "" { printf "%s:%d: no .nf line right after its recipe marker\n", FILENAME, FNR > "/dev/stderr"; exit 1 }
  ' "$source_dir"/doc/*.1.in >> "$work/recipes.tsv" || fail "a manual page's recipe marker is not followed by .nf"
[ "$(cut -f2 "$work/recipes.tsv" | sort | uniq -d)" = "" ] || fail "two recipes share a name: $(cut -f2 "$work/recipes.tsv" | sort | uniq -d)"

# The programs as a user runs them, and a copy of the project's root, where
# README tells a user to run them.
mkdir "$work/bin" "$work/root"
ln -s "$build/vali-pelmora" "$work/bin/vali-pelmora"
ln -s "$build/vali-pelmora-report" "$work/bin/vali-pelmora-report"
tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/root" -xf -

# The server's address in a command, the server of the build started on a
# free port when a command first names it.
server_address=""
server_pid=""
serve() {
  [ -x "$build/vali-pelmora-server" ] || return 1
  "$build/vali-pelmora-server" --listen 127.0.0.1:0 2> "$work/server.log" &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
  local i
  for i in $(seq 100); do
    server_address=$(sed -n 's|.*listening on http://\(127\.0\.0\.1:[0-9]*\)/.*|\1|p' "$work/server.log")
    [ -n "$server_address" ] && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  fail "the server did not start: $(cat "$work/server.log")"
}

# Runs the console recipe NAME: each "$ " command, and the lines it must print.
run_console() {
  local name=$1 command="" expected="" line continued=no
  local -a commands=() outputs=()
  while IFS= read -r line || [ -n "$line" ]; do
    if [ "$continued" = yes ]; then
      command+=$'\n'"$line"
    elif [[ $line == '$ '* ]]; then
      [ -z "$command" ] || { commands+=("$command"); outputs+=("$expected"); }
      command=${line#\$ } expected=""
    else
      [ -n "$command" ] || fail "console recipe $name: output before its first command"
      expected+="$line"$'\n'
      continue
    fi
    # As in a shell, a trailing backslash or pipe continues the command.
    continued=no
    [[ $line == *\\ || $line == *'|' ]] && continued=yes
  done < "$work/recipes/$name"
  [ -n "$command" ] || fail "console recipe $name holds no command"
  commands+=("$command")
  outputs+=("$expected")
  local i out run
  for i in "${!commands[@]}"; do
    run=${commands[$i]}
    local tool
    for tool in curl jq; do
      if [[ " $run" =~ [\ \|]$tool\  ]] && ! command -v "$tool" >/dev/null; then
        echo "console recipe $name: skipped: $tool is not installed"
        skipped=yes
        return
      fi
    done
    if [[ $run == *127.0.0.1:8080* ]]; then
      if [ -z "$server_address" ] && ! serve; then
        echo "console recipe $name: skipped: this build has no vali-pelmora-server"
        skipped=yes
        return
      fi
      run=${run//127.0.0.1:8080/$server_address}
    fi
    out=$(cd "$work/root" && PATH="$work/bin:$PATH" bash -c "$run" 2>&1; printf x) || true
    out=${out%x}
    [ "$out" = "${outputs[$i]}" ] || fail "console recipe $name: '${commands[$i]}' printed:
$out
not:
${outputs[$i]}"
  done
  echo "console recipe $name: ok"
}

recipe_file() {
  [ -f "$work/recipes/$1" ] || fail "no recipe $1 in the documents"
  echo "$work/recipes/$1"
}

# The maker's recipes, with the report built with the test key.
maker_recipes() {
  # The maker's own build, as doc/keys.md makes it; no program on the PATH.
  mkdir -p "$work/maker/build/mine"
  ln -s "$report" "$work/maker/build/mine/vali-pelmora-report"
  cd "$work/maker"
  printf 'APEL0A7FLIGHT:1\r\nHFDTE150826\r\nLXYZNOTE:NOT SIGNED\r\nB1015124712345N00823456EA012340125601207\n' > test.igc
  cp "$key" recorder-private.pem
  local out
  out=$(bash -euo pipefail "$(recipe_file maker)") || fail "the maker's recipe failed: $out"
  [ "$out" = "test.igc: VALID: signed with key test_key.pub" ] || fail "the maker's recipe printed '$out'"
  echo "maker's recipe: ok"

  openssl pkey -in "$key" -pubout -out recorder-public.pem 2>/dev/null
  local fingerprint
  fingerprint=$(bash -euo pipefail "$(recipe_file fingerprint)") || fail "the fingerprint recipe failed"
  [[ $fingerprint =~ ^([0-9a-f]{64})\ \ -$ ]] || fail "the fingerprint recipe printed '$fingerprint'"
  "$report" --version | grep -qx "built-in key test_key.pub: SHA-256 fingerprint ${BASH_REMATCH[1]}" \
    || fail "the fingerprint recipe printed ${BASH_REMATCH[1]}, which --version does not show"
  echo "fingerprint recipe: ok"
}

# The Python recipe, with the module of the source tree over the built
# library, in a folder holding the example logs. A sanitized library loads
# only into a sanitized program.
python_recipe() {
  local script
  script=$(recipe_file python)
  if grep -q '^CMAKE_CXX_FLAGS:.*-fsanitize' "$build/CMakeCache.txt"; then
    echo "python recipe: skipped in a sanitized build"
    return
  fi
  if ! command -v python3 >/dev/null; then
    echo "python recipe: skipped: python3 is not installed"
    skipped=yes
    return
  fi
  mkdir "$work/python"
  cp "$source_dir"/examples/flight.igc "$source_dir"/examples/flight-altered.igc "$work/python"
  local out fingerprint
  out=$(cd "$work/python" && PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$source_dir/src/python" \
        VALI_PELMORA_LIBRARY="$build/src/capi/libvali-pelmora.so.0" python3 "$script" 2>&1) \
    || fail "the python recipe failed: $out"
  fingerprint=$(openssl pkey -pubin -in "$source_dir/keys/default_public_key.pem" -outform DER | sha256sum | cut -d' ' -f1)
  mapfile -t lines <<< "$out"
  [[ ${lines[0]} == "valid None "* ]] || fail "the python recipe's first line is '${lines[0]}'"
  [ "${lines[1]}" = "True" ] || fail "the python recipe's second line is '${lines[1]}'"
  [[ ${lines[2]} == *"name='default_public_key', fingerprint='$fingerprint'"* ]] \
    || fail "the python recipe's keys are '${lines[2]}'"
  [ "${lines[3]}" = "flight.igc valid None" ] || fail "the python recipe's pool gave '${lines[3]}'"
  [ "${lines[4]}" = "flight-altered.igc failed content-changed" ] || fail "the python recipe's pool gave '${lines[4]}'"
  echo "python recipe: ok"
}

# The shell recipes of a scorer, with the programs built with the
# demonstration key: the verdict kept from vali-pelmora's output, and the
# report's JSON lines over a folder of uploads.
scorer_recipes() {
  local script out
  script=$(recipe_file verdict)
  cd "$work/root"
  out=$(PATH="$work/bin:$PATH" log=examples/flight.igc bash "$script")
  [ "$out" = "examples/flight.igc: accepted" ] || fail "the verdict recipe printed '$out' for the valid log"
  out=$(PATH="$work/bin:$PATH" log=examples/flight-altered.igc bash "$script")
  [ "$out" = "examples/flight-altered.igc: refused: check FAILED" ] \
    || fail "the verdict recipe printed '$out' for the altered log"
  echo "verdict recipe: ok"

  script=$(recipe_file json-lists)
  if ! command -v jq >/dev/null; then
    echo "json-lists recipe: skipped: jq is not installed"
    skipped=yes
    return
  fi
  mkdir -p "$work/scorer/uploads/2026"
  cd "$work/scorer"
  cp "$source_dir/examples/flight.igc" uploads/first.igc
  cp "$source_dir/examples/flight-altered.igc" uploads/altered.igc
  cp "$source_dir/examples/flight.igc" uploads/2026/copy.IGC
  # Standard error holds the second report's summary.
  out=$(PATH="$work/bin:$PATH" bash "$script" 2>stderr) || fail "the json-lists recipe failed: $(cat stderr)"
  [ "$out" = "uploads/altered.igc: content-changed" ] || fail "the json-lists recipe printed '$out'"
  [ "$(wc -l < verdicts.jsonl)" -eq 3 ] || fail "the json-lists recipe's list held $(wc -l < verdicts.jsonl) lines, not 3"
  echo "json-lists recipe: ok"
}

# The GNU parallel recipe's jobs together write the lines of one run.
parallel_recipe() {
  local script
  script=$(recipe_file parallel)
  mkdir -p "$work/parallel/bin"
  ln -s "$report" "$work/parallel/bin/vali-pelmora-report"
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
  PATH="$work/parallel/bin:$PATH" bash "$script" 2>/dev/null || true
  [ -s verdicts.jsonl ] || fail "the parallel recipe wrote nothing"
  "$report" --json -q uploads > one-run.jsonl || true
  [ "$(wc -l < one-run.jsonl)" -eq 40 ] || fail "one run wrote $(wc -l < one-run.jsonl) lines, not 40"
  # same_as names an earlier log of the same run, and the jobs are runs of their own.
  without_same_as() { sed 's/"same_as": \("[^"]*"\|null\)/"same_as": -/' "$1" | sort; }
  if ! diff <(without_same_as verdicts.jsonl) <(without_same_as one-run.jsonl) >&2; then
    fail "the lines of the parallel jobs are not those of one run"
  fi
  echo "parallel recipe: ok"
}

skipped=no
while IFS=$'\t' read -r file name language first_line; do
  case $language in
    console) run_console "$name" ;;
    sh | python)
      case $name in
        maker | fingerprint | python | verdict | json-lists | parallel) ;;
        *) fail "$file:$first_line: this test does not know how to run the $language recipe $name" ;;
      esac ;;
    *) fail "$file:$first_line: a recipe in $language, which this test cannot run" ;;
  esac
done < "$work/recipes.tsv"

maker_recipes
python_recipe
scorer_recipes
command -v parallel >/dev/null || { echo "skipped: GNU parallel is not installed"; exit 77; }
parallel_recipe
[ "$skipped" = no ] || exit 77
