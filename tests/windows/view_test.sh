#!/usr/bin/env bash
# rastrex-view under Wine on the virtual X server: opened on a track file of one colour (40 x
# 20 red pixels), it shows the picture fitted and centred in its client area, which is the
# background colour around it. A screenshot of the screen (kept as SHOT) must show the red
# exactly where the fit rule puts it in that area.
# Usage: view_test.sh VIEWER SOURCE_DIR SHOT
set -u
viewer=$1
source=$2
shot=$3
[ -n "${DISPLAY:-}" ] || { echo "view test: no X display (run it under xvfb-run)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/rastrex-view.XXXXXX")
pid=
finish() { [ -n "$pid" ] && kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap finish EXIT
{
  echo 40
  echo 20
  for _ in $(seq 20); do printf '%040d\n' 0 | tr 0 r; done
} >"$work/red.trk"

cd "$work" || exit 1
"$source/cmake/wine-run.sh" "$viewer" red.trk >viewer.out 2>&1 &
pid=$!

background='rgb(17,119,51)'
red='rgb(255,0,0)'
# The box of the pixels of one colour (or two) on the screenshot: W H X Y, or nothing when
# there are none.
box() {
  convert shot.png "$@" -format '%@' info: 2>/dev/null |
    sed -n 's/^\([1-9][0-9]*\)x\([1-9][0-9]*\)+\([0-9]*\)+\([0-9]*\)$/\1 \2 \3 \4/p'
}
# The window is taken as drawn once two screenshots in a row show the same boxes: on a busy
# machine a screenshot can catch the client area half painted.
found=
seen=
for _ in $(seq 180); do
  sleep 0.5
  kill -0 "$pid" 2>/dev/null || { echo "view test: the viewer ended:"; cat viewer.out; exit 1; }
  import -window root shot.png 2>/dev/null || continue
  picture=$(box -fill black +opaque "$red")
  client=$(box -fill "$background" -opaque "$red" -fill black +opaque "$background")
  if [ -n "$picture" ] && [ -n "$client" ]; then
    [ "$seen" = "$picture/$client" ] && { found=yes; break; }
    seen="$picture/$client"
  fi
done
cp shot.png "$shot" 2>/dev/null
[ -n "$found" ] || { echo "view test: no picture on the screen"; exit 1; }
read -r cw ch cx cy <<<"$client"
read -r pw ph px py <<<"$picture"

# The fit rule: the side that limits is filled, the other one keeps the aspect (rounded) and is
# centred (its offset halved toward zero).
read -r ew eh ex ey <<<"$(awk -v w="$cw" -v h="$ch" 'BEGIN {
  sx = 40 / w; sy = 20 / h
  if (sx >= sy) { dh = int(h * sy / sx + 0.5); print w, dh, 0, int((h - dh) / 2) }
  else { dw = int(w * sx / sy + 0.5); print dw, h, int((w - dw) / 2), 0 } }')"
ex=$((cx + ex))
ey=$((cy + ey))
echo "client ${cw}x${ch}+${cx}+${cy}, picture ${pw}x${ph}+${px}+${py}, want ${ew}x${eh}+${ex}+${ey}"
status=0
[ "$cw" -eq 480 ] && [ "$ch" -eq 360 ] || { echo "view test: the client area is not 480 x 360"; status=1; }
[ "$pw $ph $px $py" = "$ew $eh $ex $ey" ] || { echo "view test: the picture is not where the fit puts it"; status=1; }
exit $status
