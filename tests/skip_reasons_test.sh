#!/bin/sh
# SPDX-License-Identifier: ISC
# skip_reasons.sh on a JUnit file as ctest writes it: a test skipped with a
# reason, one skipped without, one that ran and skipped a part, one that ran
# whole; the reason's XML escapes undone.
# Usage: skip_reasons_test.sh SCRIPT
set -eu
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/junit.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<testsuite name="Linux-c++" tests="4" failures="0" disabled="0" skipped="2" hostname="" time="0" timestamp="2027-01-04T17:00:00">
	<testcase name="Suite.Case" classname="Suite.Case" time="0.01" status="notrun">
		<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>
		<system-out>[ RUN      ] Suite.Case
./case_test.cpp:9: Skipped
skipped: running as root, who &quot;may&quot; read &lt;any&gt; file &amp; directory
[  SKIPPED ] Suite.Case (0 ms)
</system-out>
	</testcase>
	<testcase name="silent" classname="silent" time="0.01" status="notrun">
		<skipped message="SKIP_RETURN_CODE=77"/>
		<system-out>nothing to say
</system-out>
	</testcase>
	<testcase name="recipes" classname="recipes" time="0.5" status="run">
		<system-out>one: ok
two: skipped: jq is not installed</system-out>
	</testcase>
	<testcase name="whole" classname="whole" time="0.5" status="run">
		<system-out>all ran
</system-out>
	</testcase>
</testsuite>
XML
sh "$script" "$work/junit.xml" > "$work/out"
cat > "$work/want" <<'WANT'
Skipped, and why:
  Suite.Case: skipped: running as root, who "may" read <any> file & directory
  silent: did not run, and gave no reason
  recipes: two: skipped: jq is not installed
WANT
diff "$work/want" "$work/out" >&2 || { echo "FAIL: skip_reasons.sh printed the lines above" >&2; exit 1; }
[ -z "$(sh "$script" "$work/missing.xml")" ] || { echo "FAIL: a run without a JUnit file printed something" >&2; exit 1; }
echo "skip reasons: ok"
