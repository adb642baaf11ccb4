#!/bin/sh
# wine-run.sh PREFIX WINE [PROGRAM [ARGUMENT...]]: runs a Windows program
# under Wine with the prefix PREFIX, quietly and without a display, or on the
# X display FLY_WINE_DISPLAY names (the GL tests, the program).  The
# first run makes the prefix (a few seconds), once, even when many start
# together; without a program that is all it does.
#
# Wine says nothing but its errors ("err:" lines, on standard error), which
# tell why a program could not start; WINEDEBUG set by the caller holds
# instead (the end-to-end cases, which compare the program's own messages).
set -eu
prefix=$1
wine=$2
shift 2
# No offer to install Mono or Gecko.
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all,err+all}" WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ -n "${FLY_WINE_DISPLAY:-}" ]; then
    export DISPLAY="$FLY_WINE_DISPLAY"
fi
# The prefix is made only once wineboot's server has ended with everything
# it started: a program that joins it sooner gets that server's desktop,
# which has no display when the boot had none ("no driver could be
# loaded"), and its window fails.
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
if [ ! -e "$prefix/.made" ]; then
    mkdir -p "$prefix"
    flock "$prefix/.lock" sh -c '[ -e "$1/.made" ] ||
        { "$2" wineboot --init >"$1/wineboot.log" 2>&1 && "$3" -w && touch "$1/.made"; }' \
        sh "$prefix" "$wine" "$wineserver"
fi
[ $# -eq 0 ] || exec "$wine" "$@"
