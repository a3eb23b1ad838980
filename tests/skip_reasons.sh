#!/bin/sh
# SPDX-License-Identifier: ISC
# Run by ctest after the tests: its summary names the tests that did not run
# but not why, so this prints, from the JUnit file of the run, the lines with
# "skipped: " that each of them wrote, or that it gave no reason. Lines of
# that kind from tests that ran tell what part of them was skipped.
# Usage: skip_reasons.sh JUNIT_FILE
junit=$1
[ -f "$junit" ] || exit 0
awk '
  function unescaped(text) {
    gsub(/&lt;/, "<", text); gsub(/&gt;/, ">", text); gsub(/&quot;/, "\"", text); gsub(/&apos;/, "\047", text)
    gsub(/&amp;/, "\\&", text)
    return text
  }
  function close_test() {
    if (name != "" && skipped && reasons == 0)
      lines[++count] = name ": did not run, and gave no reason"
    name = ""
  }
  /<testcase / {
    close_test()
    name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name); name = unescaped(name)
    skipped = 0; reasons = 0; output = 0
  }
  /<skipped/ { skipped = 1 }
  /<system-out>/ { output = 1; sub(/.*<system-out>/, "") }
  output && /skipped: / { line = $0; sub(/<\/system-out>.*/, "", line); lines[++count] = name ": " unescaped(line); reasons++ }
  /<\/system-out>/ { output = 0 }
  END {
    close_test()
    if (count > 0)
      print "Skipped, and why:"
    for (i = 1; i <= count; i++)
      print "  " lines[i]
  }' "$junit"
exit 0
