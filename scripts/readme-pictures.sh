#!/usr/bin/env bash
# Makes the README's pictures again, into docs/:
#   (a picture frame drawn by ImageMagick is the source of both)
#   diagram.png  the frame with the eight pieces, the four sizes and the four lengths marked
#   window.png   the real window under Xvfb after a cut of a smaller frame: opened through the open
#                dialog and cut by xdotool, taken by ImageMagick's import
#   layout.png   the layout window "Разметка" on that frame, opened by a double click on the
#                picture, after "Подобрать"
# Needs the window built (build/app/vardolin, or $VARDOLIN), xvfb, xdotool and imagemagick.
set -euo pipefail
cd "$(dirname "$0")/.."
out=docs
mkdir -p "$out"
font=DejaVu-Sans
work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# frame W H BAND FILE: a wooden frame BAND pixels thick around a sky, with a rosette at each
# corner and an inner gilt line, so that corner and edge pieces look different (the 300 x 220 one,
# without metadata, is kept as tests/slicing/readme-frame.png for the suggested border's test)
frame() {
  local w=$1 h=$2 b=$3 file=$4
  local r=$((b * 3 / 10)) c=$((b / 2)) i=$((b / 4))
  convert -size "${w}x${h}" xc:'#6b3f22' \
    \( -size "$((w - 2 * b))x$((h - 2 * b))" gradient:'#9fd0ff'-'#fff3d0' \) -geometry "+$b+$b" -composite \
    -fill none -stroke '#a0673c' -strokewidth 2 \
    -draw "rectangle $i,$i $((w - 1 - i)),$((h - 1 - i))" \
    -stroke '#e0b84a' -strokewidth 3 -draw "rectangle $((b - 3)),$((b - 3)) $((w - b + 2)),$((h - b + 2))" \
    -stroke '#3d2312' -strokewidth 1 -fill '#e0b84a' \
    -draw "circle $c,$c $c,$((c - r))" -draw "circle $((w - 1 - c)),$c $((w - 1 - c)),$((c - r))" \
    -draw "circle $c,$((h - 1 - c)) $c,$((h - 1 - c - r))" \
    -draw "circle $((w - 1 - c)),$((h - 1 - c)) $((w - 1 - c)),$((h - 1 - c - r))" \
    -stroke none -fill '#ffffff80' -draw "ellipse $((w * 2 / 3)),$((h / 3)) $((w / 8)),$((h / 14)) 0,360" \
    -draw "ellipse $((w * 2 / 3 + w / 12)),$((h / 3 + h / 40)) $((w / 10)),$((h / 18)) 0,360" \
    "PNG24:$file"
}

# ---- the diagram -------------------------------------------------------------------------------
W=480 H=330
TS=56 BS=64 LS=84 RS=84        # TopSize, BottomSize, LeftSize, RightSize
TL=150 BL=190 LL=100 RL=120    # TopLen, BottomLen, LeftLen, RightLen
frame $W $H 60 "$work/frame-large.png"
ox=150 oy=80                   # where the picture stands on the canvas

draw=()
# rect NAME L T R B COLOUR: a piece's rectangle, tinted, outlined and named in its middle
rect() {
  local name=$1 l=$(($2 + ox)) t=$(($3 + oy)) r=$(($4 + ox - 1)) b=$(($5 + oy - 1)) colour=$6
  draw+=(-fill "${colour}70" -stroke "$colour" -strokewidth 2 -draw "rectangle $l,$t $r,$b")
  draw+=(-stroke none -fill white -undercolor '#00000090' -pointsize 12
         -draw "text $(((l + r) / 2 - ${#name} * 7 / 2)),$(((t + b) / 2 + 4)) '$name'" -undercolor none)
}
rect topleft      0              0              $LS              $TS        '#d62728'
rect top          $LS            0              $((LS + TL))     $TS        '#1f77b4'
rect topright     $((W - RS))    0              $W               $TS        '#d62728'
rect left         0              $TS            $LS              $((TS + LL)) '#2ca02c'
rect right        $((W - RS))    $TS            $W               $((TS + RL)) '#2ca02c'
rect bottomleft   0              $((H - BS))    $LS              $H         '#d62728'
rect bottom       $LS            $((H - BS))    $((LS + BL))     $H         '#1f77b4'
rect bottomright  $((W - RS))    $((H - BS))    $W               $H         '#d62728'

