#!/bin/sh
# with_xvfb.sh SCREEN COMMAND... - runs COMMAND on a private Xvfb with the
# given screen (for example 1024x768x16).  The server picks a free display
# number itself, so parallel tests do not race for one.
set -u
screen=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/platform-xvfb.XXXXXX")
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$dir"' EXIT
# Waits for the number's whole line, then for the server to answer: a
# client started before that gets no more than "Can't open display".
i=0
until grep -q '^[0-9][0-9]*$' "$dir/display" &&
      DISPLAY=":$(cat "$dir/display")" xdpyinfo >/dev/null 2>&1; do
    i=$((i + 1))
    if [ $i -gt 100 ] || ! kill -0 $server 2>/dev/null; then
        echo "Xvfb did not start" >&2
        cat "$dir/log" >&2
        exit 1
    fi
    sleep 0.1
done
DISPLAY=":$(cat "$dir/display")" SDL_VIDEODRIVER=x11 "$@"
