#!/usr/bin/env bash
# Installs, from Debian's packages, what building, running and testing Вардолин needs.
# Used by both set-up commands of the README, by scripts/windows.sh and by CI; the one list of
# packages lives here.
#   install-deps.sh              the Linux build, its tests and the window
#   install-deps.sh --windows    also the Windows cross-build: mingw-w64, zlib for it, Wine, and
#                                what building libjpeg-turbo and Qt from Debian's sources takes
#   install-deps.sh --windows32  also the 32-bit Windows compilers (and Wine's 32-bit part
#                                where Debian's i386 architecture can be added)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libjpeg62-turbo-dev zlib1g-dev libisal-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev libpng-dev libdeflate-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool imagemagick
  fonts-dejavu-core
  bash-completion desktop-file-utils man-db
  aapt parallel jq
)
windows_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  libz-mingw-w64-dev
  wine64 fonts-wine
  nasm dpkg-dev zip
)
windows32_packages=(
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
)

want_windows=0 want_windows32=0
for a in "$@"; do
  case "$a" in
    --windows) want_windows=1 ;;
    --windows32) want_windows=1 want_windows32=1 ;;
    *) echo "install-deps.sh: unknown option $a" >&2; exit 2 ;;
  esac
done
[ $want_windows = 1 ] && packages+=("${windows_packages[@]}")
[ $want_windows32 = 1 ] && packages+=("${windows32_packages[@]}")

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  "${sudo[@]}" apt-get update
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# Wine's 32-bit part needs Debian's i386 architecture; a machine that cannot add it still builds
# the 32-bit programs, and the tests say they were built only.
if [ $want_windows32 = 1 ] && ! installed wine32:i386; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  if ! { "${sudo[@]}" apt-get update && "${sudo[@]}" apt-get install -y --no-install-recommends wine32:i386; }; then
    echo "install-deps.sh: wine32 could not be installed; 32-bit programs are built, not run" >&2
  fi
fi
exit 0