# hmark NAME X0 X1 Y / vmark NAME Y0 Y1 X: a measure with end ticks and its name, in picture
# coordinates; the name goes beside it (above a horizontal one, to the side a vertical one is on)
hmark() {
  local name=$1 x0=$(($2 + ox)) x1=$(($3 + ox - 1)) y=$(($4 + oy))
  draw+=(-stroke '#222' -strokewidth 1.5 -fill none -draw "line $x0,$y $x1,$y"
         -draw "line $x0,$((y - 5)) $x0,$((y + 5))" -draw "line $x1,$((y - 5)) $x1,$((y + 5))")
  draw+=(-stroke none -fill '#222' -pointsize 13 -draw "text $(((x0 + x1) / 2 - ${#name} * 4)),$((y - 7)) '$name'")
}
vmark() {
  local name=$1 y0=$(($2 + oy)) y1=$(($3 + oy - 1)) x=$(($4 + ox)) side=$5
  draw+=(-stroke '#222' -strokewidth 1.5 -fill none -draw "line $x,$y0 $x,$y1"
         -draw "line $((x - 5)),$y0 $((x + 5)),$y0" -draw "line $((x - 5)),$y1 $((x + 5)),$y1")
  local tx=$((x + 9))
  [ "$side" = left ] && tx=$((x - 9 - ${#name} * 8))
  draw+=(-stroke none -fill '#222' -pointsize 13 -draw "text $tx,$(((y0 + y1) / 2 + 5)) '$name'")
}
hmark LeftSize   0             $LS              -14
hmark RightSize  $((W - RS))   $W               -14
hmark TopLen     $LS           $((LS + TL))     -44
hmark BottomLen  $LS           $((LS + BL))     $((H + 22))
vmark TopSize    0             $TS              -16 left
vmark BottomSize $((H - BS))   $H               -16 left
vmark LeftLen    $TS           $((TS + LL))     -64 left
vmark RightLen   $TS           $((TS + RL))     $((W + 16)) right

convert -size "$((W + 2 * ox))x$((H + oy + 60))" xc:white "$work/frame-large.png" -geometry "+$ox+$oy" -composite \
  -font "$font" "${draw[@]}" \
  -stroke none -fill '#555' -pointsize 12 \
  -draw "text 12,$((H + oy + 48)) 'The corners sit at the corners of the picture; the edge pieces start after the corner bands and run their length.'" \
  "PNG24:$out/diagram.png"

# ---- the window after a cut --------------------------------------------------------------------
app=${VARDOLIN:-build/app/vardolin}
[ -x "$app" ] || { echo "build the window first: $app" >&2; exit 1; }
frame 300 220 32 "$work/frame.png"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x700x24 -nolisten tcp &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
# the window alone on a plain screen: no window manager, no desktop settings of this machine
mkdir -m 700 "$work/runtime"
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb
"$app" &
app_pid=$!
wid=$(xdotool search --sync --onlyvisible --name '^Вардолин - Korventa')
wid=${wid%%$'\n'*}
settle() { sleep 0.4; }
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; settle; }
settle

# "Открыть", the file's name typed into the open dialog, Enter
click 173 12
dialog=$(xdotool search --sync --onlyvisible --name '^Open$')
dialog=${dialog%%$'\n'*}
xdotool windowfocus --sync "$dialog"
xdotool key --window "$dialog" ctrl+a
xdotool type --window "$dialog" --delay 5 "$work/frame.png"
xdotool key --window "$dialog" Return
settle

# the eight values (the window links TopLen with BottomLen and LeftLen with RightLen), "Нарезать"
field() {
  click "$1" "$2"
  xdotool key --window "$wid" ctrl+a
  xdotool type --window "$wid" --delay 5 "$3"
}
xdotool windowfocus --sync "$wid" || true
field 465 35 32    # TopSize
field 465 59 32    # BottomSize
field 465 83 32    # LeftSize
field 465 107 32   # RightSize
field 617 35 110   # TopLen (BottomLen follows)
field 617 83 60    # LeftLen (RightLen follows)
click 397 140
sleep 1
import -window "$wid" "PNG24:$out/window.png"

# ---- the layout window -------------------------------------------------------------------------
xdotool mousemove --window "$wid" 60 60 click --repeat 2 --delay 80 1
layout=$(xdotool search --sync --onlyvisible --name '^Разметка$')
layout=${layout%%$'\n'*}
settle
xdotool mousemove --window "$layout" 50 20 click 1   # "Подобрать"
xdotool mousemove --window "$layout" 500 670          # the pointer off the picture
sleep 1
import -window "$layout" "PNG24:$out/layout.png"
# no time stamps or other metadata: the same pictures give the same files
for f in diagram window layout; do
  convert "$out/$f.png" -strip -define png:exclude-chunks=date,time "PNG24:$out/$f.png"
done
echo "made $out/diagram.png $out/window.png $out/layout.png"
