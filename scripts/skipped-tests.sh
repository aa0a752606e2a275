#!/usr/bin/env bash
# Lists the tests of the last CTest run in a build folder that were skipped, whole or in part,
# each with its reason, from CTest's log (Testing/Temporary/LastTest.log):
#   GoogleTest   "file:line: Skipped" and the message below it, up to "[  SKIPPED ]"
#   QtTest       "SKIP   : Class::function(row) reason" (a program that passes with some skips)
#   scripts      "SKIPPED: reason" (the CMake script tests)
# Usage: scripts/skipped-tests.sh [build folder, default build]
set -euo pipefail
log=${1:-build}/Testing/Temporary/LastTest.log
[ -f "$log" ] || { echo "skipped-tests.sh: no CTest log in $log" >&2; exit 2; }
LC_ALL=C awk '
  function keep() { if (reason != "") list[n++] = "  " name ": " reason; reason = "" }
  /^[0-9]+\/[0-9]+ Testing: / { test = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", test); next }
  /^[^ ]+:[0-9]+: Skipped$/ { gtest = 1; name = test; reason = ""; next }
  gtest && /^\[  SKIPPED \]/ { gtest = 0; keep(); next }
  gtest { reason = reason (reason == "" ? "" : " ") $0; next }
  /^SKIP   : / {
    line = substr($0, 10)
    # the function and its data row, "function(row)", where a row name may hold spaces
    if (!match(line, /^[^ (]+\([^)]*\)/)) match(line, /^[^ ]+/)
    name = test " " substr(line, 1, RLENGTH); reason = substr(line, RLENGTH + 2); keep(); next
  }
  /^SKIPPED: / { name = test; reason = substr($0, 10); keep(); next }
  END {
    if (n == 0) { print "No test was skipped."; exit }
    print "Skipped (" n "), with their reasons:"
    for (i = 0; i < n; i++) print list[i]
  }
' "$log"
