#!/usr/bin/env bash
# Cross-builds Вардолин for Windows on Debian and runs its tests under Wine.
#
#   scripts/windows.sh                 64-bit: libraries and Qt (built once into the cache), the
#                                      window, the slicer and every test under Wine, then the
#                                      portable folder dist/vardolin-windows-x86_64/ and its .zip
#   scripts/windows.sh --no-qt         the core, vardolin-slice.exe and their tests only (no Qt:
#                                      what CI runs)
#   scripts/windows.sh --arch i686     the same for 32-bit Windows (dist/vardolin-windows-i686/);
#                                      with --no-qt the core and vardolin-slice.exe only
#   scripts/windows.sh --no-test       build only
#   scripts/windows.sh --deps-only     only the libraries (and Qt) in the cache
#   scripts/windows.sh --help          this text
#
# What is built for the target from Debian's source packages (libjpeg-turbo, libpng, GoogleTest,
# Qt) goes into ${VARDOLIN_WINDOWS_CACHE:-/var/cache/vardolin-windows}, outside the work tree, and
# later runs reuse it. The Wine prefix lives there too.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# the usage: the options in this file's opening comment (up to its first blank comment line)
usage() {
  echo "Usage:" >&2
  sed -n '4,/^#$/{/^#$/d;s/^#//;p}' "$root/scripts/windows.sh" >&2
}
die_usage() { echo "windows.sh: $1" >&2; usage; exit 2; }

arch=x86_64 qt=1 run_tests=1 deps_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --arch) [ $# -ge 2 ] || die_usage "--arch needs a value: x86_64 or i686"; arch=$2; shift ;;
    --arch=*) arch=${1#--arch=} ;;
    --no-qt) qt=0 ;;
    --qt) qt=1 ;;
    --no-test) run_tests=0 ;;
    --deps-only) deps_only=1 ;;
    -h|--help) usage; exit 0 ;;
    *) die_usage "unknown option $1" ;;
  esac
  shift
done
case "$arch" in
  x86_64) wine_arch=win64 ;;
  i686) wine_arch=win32 ;;
  *) die_usage "--arch is x86_64 or i686, not '$arch'" ;;
esac
triple=$arch-w64-mingw32
cache=${VARDOLIN_WINDOWS_CACHE:-/var/cache/vardolin-windows}
prefix=$cache/$triple            # libjpeg-turbo, libpng, GoogleTest for the target
qtprefix=$cache/$triple-qt       # Qt for the target
jobs=${VARDOLIN_JOBS:-$(nproc)}
qt_jobs=${VARDOLIN_QT_JOBS:-$jobs}
toolchain=$root/cmake/$triple.cmake

say() { printf '== windows.sh: %s\n' "$*"; }
elapsed() { echo "$(( $(date +%s) - $1 )) s"; }

if [ "$arch" = i686 ]; then
  bash scripts/install-deps.sh --windows32
else
  bash scripts/install-deps.sh --windows
fi
mkdir -p "$cache/src" "$cache/build" "$prefix"

# --- Debian's source packages ------------------------------------------------------------------
# apt-get source needs a deb-src entry beside each deb one; ours goes into a file of its own.
ensure_deb_src() {
  local list=/etc/apt/sources.list.d/vardolin-deb-src.sources
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  say "adding deb-src entries ($list)"
  local sudo=(); [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] && [ "$f" != "$list" ] || continue
      sed -E 's/^Types:.*\<deb\>.*$/Types: deb-src/' "$f"
      echo
    done
  } | "${sudo[@]}" tee "$list.tmp" >/dev/null
  if [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed -E 's/^deb /deb-src /' |
      "${sudo[@]}" tee /etc/apt/sources.list.d/vardolin-deb-src.list >/dev/null
  fi
  "${sudo[@]}" mv "$list.tmp" "$list"
  "${sudo[@]}" apt-get update
}

# unpacks a Debian source package into $cache/src once; prints its folder
source_of() {
  local pkg=$1 dir
  dir=$(find "$cache/src" -maxdepth 1 -mindepth 1 -type d -name "$2-*" | head -n 1)
  if [ -z "$dir" ]; then
    # its messages go to standard error: standard output is the folder this prints
    ensure_deb_src >&2
    # the security archive may hold a newer version without its sources: then the release's
    (cd "$cache/src" && { apt-get source -q "$pkg" >&2 ||
      apt-get source -q "$pkg/$(. /etc/os-release && echo "$VERSION_CODENAME")" >&2; })
    dir=$(find "$cache/src" -maxdepth 1 -mindepth 1 -type d -name "$2-*" | head -n 1)
  fi
  [ -n "$dir" ] || { echo "windows.sh: no source for $pkg" >&2; exit 1; }
  echo "$dir"
}

# a library built once: its stamp holds the flags, so a change of flags builds it again
stamp_ok() { [ -f "$1" ] && [ "$(cat "$1")" = "$2" ]; }

