#!/usr/bin/env bash
# Installs, from Debian's packages, what building, running and testing Вардолин needs.
# Used by both set-up commands of the README and by CI; the one list of packages lives here.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libjpeg62-turbo-dev zlib1g-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev libpng-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool imagemagick
  fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
