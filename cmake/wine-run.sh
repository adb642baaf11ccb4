#!/bin/sh
# wine-run.sh PREFIX WINE [PROGRAM [ARGUMENT...]]: runs a Windows program
# under Wine with the prefix PREFIX, quietly and without a display, or on the
# X display FLY_WINE_DISPLAY names (the GL tests, the program).  The
# first run makes the prefix (a few seconds), once, even when many start
# together; without a program that is all it does.
set -eu
prefix=$1
wine=$2
shift 2
# No debug channels, no offer to install Mono or Gecko.
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ -n "${FLY_WINE_DISPLAY:-}" ]; then
    export DISPLAY="$FLY_WINE_DISPLAY"
fi
if [ ! -e "$prefix/.made" ]; then
    mkdir -p "$prefix"
    flock "$prefix/.lock" sh -c '[ -e "$1/.made" ] ||
        { "$2" wineboot --init >"$1/wineboot.log" 2>&1 && touch "$1/.made"; }' sh "$prefix" "$wine"
fi
[ $# -eq 0 ] || exec "$wine" "$@"
