#!/usr/bin/env bash
# Installs what is missing, builds Вардолин (the window and the command-line slicer) and starts
# the window with this script's arguments. VARDOLIN_JOBS: the build's jobs (default: Ninja's).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build ${VARDOLIN_JOBS:+-j "$VARDOLIN_JOBS"} --target vardolin vardolin-slice
echo "Built: $PWD/build/app/vardolin (the window), $PWD/build/cli/vardolin-slice (the slicer)."
echo "Install both into ~/.local: cmake --install build --prefix ~/.local"
exec ./build/app/vardolin "$@"
