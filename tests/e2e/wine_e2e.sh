#!/bin/sh
# wine_e2e.sh - the real flythrough.exe under Wine on a private Xvfb: the
# subset of the end-to-end cases that shows the Windows build is the same
# program.  The cases share one display and one Wine prefix, so they run one
# after another.
# Environment: FLYTHROUGH_EXE, WINE (the wine64 loader), WINE_PREFIX (made
# here when missing), SOURCE_DIR, FULL_CACHE (the 2049 cache of the Windows
# build's own terrain tool).
. "$(dirname "$0")/lib.sh"
set -u

# The program as lib.sh starts it: Wine on this display, in the run
# directory (wine-run.sh makes the prefix the first time).
cat >"$WORK/flythrough" <<WRAPPER
#!/bin/sh
FLY_WINE_DISPLAY="\$DISPLAY" exec sh "$SOURCE_DIR/cmake/wine-run.sh" "$WINE_PREFIX" "$WINE" "$FLYTHROUGH_EXE" "\$@"
WRAPPER
chmod +x "$WORK/flythrough"
FLYTHROUGH=$WORK/flythrough
sh "$SOURCE_DIR/cmake/wine-run.sh" "$WINE_PREFIX" "$WINE"

start_xvfb
RUN=$WORK/run

# Waits for the program like wait_program; its text files then lose the
# carriage returns of Windows' text mode (the console's and stdout.txt's
# lines end in CR LF there, as the system's own programs' do).
wait_windows_program() {
    s=$(wait_program "$@")
    for f in out.txt stderr.txt stdout.txt; do
        [ -f "$RUN/$f" ] || continue
        grep -q "$(printf '\r')" "$RUN/$f" || [ ! -s "$RUN/$f" ] || fail "$f has no CR LF lines"
        tr -d '\r' <"$RUN/$f" >"$RUN/$f.lf" && mv "$RUN/$f.lf" "$RUN/$f"
    done
    echo "$s"
}

# Runs the program in the foreground; its status in $status.
run_program() {
    status=0
    (cd "$RUN" && "$FLYTHROUGH" "$@" >out.txt 2>stderr.txt) || status=$?
    for f in out.txt stderr.txt; do
        tr -d '\r' <"$RUN/$f" >"$RUN/$f.lf" && mv "$RUN/$f.lf" "$RUN/$f"
    done
}

# --help and --version on the console, as on Linux.
case_console() {
    mkdir -p "$RUN"
    run_program --version
    [ "$status" = 0 ] || fail "--version gave status $status"
    [ "$(cat "$RUN/out.txt")" = "flythrough 1.0.0" ] || fail "--version printed '$(cat "$RUN/out.txt")'"
    run_program --help
    [ "$status" = 0 ] || fail "--help gave status $status"
    grep -q '^usage: flythrough ' "$RUN/out.txt" || fail "--help printed no usage"
    run_program --size 1x
    [ "$status" = 2 ] || fail "a bad option gave status $status, not 2"
    grep -q '^usage: flythrough ' "$RUN/stderr.txt" || fail "a bad option printed no usage"
}

# A start without a cache: the terrain generated and its cache written, the
# same bytes as on Linux; drawn with the frame rate; the two lines of
# stdout.txt; Esc ends it with 0.
case_first_start() {
    make_run_dir
    start_program
    wait_drawing 300
    sleep 1
    screenshot "$WORK/first.png"
    xdotool key Escape
    status=$(wait_windows_program 60)
    [ "$status" = 0 ] || fail "Esc gave status $status"
    cmp -s "$RUN/data/mpd_2k.pt" "$FULL_CACHE" || fail "the cache differs from $FULL_CACHE"
    gt "$(lit "$WORK/first.png" 1024x384+0+384)" 0.05 || fail "no terrain drawn"
    # The frame rate, 10 pixels from the left and 30 from the bottom.
    gt "$(lit "$WORK/first.png" 120x40+0+700)" 0.01 || fail "no frame rate drawn"
    [ "$(wc -l <"$RUN/stdout.txt")" = 2 ] || fail "stdout.txt is not the two start-up lines"
    sed -n 1p "$RUN/stdout.txt" | grep -Eq '^.+, [0-9]+ MHz$' || fail "processor line"
    [ "$(sed -n 2p "$RUN/stdout.txt" | wc -w)" -ge 3 ] || fail "OpenGL line"
}

