#!/usr/bin/env bash
# Makes the portable folder dist/vardolin-windows-ARCH/ and its .zip from a Windows build: both
# programs, every DLL they load that Windows itself does not bring (mingw's runtime, Qt's), the
# platform plugin, and a short README.
#   scripts/windows-dist.sh BUILD-DIR ARCH QT-PREFIX
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1 arch=$2 qtprefix=$3
triple=$arch-w64-mingw32
name=vardolin-windows-$arch
out=dist/$name
rm -rf "$out" "dist/$name.zip"
mkdir -p "$out/platforms"
cp "$build/app/vardolin.exe" "$build/cli/vardolin-slice.exe" "$out/"
cp "$qtprefix/plugins/platforms/qwindows.dll" "$out/platforms/"

# where the DLLs come from; anything else a program imports is the system's own
gccdir=$(ls -d /usr/lib/gcc/$triple/*-posix | head -n 1)
search=("$qtprefix/bin" "$gccdir" "/usr/$triple/lib" "/usr/$triple/bin")
find_dll() {
  local d
  for d in "${search[@]}"; do
    [ -f "$d/$1" ] && { echo "$d/$1"; return 0; }
  done
  return 0
}
# the imports of each file, followed until nothing new turns up
todo=("$out/vardolin.exe" "$out/vardolin-slice.exe" "$out/platforms/qwindows.dll")
while [ ${#todo[@]} -gt 0 ]; do
  file=${todo[0]}; todo=("${todo[@]:1}")
  for dll in $("$triple-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p'); do
    [ -f "$out/$dll" ] && continue
    src=$(find_dll "$dll")
    [ -n "$src" ] || continue
    cp "$src" "$out/"
    todo+=("$out/$dll")
  done
done
"$triple-strip" "$out"/*.exe "$out"/*.dll "$out"/platforms/*.dll

cat >"$out/README.txt" <<'TXT'
Вардолин 1.1 for Windows

vardolin.exe        the window: open a picture (BMP, JPEG, PNG; icons and metafiles are shown
                    only), type the four border sizes and edge lengths, press "Нарезать" to see
                    the eight pieces and "Сохранить" to write them as BMP files into a directory.
vardolin-slice.exe  the same from the command line, for many pictures at once:
                    vardolin-slice.exe --help

Nothing to install: keep the files of this folder together (the DLLs and platforms\qwindows.dll
are what the programs load) and start vardolin.exe. The program keeps no settings.
TXT
sed -i 's/$/\r/' "$out/README.txt"
(cd dist && zip -qr "$name.zip" "$name")
echo "windows-dist.sh: $out and dist/$name.zip ($(du -sh "dist/$name.zip" | cut -f1))"
