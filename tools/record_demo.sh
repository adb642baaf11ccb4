#!/bin/sh
# record_demo.sh FLYTHROUGH [OUT] [FLIGHT_CHECK]
# Records the demo flight with the program itself under a private Xvfb:
# R, then a scripted flight (keys 0, 9, 8 and cursor moves), then S.  The
# recording lands in OUT (default data/demo.rec); FLIGHT_CHECK, when given,
# checks that it stays low over the terrain: OUT is replaced only when the
# check passes (the new flight is recorded beside it first).
#
# The flight: climb over the north-western ridge along the diagonal, dive
# into the central valley and cross it slowly with two turns, head south low
# and fast, climb over the southern hills, turn east and come down, then turn
# north over the eastern valley.  About a minute.
set -eu
usage="usage: record_demo.sh FLYTHROUGH [OUT] [FLIGHT_CHECK]"
. "$(dirname "$0")/usage.sh"
check_usage 1 3 "$@"
program=$(realpath "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${2:-$root/data/demo.rec}")
check=${3:+$(realpath "$3")}
work=$(mktemp -d "${TMPDIR:-/tmp}/record-demo.XXXXXX")
XVFB_PID=""
pid=""
new="$out.$$.new"
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    rm -rf "$work"
    rm -f "$new"
}
trap cleanup EXIT

. "$root/scripts/xvfb.sh"
xvfb_start "$work"

"$root/tools/prepare_run_dir.sh" "$root/data" "$work/run" "$root/run/data/mpd_2k.pt"
cd "$work/run"
"$program" 2>/dev/null &
pid=$!
# Wait for the first frame (the terrain may be generated first).
until xwd -root -silent 2>/dev/null | convert xwd:- -colorspace Gray -threshold 30% \
    -format "%[fx:mean>0.001]" info: 2>/dev/null | grep -q 1; do
    kill -0 "$pid" || { echo "record_demo: flythrough ended early" >&2; exit 1; }
    sleep 0.25
done
xdotool mousemove 512 384
sleep 0.5
xdotool key r
# Sleeps run to absolute times from the start, so that the time xdotool
# takes does not add up over the flight.
target=$(date +%s.%N)
while read -r verb a b; do
    case "$verb" in
    move) xdotool mousemove "$a" "$b" ;;
    sleep)
        target=$(echo "$target $a" | awk '{ printf "%.3f", $1 + $2 }')
        sleep "$(date +%s.%N | awk -v t="$target" '{ d = t - $1; printf "%.3f", (d > 0 ? d : 0) }')"
        ;;
    keydown) xdotool keydown "$a" ;;
    keyup) xdotool keyup "$a" ;;
    esac
done <<'FLIGHT'
sleep 0.5
keydown 0
sleep 0.45
keyup 0
move 512 369
sleep 0.90
move 512 384
move 472 384
sleep 1.17
move 512 384
sleep 2.6
move 512 399
sleep 0.90
move 512 384
keydown 0
sleep 0.15
keyup 0
sleep 4.0
move 512 399
sleep 1.05
move 512 384
sleep 3.0
move 512 369
sleep 1.05
move 512 384
keydown 9
sleep 0.30
keyup 9
sleep 3.0
move 552 384
sleep 0.75
move 512 384
sleep 3.0
move 472 384
sleep 1.80
move 512 384
keydown 0
sleep 0.30
keyup 0
move 512 399
sleep 0.45
move 512 384
sleep 1.5
move 512 369
sleep 0.45
move 512 384
sleep 3.5
move 512 369
sleep 1.20
move 512 384
sleep 3.0
move 512 399
sleep 1.20
move 512 384
sleep 4.0
keydown 9
sleep 0.24
keyup 9
move 572 384
sleep 1.41
move 512 384
move 512 399
sleep 0.90
move 512 384
sleep 2.5
move 512 369
sleep 0.90
move 512 384
sleep 1.5
move 552 384
sleep 2.25
move 512 384
move 512 399
sleep 0.90
move 512 384
sleep 2.5
move 512 369
sleep 0.90
move 512 384
sleep 3.5
keydown 8
keyup 8
sleep 1
FLIGHT
xdotool key s       # stops the recording (and starts its playback)
sleep 0.3
xdotool key Escape  # ends the playback and the program
wait "$pid" || true
pid=""
cp rec "$new"
if [ -n "$check" ] && ! "$check" "$new"; then
    echo "record_demo: the flight fails its check; $out is left as it was" >&2
    exit 1
fi
mv "$new" "$out"
echo "record_demo: $(stat -c %s "$out") bytes in $out"
exit 0