build_cmake_lib() {   # name source-dir install-prefix extra-flags...
  local name=$1 src=$2 inst=$3; shift 3
  local stamp=$inst/.$name.stamp key="$triple $* v1"
  stamp_ok "$stamp" "$key" && return
  say "building $name for $triple"
  local t0; t0=$(date +%s)
  local b=$cache/build/$triple-$name
  rm -rf "$b"
  cmake -S "$src" -B "$b" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$inst" -DVARDOLIN_WINDOWS_PREFIX="$prefix" "$@" >"$b.log" 2>&1 ||
    { tail -n 40 "$b.log"; exit 1; }
  cmake --build "$b" -j "${BUILD_JOBS:-$jobs}" >>"$b.log" 2>&1 || { tail -n 40 "$b.log"; exit 1; }
  cmake --install "$b" >>"$b.log" 2>&1 || { tail -n 40 "$b.log"; exit 1; }
  rm -rf "$b"
  echo "$key" >"$stamp"
  say "$name built in $(elapsed "$t0")"
}

t_all=$(date +%s)

# libjpeg-turbo 2.1.5 through the libjpeg 6b API, as Debian's libjpeg62-turbo on Linux: static,
# so nothing more to carry beside the programs
src_jpeg=$(source_of libjpeg-turbo libjpeg-turbo)
build_cmake_lib libjpeg-turbo "$src_jpeg" "$prefix" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF -DWITH_JPEG7=OFF \
  -DREQUIRE_SIMD=ON
# libpng: the tests' independent PNG reader and the slicer's PNG pieces
src_png=$(source_of libpng1.6 libpng1.6)
build_cmake_lib libpng "$src_png" "$prefix" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_BUILD_ZLIB=OFF \
  -DZLIB_USE_STATIC_LIBS=ON
# GoogleTest from Debian's libgtest-dev sources
build_cmake_lib googletest /usr/src/googletest "$prefix" -Dgtest_disable_pthreads=OFF

if [ "$qt" = 1 ]; then
  # Qt 6.4.2's Core, Gui, Widgets (and Test for the window's tests), with Debian's Qt as the host
  # tools. Debian's source drops wintab.h: no tablet events. The Windows platform plugin does not
  # build without OpenGL.
  src_qt=$(source_of qt6-base qt6-base)
  BUILD_JOBS=$qt_jobs build_cmake_lib qtbase "$src_qt" "$qtprefix" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DFEATURE_tabletevent=OFF -DINPUT_opengl=desktop \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_system_zlib=OFF
fi

[ "$deps_only" = 1 ] && { say "libraries ready in $(elapsed "$t_all")"; exit 0; }

# --- Wine -------------------------------------------------------------------------------------
# Wine turns a Windows name into a Unix one through the locale's character set: under the C
# locale of a bare shell a Cyrillic name cannot be made at all, so Wine always runs in UTF-8, the
# encoding of the names on the Linux side
export LC_ALL=C.UTF-8
export WINEPREFIX=$cache/wine-$wine_arch WINEARCH=$wine_arch WINEDEBUG=-all
wine=/usr/lib/wine/wine64
[ "$arch" = i686 ] && wine=/usr/lib/wine/wine
wine_ok=1
if [ ! -x "$wine" ]; then
  wine_ok=0
  say "$wine is missing: the $arch programs are built, not run"
elif [ ! -f "$WINEPREFIX/system.reg" ]; then
  say "making the Wine prefix $WINEPREFIX"
  "$wine" wineboot --init >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w || true
fi
# No window manager runs on the tests' displays: Wine then places and frames its windows itself,
# as Windows does (it waits 2 s at each hiding of a window for a window manager's answer otherwise).
if [ "$wine_ok" = 1 ] && ! grep -q '^"Managed"="N"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w || true
fi
# Wine's own faces (Tahoma, the face behind "MS Shell Dlg 2", Qt's default font on Windows) are
# in /usr/share/wine/fonts, but Debian's Wine 8 looks for them in "<data folder>\../fonts" and
# finds nothing. Without Tahoma the dialog font falls to the first face the system has, DejaVu
# Math TeX Gyre, whose Windows ascent and descent (OS/2 winAscent 2408, winDescent 1858 to the
# 1000 em) make a line four em high: Qt's GDI font engine measures a string by them, a line edit
# centres that height in its frame, and its text goes above the frame, out of sight. Fonts in the
# prefix's Windows folder are read at every start, so Wine's own go there.
if [ "$wine_ok" = 1 ]; then
  fonts=$WINEPREFIX/drive_c/windows/Fonts
  mkdir -p "$fonts"
  for f in /usr/share/wine/fonts/*.ttf; do
    if [ -f "$f" ] && [ ! -e "$fonts/${f##*/}" ]; then cp "$f" "$fonts/"; fi
  done
fi

