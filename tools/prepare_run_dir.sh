#!/bin/sh
# prepare_run_dir.sh SOURCE_DATA RUN_DIR [CACHE]
# Lays out a run directory for flythrough: data.zip with every shipped data
# file (the font and its texture, deflated, so that they are read through the
# Zip reader), an empty data/ for the terrain cache (or a copy of CACHE), and
# the demo flight.  Recordings and caches stay out of the archive; sample
# heightmaps (*.png) go beside it, for --heightmap NAME.png.
set -eu
usage="usage: prepare_run_dir.sh SOURCE_DATA RUN_DIR [CACHE]"
. "$(dirname "$0")/usage.sh"
check_usage 2 3 "$@"
src=$1
dir=$2
cache=${3:-}
mkdir -p "$dir/data"
rm -f "$dir/data.zip"
files=""
for f in "$src"/*; do
    [ -f "$f" ] || continue
    case "$f" in
    *.rec | *.pt) ;;
    *.png) cp "$f" "$dir/" ;;
    *) files="$files $f" ;;
    esac
done
if [ -n "$files" ]; then
    # shellcheck disable=SC2086
    zip -q -9 -j "$dir/data.zip" $files
fi
[ -f "$src/demo.rec" ] && cp "$src/demo.rec" "$dir/demo.rec"
if [ -n "$cache" ] && [ -f "$cache" ]; then
    cp "$cache" "$dir/data/mpd_2k.pt"
fi
exit 0
