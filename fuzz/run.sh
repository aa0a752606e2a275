#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan, UBSan), writes the seeds and runs every target in the
# background for a while, each in libFuzzer's fork mode so that a finding is kept and the run goes
# on. Usage: fuzz/run.sh [seconds per target, default 1200] [work dir, default build-fuzz/work]
# `fuzz/run.sh seeds` only runs each target once over its seeds, in the foreground, and fails on
# the first finding (the check of scripts/test.sh).
# Each target's log is <work>/<target>.log; findings land in <work>/<target>/artifacts/.
# The public test pictures (../shared/corpora), when present, are read as extra seeds, never copied.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-1200}
build=${FUZZ_BUILD:-build-fuzz}  # the build tree (FUZZ_BUILD overrides)
work=${2:-$build/work}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DVARDOLIN_SANITIZE=ON -DVARDOLIN_BUILD_FUZZ=ON \
  -DVARDOLIN_BUILD_APP=OFF -DVARDOLIN_BUILD_TESTS=OFF >/dev/null
targets=(bmp ico wmf emf png jpg cut)
cmake --build "$build" ${VARDOLIN_JOBS:+-j "$VARDOLIN_JOBS"} --target vardolin-fuzz-seeds "${targets[@]/#/fuzz_}"

mkdir -p "$work"
"$build/fuzz/vardolin-fuzz-seeds" "$work/seeds"
if [ "$seconds" = seeds ]; then
  for t in "${targets[@]}"; do
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$build/fuzz/fuzz_$t" -runs=0 -rss_limit_mb=2048 "$work/seeds/$t" 2>"$work/seeds-$t.log" ||
      { cat "$work/seeds-$t.log"; echo "fuzz_$t failed on a seed" >&2; exit 1; }
  done
  exit 0
fi

corpora=${FUZZ_CORPORA:-../shared/corpora}  # FUZZ_CORPORA: a copy elsewhere
extra() {  # the public files of one format, as extra seed folders
  case $1 in
    cut) return 0 ;;
    bmp) [ -d "$corpora/bmpsuite" ] && find "$corpora/bmpsuite" -mindepth 1 -maxdepth 1 -type d ;;
    png|ico) [ -d "$corpora/pngsuite" ] && echo "$corpora/pngsuite" ;;
    jpg) [ -d "$corpora/jpeg" ] && echo "$corpora/jpeg" ;;
  esac
  return 0
}

# forks per target (FUZZ_FORKS_<target> overrides); the display depth of a second run at 8 bits
# (FUZZ_DEPTH8="bmp png jpg" by default) reaches the palette conversions
run() {  # target, name, depth, forks
  local t=$1 name=$2 depth=$3 forks=$4
  mkdir -p "$work/$name/corpus" "$work/$name/artifacts"
  # shellcheck disable=SC2046
  VARDOLIN_FUZZ_DEPTH=$depth ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/fuzz_$t" -fork="$forks" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$work/$name/artifacts/" \
    "$work/$name/corpus" "$work/seeds/$t" $(extra "$t") >"$work/$name.log" 2>&1 &
  echo "$name: pid $! log $work/$name.log"
}
for t in "${targets[@]}"; do
  var=FUZZ_FORKS_$t
  run "$t" "$t" 32 "${!var:-2}"
done
for t in ${FUZZ_DEPTH8-bmp png jpg}; do
  run "$t" "${t}8" 8 1
done
wait
