#!/bin/sh
# compare.sh LINUX_PROGRAM WINDOWS_EXE [ROUNDS] - the Linux build against the
# Windows build under Wine, on one private Xvfb, alternating so that both
# see the same machine load:
#   start-up: a benchmark of a one-tick flight, start to exit (terrain cache
#     present), five times each;
#   the demo flight: --bench demo.rec, ROUNDS times each (about a minute a run).
# Prints every figure and the Wine/Linux ratios of the medians.
set -eu
usage="usage: compare.sh LINUX_PROGRAM WINDOWS_EXE [ROUNDS]"
case "${1:-}" in --help) echo "$usage"; exit 0 ;; -*) echo "$usage" >&2; exit 2 ;; esac
[ $# -ge 2 ] && [ $# -le 3 ] || { echo "$usage" >&2; exit 2; }
linux=$(readlink -f "$1")
exe=$(readlink -f "$2")
rounds=${3:-2}
root=$(cd "$(dirname "$0")/../.." && pwd)
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
work=$(mktemp -d "${TMPDIR:-/tmp}/flythrough-compare.XXXXXX")
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
XVFB_PID=""
trap '[ -n "$XVFB_PID" ] && kill $XVFB_PID 2>/dev/null; WINEPREFIX="$work/wine" wineserver -k 2>/dev/null; rm -rf "$work"' EXIT
. "$root/scripts/xvfb.sh"
xvfb_start "$work"
"$wine" wineboot --init >/dev/null 2>&1

# One run directory each, the terrain cache made by a first start.
for side in linux wine; do
    "$root/tools/prepare_run_dir.sh" "$root/data" "$work/$side"
    # A start tick and one record at tick 1: one tick, then the figures.
    printf '\000\000\000\000\001\000\000\000\002\000\000\000\000\002\200\001' >"$work/$side/tick.rec"
done
run() { # run SIDE ARGS...: the program's figures on standard output
    side=$1
    shift
    if [ "$side" = linux ]; then
        (cd "$work/linux" && "$linux" "$@" 2>/dev/null)
    else
        (cd "$work/wine" && "$wine" "$exe" "$@" 2>/dev/null | tr -d '\r')
    fi
}
for side in linux wine; do run $side --bench tick.rec >/dev/null; done

now_ms() { date +%s%3N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
: >"$work/start.linux"
: >"$work/start.wine"
for i in 1 2 3 4 5; do
    for side in linux wine; do
        t0=$(now_ms)
        run $side --bench tick.rec >/dev/null
        echo $(($(now_ms) - t0)) >>"$work/start.$side"
    done
done
: >"$work/fps.linux"
: >"$work/fps.wine"
for i in $(seq "$rounds"); do
    for side in linux wine; do
        out=$(run $side --bench demo.rec)
        echo "$side: $out" | head -n 1
        echo "$out" | sed -n 's/^path checksum: /    path checksum: /p'
        echo "$out" | sed -n 's/^run 1 of 1: .* s, \([0-9.]*\) fps,.*/\1/p' >>"$work/fps.$side"
    done
done
sl=$(median <"$work/start.linux") sw=$(median <"$work/start.wine")
fl=$(median <"$work/fps.linux") fw=$(median <"$work/fps.wine")
echo "start-up to exit of a one-tick flight, ms: linux $(tr '\n' ' ' <"$work/start.linux")| wine $(tr '\n' ' ' <"$work/start.wine")"
echo "medians: start-up linux $sl ms, wine $sw ms (wine/linux $(awk -v a="$sw" -v b="$sl" 'BEGIN { printf "%.2f", a / b }'))"
echo "medians: demo flight linux $fl fps, wine $fw fps (wine/linux $(awk -v a="$fw" -v b="$fl" 'BEGIN { printf "%.3f", a / b }'))"
