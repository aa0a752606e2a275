#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the unit tests, the window's
# tests (headless, on Qt's offscreen platform), the unit tests again under ASan and UBSan, and each
# fuzz target once over its seeds. It ends with the tests that were skipped and why, also where a
# test failed. VARDOLIN_JOBS: the build's and the tests' jobs (default: one a core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${VARDOLIN_JOBS:-$(nproc)}

# the skipped tests of each CTest run that has started, last whatever the outcome
tested=()
skipped() {
  for b in "${tested[@]}"; do
    echo "== $b" && bash scripts/skipped-tests.sh "$b" || true
  done
}
trap skipped EXIT

cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$jobs"
tested+=(build)
QT_QPA_PLATFORM=offscreen ctest --test-dir build --output-on-failure -j "$jobs"

if [ "${VARDOLIN_SKIP_SANITIZE:-0}" != 1 ]; then
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DVARDOLIN_SANITIZE=ON -DVARDOLIN_BUILD_APP=OFF \
    -DVARDOLIN_BUILD_BENCH=OFF >/dev/null
  cmake --build build-sanitize -j "$jobs"
  tested+=(build-sanitize)
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -L unit
  # the fuzz targets still build and take their seeds cleanly (fuzz/run.sh fuzzes them for real)
  bash fuzz/run.sh seeds
fi