# F12 writes the frame as flythrough-0001.png, never over a file; R, then S:
# the recording is played back and its end ends the program with 7585917,
# which the shell sees as 125.
case_screenshot_record_replay() {
    make_run_dir "$FULL_CACHE"
    echo "keep me" >"$RUN/flythrough-0001.png"
    start_program
    wait_drawing 120
    xdotool key F12
    # The name is said once the file is written.
    wait_for 20 "no screenshot named" grep -q 'flythrough-0002.png' "$RUN/stderr.txt"
    [ "$(cat "$RUN/flythrough-0001.png")" = "keep me" ] || fail "a screenshot overwrote a file"
    xdotool mousemove 512 384
    xdotool key r
    xdotool keydown 0; sleep 0.6
    xdotool mousemove 440 340; sleep 0.4
    xdotool keyup 0; sleep 0.2
    xdotool mousemove 512 384; sleep 0.2
    xdotool key s
    status=$(wait_windows_program 60)
    [ "$status" = 125 ] || fail "the playback ended with status $status, not 125"
    size=$(stat -c %s "$RUN/rec")
    [ $(((size - 4) % 12)) = 0 ] && [ "$size" -ge 52 ] || fail "rec is $size bytes"
    head -c 8 "$RUN/flythrough-0002.png" | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' ||
        fail "the screenshot is no PNG"
}

# The shipped flight as a benchmark: the figures on standard output and the
# path checksum that the Linux build prints (README.md states it).
case_bench() {
    make_run_dir "$FULL_CACHE"
    expected=$(sed -n 's/^ *\(path checksum: [0-9a-f]\{16\} over [0-9]* ticks\)$/\1/p' \
        "$SOURCE_DIR/README.md")
    [ -n "$expected" ] || fail "no checksum in README.md"
    start_program --bench demo.rec
    status=$(wait_windows_program 300)
    [ "$status" = 0 ] || fail "--bench ended with status $status"
    grep -q '^run 1 of 1: [0-9]* frames in .* fps, .*, [1-9][0-9]* refinements, ' "$RUN/out.txt" ||
        fail "no figures, or no refinements"
    [ "$(grep '^path checksum' "$RUN/out.txt")" = "$expected" ] ||
        fail "$(grep '^path checksum' "$RUN/out.txt"), Linux: $expected"
    [ "$(wc -l <"$RUN/stdout.txt")" = 2 ] || fail "stdout.txt is not the two start-up lines"
}

# The sample heightmap: imported, cached, drawn; a missing one is refused
# with its message and status 1 before anything starts.
case_heightmap() {
    make_run_dir
    start_program --heightmap island.png
    wait_drawing 120
    xdotool key Escape
    status=$(wait_windows_program 60)
    [ "$status" = 0 ] || fail "Esc gave status $status"
    grep -q '^heightmap island.png: PNG 16-bit grey, 640 x 480, heights ' "$RUN/stderr.txt" ||
        fail "no import report"
    # The name as Windows writes it, with its own separator.
    cache=$(sed -n 's/^  cache data\\\(island-1025-[0-9a-f]\{16\}\.fine\.pt\)$/\1/p' "$RUN/stderr.txt")
    [ -n "$cache" ] || fail "no cache line"
    [ "$(ls "$RUN/data")" = "$cache" ] || fail "data/ holds $(ls "$RUN/data"), not $cache"
    rm -f "$RUN/status" "$RUN/stdout.txt"
    start_program --heightmap missing.png
    status=$(wait_windows_program 60)
    [ "$status" = 1 ] || fail "a missing heightmap gave status $status, not 1"
    [ "$(cat "$RUN/stderr.txt")" = "flythrough: missing.png: no such file" ] ||
        fail "a missing heightmap said: $(cat "$RUN/stderr.txt")"
    [ ! -f "$RUN/stdout.txt" ] || fail "a missing heightmap started the program"
}

for c in ${*:-console first_start screenshot_record_replay bench heightmap}; do
    echo "--- $c"
    t0=$(date +%s)
    "case_$c"
    rm -f "$RUN/status"
    echo "    $(($(date +%s) - t0)) s"
done
echo "all Windows cases passed"