# --- Вардолин ---------------------------------------------------------------------------------
build=$root/build-windows-$arch
[ "$qt" = 1 ] || build=$build-core
mkdir -p "$build"
# CTest runs each test through this: Wine with our prefix, and the runtime DLLs (mingw's, Qt's)
# on its search path. Wine now and then drops a program as it starts ("wine client error:0:
# recvmsg: Connection reset by peer": one start in several hundred on a loaded machine, where each
# GoogleTest case is a program of its own); such a start, in which the program said nothing, is
# made again, twice at most. The program's output is held in files until it ends, to tell.
gccdir=$(ls -d /usr/lib/gcc/$triple/*-posix | head -n 1)
cat >"$build/wine-run.sh" <<EOF2
#!/bin/sh
export WINEPREFIX='$WINEPREFIX' WINEARCH=$wine_arch WINEDEBUG=-all LC_ALL=C.UTF-8
export WINEPATH='$gccdir;/usr/$triple/lib;/usr/$triple/bin;$prefix/bin;$qtprefix/bin'
held=\$(mktemp -d /tmp/wine-run-XXXXXX) || exit 125
trap 'rm -rf "\$held"' EXIT
for attempt in 1 2 3; do
  '$wine' "\$@" >"\$held/out" 2>"\$held/err"
  status=\$?
  # dropped as it started: nothing on standard output, and on standard error nothing at all or
  # Wine's own complaint (every test program writes a line before anything can fail)
  if [ \$status = 0 ] || [ \$attempt = 3 ] || [ -s "\$held/out" ] ||
     { [ -s "\$held/err" ] && [ "\$(head -c 18 "\$held/err")" != "wine client error:" ]; }; then
    break
  fi
  echo "wine-run.sh: Wine did not start \$1 (\$(head -n 1 "\$held/err")), starting it again" >&2
done
cat "\$held/out"
cat "\$held/err" >&2
exit \$status
EOF2
chmod +x "$build/wine-run.sh"

say "building Вардолин for $triple into $build"
t0=$(date +%s)
flags=(-DCMAKE_BUILD_TYPE=Release -DVARDOLIN_WINDOWS_PREFIX="$prefix" -DVARDOLIN_BUILD_BENCH=OFF
       -DCMAKE_CROSSCOMPILING_EMULATOR="$build/wine-run.sh")
if [ "$qt" = 1 ]; then
  flags+=(-DCMAKE_TOOLCHAIN_FILE="$qtprefix/lib/cmake/Qt6/qt.toolchain.cmake"
          -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" -DVARDOLIN_BUILD_APP=ON)
else
  flags+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DVARDOLIN_BUILD_APP=OFF)
fi
cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
say "Вардолин built in $(elapsed "$t0")"

if [ "$run_tests" = 1 ] && [ "$wine_ok" = 1 ]; then
  say "running the tests under Wine"
  t0=$(date +%s)
  # the window's tests draw on Wine's own desktop: it needs an X display
  xvfb=()
  [ "$qt" = 1 ] && xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24")
  # Each GoogleTest case runs as a program of its own. Wine's server and its services start with
  # the first program and hold its output open until they end: started ahead, they hold no
  # test's (the first ones took the whole run's time).
  "$build/wine-run.sh" cmd /c exit </dev/null >/dev/null 2>&1 || true
  # each case is a Wine start of its own, well over a thousand of them; one that fails is run once
  # more, so that a start Wine drops in a way the wrapper cannot tell fails nothing, while a case
  # that fails twice fails the run
  ctest --test-dir "$build" --output-on-failure -j "${VARDOLIN_TEST_JOBS:-$jobs}" -L unit --repeat until-pass:2
  if [ "$qt" = 1 ]; then
    # The window's tests on Wine's own Windows platform, on a display of their own, one at a time;
    # their QtTest reports are $build/tests/app/*-report.txt. Wine's server and its services start
    # with the first program and hold its output open until they end, 3 s after the last program:
    # started ahead, they hold no test's, for which CTest would wait. The server of the unit tests,
    # whose desktop has no display, ends first (joined, no window of these tests could be made).
    /usr/lib/wine/wineserver -w || true
    if ! "${xvfb[@]}" sh -c '"$1" cmd /c exit </dev/null >/dev/null 2>&1; shift; exec "$@"' sh \
         "$build/wine-run.sh" ctest --test-dir "$build" -L gui --timeout 900; then
      grep -h -A 4 '^FAIL!' "$build"/tests/app/*-report.txt >&2 || true
      say "the window's tests fail under Wine: their reports are $build/tests/app/*-report.txt"
      exit 1
    fi
  fi
  say "tests ran in $(elapsed "$t0")"
  # the pieces of the Linux build and of the Windows one, byte for byte
  if [ -x build/cli/vardolin-slice ]; then
    cmake --build build --target vardolin-slice >/dev/null
    bash scripts/windows-compare.sh build/cli/vardolin-slice "$build/wine-run.sh" "$build/cli/vardolin-slice.exe"
  else
    say "no Linux build in build/: the pieces were not compared with the Linux slicer's"
  fi
fi

# --- the portable folder ----------------------------------------------------------------------
if [ "$qt" = 1 ]; then
  bash scripts/windows-dist.sh "$build" "$arch" "$qtprefix"
fi
say "done in $(elapsed "$t_all")"
