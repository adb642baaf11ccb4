#!/bin/sh
# views.sh FLYTHROUGH RUN_DIR [ROUNDS]
# The demo flight's frame rate in each view, the views taking turns round by
# round so that each sees the same machine load: wireframe (the default),
# shaded with the window's depth buffer (--view shaded), shaded through the
# framebuffer object (a run without --view whose recording presses W at its
# first tick), both, levels.  RUN_DIR is a run directory (tools/
# prepare_run_dir.sh) holding demo.rec and the terrain cache; under X.
set -eu
usage="usage: views.sh FLYTHROUGH RUN_DIR [ROUNDS]"
. "$(dirname "$0")/../tools/usage.sh"
check_usage 2 3 "$@"
program=$(realpath "$1")
cd "$2"
rounds=${3:-3}
# demo.rec with W (0x57) down and up at its first event's tick.
python3 - demo.rec demo-w.rec <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
first = struct.unpack("<I", data[4:8])[0]
w = b"".join(struct.pack("<IB3xI", first, kind, 0x57) for kind in (0, 1))
open(sys.argv[2], "wb").write(data[:4] + w + data[4:])
PY
fps() { sed -n 's/.*, \([0-9.]*\) fps, frame time median \([0-9.]*\) ms.*/\1 fps (median \2 ms)/p'; }
for round in $(seq "$rounds"); do
    for view in wireframe shaded shaded-fbo both levels; do
        case $view in
        wireframe) line=$("$program" --bench demo.rec | head -1) ;;
        shaded-fbo) line=$("$program" --bench demo-w.rec | head -1) ;;
        *) line=$("$program" --bench demo.rec --view "$view" | head -1) ;;
        esac
        printf 'round %s  %-10s %s\n' "$round" "$view" "$(echo "$line" | fps)"
    done
done
rm -f demo-w.rec
