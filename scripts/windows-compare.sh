#!/usr/bin/env bash
# Cuts the same pictures with the Linux vardolin-slice and with vardolin-slice.exe under Wine and
# compares the pieces byte for byte: the public corpora (every BMP, JPEG and PNG in them) and a
# picture of each format made here, at each piece depth.
#   scripts/windows-compare.sh LINUX-SLICER WINE-RUNNER WINDOWS-SLICER
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$1 wine=$2 exe=$3
corpora=${VARDOLIN_CORPORA:-../shared/corpora}
work=$(mktemp -d /tmp/vardolin-compare-XXXXXX)
trap 'rm -rf "$work"' EXIT

# one folder of sources per run: the slicer names each source's folder by its file name
sets=()
if [ -d "$corpora" ]; then
  while IFS= read -r dir; do sets+=("$dir"); done < <(find "$corpora" -type f \( -iname '*.bmp' -o -iname '*.png' -o -iname '*.jpg' \) -printf '%h\n' | sort -u)
elif [ -n "${CI:-}" ]; then
  echo "windows-compare.sh: no corpora at $corpora" >&2; exit 1
fi
made=$work/made
mkdir -p "$made"
convert -size 61x47 plasma:fractal -seed 7 "$made/plasma.png" 2>/dev/null || convert -size 61x47 gradient:red-blue "$made/plasma.png"
convert "$made/plasma.png" "$made/plasma.bmp"
convert "$made/plasma.png" -quality 85 "$made/plasma.jpg"
convert "$made/plasma.png" -type Grayscale "$made/grey.png"
convert "$made/plasma.png" -colors 16 -type Palette "$made/palette.bmp"
sets+=("$made")

compared=0 differ=0 n=0
for dir in "${sets[@]}"; do
  mapfile -t sources < <(find "$dir" -maxdepth 1 -type f \( -iname '*.bmp' -o -iname '*.png' -o -iname '*.jpg' \) | sort)
  [ ${#sources[@]} -gt 0 ] || continue
  for depth in 32 8; do
    n=$((n + 1))
    args=(--depth "$depth" --top-size 7 --left-len 9)
    "$linux" "${args[@]}" "${sources[@]}" "$work/l$n" >/dev/null 2>&1 || true
    "$wine" "$exe" "${args[@]}" "${sources[@]}" "$work/w$n" >/dev/null 2>&1 || true
    compared=$((compared + $(find "$work/l$n" -type f 2>/dev/null | wc -l)))
    if ! diff -r "$work/l$n" "$work/w$n" >"$work/diff" 2>&1; then
      differ=1
      echo "windows-compare.sh: pieces differ for $dir at depth $depth:" >&2
      head -n 20 "$work/diff" >&2
    fi
  done
done
echo "windows-compare.sh: $compared pieces from ${#sets[@]} folders compared, $( [ $differ = 0 ] && echo 'all byte-identical' || echo 'SOME DIFFER')"
exit $differ
