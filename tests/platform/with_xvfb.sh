#!/bin/sh
# with_xvfb.sh SCREEN COMMAND... - runs COMMAND on a private Xvfb with the
# given screen (for example 1024x768x16).  The server picks a free display
# number itself, so parallel tests do not race for one.
set -u
screen=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/platform-xvfb.XXXXXX")
XVFB_PID=""
trap '[ -n "$XVFB_PID" ] && kill $XVFB_PID 2>/dev/null; rm -rf "$dir"' EXIT
. "$(dirname "$0")/../../scripts/xvfb.sh"
xvfb_start "$dir" "$screen" || exit 1
SDL_VIDEODRIVER=x11 "$@"
