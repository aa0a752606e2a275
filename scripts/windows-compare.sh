#!/usr/bin/env bash
# Cuts the same pictures with the Linux vardolin-slice and with vardolin-slice.exe under Wine and
# compares the pieces byte for byte: the public corpora (every BMP, JPEG and PNG in them) and a
# picture of each format made here, at each piece depth.
#   scripts/windows-compare.sh LINUX-SLICER WINE-RUNNER WINDOWS-SLICER
# Each run's standard output, standard error and exit status are kept, and printed for every run
# that differs: in its pieces, in its status, or because Wine did not start the program at all
# (Wine's own complaint in place of the slicer's status), which is told apart from a difference in
# the pieces and tried again, twice at most, once Wine's server has ended.
# WINESERVER: Wine's server of WINE-RUNNER's prefix (default /usr/lib/wine/wineserver).
# VARDOLIN_COMPARE_TIMEOUT: seconds a run may take (default 600).
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$1 wine=$2 exe=$3
corpora=${VARDOLIN_CORPORA:-../shared/corpora}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
limit=${VARDOLIN_COMPARE_TIMEOUT:-600}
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
# each of its own name: the slicer cuts one source of a name and refuses the others
convert -size 61x47 plasma:fractal -seed 7 "$made/plasma-png.png" 2>/dev/null ||
  convert -size 61x47 gradient:red-blue "$made/plasma-png.png"
convert "$made/plasma-png.png" "$made/plasma-bmp.bmp"
convert "$made/plasma-png.png" -quality 85 "$made/plasma-jpg.jpg"
convert "$made/plasma-png.png" -type Grayscale "$made/grey.png"
convert "$made/plasma-png.png" -colors 16 -type Palette "$made/palette.bmp"
sets+=("$made")

# run NAME COMMAND...: the command's output in NAME.out and NAME.err, its status in NAME.status
# (124: it ran past the time limit, and was ended)
run() {
  local name=$1 status=0
  shift
  timeout --kill-after=10 "$limit" "$@" >"$name.out" 2>"$name.err" || status=$?
  echo "$status" >"$name.status"
}

# whether Wine failed to start the slicer in the run NAME: Wine said so in its own words (with
# WINEDEBUG=-all it speaks only when it cannot go on) and the slicer made nothing (it makes its
# output folder first) and said nothing of its own. Any other end (a crash, 124: the time limit)
# is the program's own, a difference like any other.
unstarted() {
  [ "$(cat "$1.status")" != 0 ] && [ ! -e "$1" ] && ! grep -q '^vardolin-slice' "$1.err" &&
    grep -qE '^(wine|wineserver|wine client error)[: ]|could not (load|connect)|failed to start' "$1.err"
}

show() {  # what a run said, indented
  echo "  $1: status $(cat "$2.status")" >&2
  sed -n '1,15s/^/    out: /p' "$2.out" >&2
  sed -n '1,15s/^/    err: /p' "$2.err" >&2
}

compared=0 differ=0 never=0 retried=0 n=0
for dir in "${sets[@]}"; do
  mapfile -t sources < <(find "$dir" -maxdepth 1 -type f \( -iname '*.bmp' -o -iname '*.png' -o -iname '*.jpg' \) | sort)
  [ ${#sources[@]} -gt 0 ] || continue
  for depth in 32 8; do
    n=$((n + 1))
    args=(--depth "$depth" --top-size 7 --left-len 9)
    run "$work/l$n" "$linux" "${args[@]}" "${sources[@]}" "$work/l$n"
    run "$work/w$n" "$wine" "$exe" "${args[@]}" "${sources[@]}" "$work/w$n"
    for attempt in 1 2; do
      unstarted "$work/w$n" || break
      # a server that was ending as the program started can refuse it: the next run starts one
      echo "windows-compare.sh: Wine did not start vardolin-slice.exe for $dir at depth $depth (try $attempt):" >&2
      show wine "$work/w$n"
      retried=$((retried + 1))
      "$wineserver" -w 2>/dev/null || true
      rm -rf "$work/w$n"
      run "$work/w$n" "$wine" "$exe" "${args[@]}" "${sources[@]}" "$work/w$n"
    done
    if unstarted "$work/w$n"; then
      never=$((never + 1))
      echo "windows-compare.sh: Wine never started vardolin-slice.exe for $dir at depth $depth" >&2
      show wine "$work/w$n"
      continue
    fi
    compared=$((compared + $(find "$work/l$n" -type f 2>/dev/null | wc -l)))
    same=1
    if ! diff -r "$work/l$n" "$work/w$n" >"$work/diff" 2>&1; then
      same=0
      echo "windows-compare.sh: pieces differ for $dir at depth $depth:" >&2
      head -n 20 "$work/diff" >&2
    fi
    if [ "$(cat "$work/l$n.status")" != "$(cat "$work/w$n.status")" ]; then
      same=0
      echo "windows-compare.sh: the exit statuses differ for $dir at depth $depth:" >&2
    fi
    if [ $same = 0 ]; then
      differ=1
      show linux "$work/l$n"
      show wine "$work/w$n"
    fi
  done
done
summary="$compared pieces from ${#sets[@]} folders compared"
[ $differ = 0 ] && summary+=", all byte-identical" || summary+=", SOME DIFFER"
[ $retried = 0 ] || summary+="; Wine failed to start $retried time(s)"
[ $never = 0 ] || summary+=", and never started $never run(s): those were not compared"
echo "windows-compare.sh: $summary"
[ $differ = 0 ] && [ $never = 0 ]
