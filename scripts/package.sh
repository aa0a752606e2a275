#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB) in build/ and checks it: its control data and files,
# that apt finds every dependency, an installation into a throwaway root with dpkg, and the
# installed programs and manual pages running from there. Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j "${VARDOLIN_JOBS:-$(nproc)}" --target vardolin vardolin-slice vardolin-slice-man vardolin-man
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/vardolin_*_*.deb | head -n 1)

dpkg-deb --info "$deb"
[ "$(dpkg-deb --field "$deb" Recommends)" = bash-completion ] ||
  { echo "the package does not recommend bash-completion" >&2; exit 1; }
# Debian's policy: the description's lines fit in 80 columns (counted in characters, not bytes)
while IFS= read -r line; do
  (( $(LC_ALL=C.UTF-8 bash -c 'echo ${#1}' _ "$line") < 80 )) ||
    { echo "package description line of 80 columns or more: $line" >&2; exit 1; }
done < <(dpkg-deb --field "$deb" Description)
contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/vardolin ./usr/bin/vardolin-slice ./usr/share/applications/vardolin.desktop \
            ./usr/share/icons/hicolor/32x32/apps/vardolin.xpm ./usr/share/man/man1/vardolin-slice.1.gz \
            ./usr/share/man/man1/vardolin.1.gz ./usr/share/bash-completion/completions/vardolin-slice; do
  grep -q " $path\$" <<<"$contents" || { echo "package lacks $path" >&2; exit 1; }
done

# every dependency can be had from this machine's package sources (apt only simulates)
case $deb in /*) local_deb=$deb ;; *) local_deb=./$deb ;; esac  # apt takes a path, not a name
apt-get install --simulate "$local_deb" >/dev/null

# a dpkg database of its own: the package is installed there as on a machine, its dependencies
# being this machine's libraries
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# (the dependencies are this machine's, outside that database: dpkg's complaints about them are kept
# out of sight unless the installation fails)
dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless -i "$deb" >"$root/install.log" 2>&1 ||
  { cat "$root/install.log" >&2; exit 1; }
dpkg --root="$root" -L vardolin >/dev/null
"$root/usr/bin/vardolin-slice" --version
"$root/usr/bin/vardolin-slice" --help >/dev/null
"$root/usr/bin/vardolin" --version
man -l "$root/usr/share/man/man1/vardolin-slice.1.gz" 2>/dev/null | grep -q "patch_margin_left"
man -l "$root/usr/share/man/man1/vardolin.1.gz" 2>/dev/null | grep -q "xvfb-run"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/vardolin.desktop"
fi
dpkg --root="$root" --force-not-root --force-script-chrootless -r vardolin >/dev/null
[ ! -e "$root/usr/bin/vardolin-slice" ] || { echo "removing the package left vardolin-slice" >&2; exit 1; }
echo "$deb"
