#!/bin/sh
# e2e.sh CASE - drives the real program under a private Xvfb.
# Environment: FLYTHROUGH, SOURCE_DIR, CACHE_DIR (the terrain cache that the
# first-start case leaves for the others).
. "$(dirname "$0")/lib.sh"

now_ms() { date +%s%3N; }

case_first_start() {
    start_xvfb
    make_run_dir
    t0=$(now_ms)
    start_program
    wait_drawing 600
    t1=$(now_ms)
    [ -s "$RUN/data/mpd_2k.pt" ] || fail "no cache written to data/mpd_2k.pt"
    xdotool key Escape
    status=$(wait_program 30)
    [ "$status" = 0 ] || fail "Esc gave status $status"
    line1=$(sed -n 1p "$RUN/stdout.txt")
    line2=$(sed -n 2p "$RUN/stdout.txt")
    echo "$line1" | grep -Eq '^.+, [0-9]+ MHz$' || fail "processor line: '$line1'"
    # vendor renderer version: at least three words.
    [ "$(echo "$line2" | wc -w)" -ge 3 ] || fail "OpenGL line: '$line2'"
    mkdir -p "$CACHE_DIR"
    cp "$RUN/data/mpd_2k.pt" "$CACHE_DIR/mpd_2k.pt"
    echo $((t1 - t0)) >"$CACHE_DIR/first_start_ms"
    echo "first start: $((t1 - t0)) ms to the first frame"
}

# A start in a folder without data/: the program makes the directory, writes
# the cache there (the same bytes as the shared full-size cache) and still
# finds the font in data.zip (no font message).
case_no_data_dir() {
    start_xvfb
    make_run_dir
    rmdir "$RUN/data"
    start_program
    wait_drawing 600
    [ -d "$RUN/data" ] || fail "data/ was not made"
    [ -s "$RUN/data/mpd_2k.pt" ] || fail "no cache written to data/mpd_2k.pt"
    xdotool key Escape
    status=$(wait_program 30)
    [ "$status" = 0 ] || fail "Esc gave status $status"
    cmp -s "$RUN/data/mpd_2k.pt" "$FULL_CACHE" || fail "the cache differs from $FULL_CACHE"
    [ "$(wc -l <"$RUN/stdout.txt")" = 2 ] || fail "stdout.txt is not just the two start-up lines"
}

# The OpenGL line is vendor, renderer, version, as the same X server's GL
# reports them to glxinfo (compatibility profile: the program asks for no
# core context).
case_opengl_line() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    start_program
    wait_drawing 120
    xdotool key Escape
    status=$(wait_program 30)
    [ "$status" = 0 ] || fail "Esc gave status $status"
    info=$(glxinfo -B) || fail "glxinfo failed"
    string() { echo "$info" | sed -n "s/^OpenGL $1 string: //p"; }
    expected="$(string vendor) $(string renderer) $(string version)"
    line2=$(sed -n 2p "$RUN/stdout.txt")
    [ "$line2" = "$expected" ] || fail "OpenGL line '$line2', glxinfo gives '$expected'"
}

# Esc while recording: its key-down is written before the handler ends the
# program, so it is the last record, and every record is whole.
case_esc_while_recording() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    start_program
    wait_drawing 120
    xdotool key r                   # released: recording starts
    sleep 0.2
    xdotool key 8
    sleep 0.2
    xdotool key Escape
    status=$(wait_program 30)
    [ "$status" = 0 ] || fail "Esc gave status $status"
    size=$(stat -c %s "$RUN/rec")
    [ $(((size - 4) % 12)) = 0 ] || fail "rec is $size bytes, not 4 + 12k"
    # At least the key-down and key-up of 8 and the Esc key-down.
    [ "$size" -ge 40 ] || fail "rec has only $size bytes"
    # The last event: its type byte and its key code (little-endian); the
    # three bytes between them are reserved.
    last=$(od -An -tu1 -j $((size - 8)) -N 8 "$RUN/rec" | awk '{ print $1, $5, $6, $7, $8 }')
    [ "$last" = "0 27 0 0 0" ] || fail "last event bytes '$last', not a key-down of Esc (0 27 0 0 0)"
}

case_second_start() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    touch -d '2000-01-01' "$RUN/data/mpd_2k.pt"  # any rewrite shows
    before=$(stat -c %Y "$RUN/data/mpd_2k.pt")
    t0=$(now_ms)
    start_program
    wait_drawing 120
    t1=$(now_ms)
    xdotool key Escape
    status=$(wait_program 30)
    [ "$status" = 0 ] || fail "Esc gave status $status"
    [ "$(stat -c %Y "$RUN/data/mpd_2k.pt")" = "$before" ] || fail "the cache was written again"
    cmp -s "$RUN/data/mpd_2k.pt" "$CACHE_DIR/mpd_2k.pt" || fail "the cache changed"
    first=$(cat "$CACHE_DIR/first_start_ms")
    echo "second start: $((t1 - t0)) ms to the first frame (first start: $first ms)"
    # Generating is quick on a fast machine, so the proof of loading is the
    # untouched cache: a start that generated would have written it again.
}

case_record_replay() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    start_program
    wait_drawing 120
    xdotool mousemove 512 384
    t0=$(now_ms)
    xdotool key r                   # released: recording starts
    xdotool keydown 0; sleep 0.6
    xdotool mousemove 420 330; sleep 0.5
    xdotool keyup 0
    xdotool keydown 9; sleep 0.3; xdotool keyup 9
    xdotool mousemove 600 400; sleep 0.3
    xdotool key 8
    xdotool mousemove 512 384; sleep 0.2
    xdotool key s                   # released: stop and play back
    t1=$(now_ms)
    status=$(wait_program 60)
    t2=$(now_ms)
    [ "$status" = 125 ] || fail "playback ended with status $status, not 125"
    size=$(stat -c %s "$RUN/rec")
    records=$(((size - 4) / 12))
    [ $(((size - 4) % 12)) = 0 ] || fail "rec is $size bytes, not 4 + 12k"
    # 0 down and up, 9 down and up, 8 down and up, S down and up, cursor moves.
    [ "$records" -ge 11 ] || fail "only $records records in rec"
    # The replay takes the recorded time again (ticks, not frames).
    recorded=$((t1 - t0))
    replayed=$((t2 - t1))
    echo "recorded $records events in $recorded ms, replayed in $replayed ms"
    [ "$replayed" -ge $((recorded / 2)) ] || fail "replay too short"
    grep -q '^playback: ' "$RUN/stderr.txt" || fail "no summary line"
}

case_play() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    # Half a second: speed up, turn, brake, stop.
    write_recording "$RUN/short.rec" 0 "1 0 48" "3 2 480 380" "8 1 48" "9 0 57" "12 1 57" \
        "13 0 56" "14 1 56" "15 2 512 384" "16 1 80"
    start_program --play short.rec
    status=$(wait_program 120)
    [ "$status" = 125 ] || fail "--play ended with status $status, not 125"
    summary=$(cat "$RUN/stderr.txt")
    echo "$summary"
    echo "$summary" | grep -Eq '^playback: [1-9][0-9]* frames in [0-9]+\.[0-9]+ s, [0-9]+\.[0-9] fps, [0-9]+ refinements$' ||
        fail "summary line: '$summary'"

    # A recording too short to hold a first event tick ends at once, too.
    printf '\000\000\000\000' >"$RUN/tiny.rec"
    rm -f "$RUN/status"
    start_program --play tiny.rec
    status=$(wait_program 120)
    [ "$status" = 125 ] || fail "a 4-byte recording ended with $status"

    rm -f "$RUN/status"
    start_program --play missing.rec
    status=$(wait_program 120)
    [ "$status" = 1 ] || fail "a missing recording gave status $status"
    grep -q 'missing.rec' "$RUN/stderr.txt" || fail "no message for a missing recording"
}

# Plays RECORDING and waits until the screen satisfies CHECK (a function of
# a screenshot file); keeps that screenshot as NAME.png in CACHE_DIR.
play_until() {
    recording=$1 check=$2 name=$3
    start_program --play "$recording"
    wait_drawing 120
    i=0
    while :; do
        screenshot "$WORK/$name.png"
        $check "$WORK/$name.png" && break
        i=$((i + 1))
        [ $i -gt 60 ] && { cp "$WORK/$name.png" "$CACHE_DIR/"; fail "$name: $(cat "$WORK/why")"; }
        sleep 0.25
    done
    cp "$WORK/$name.png" "$CACHE_DIR/$name.png"
    xdotool key Escape              # ends the playback, then the program
    status=$(wait_program 30)
    [ "$status" = 0 ] || fail "Esc during a playback gave $status"
    rm -f "$RUN/status"
}

# Wireframe in each third of the lower half.
spans_screen() {
    for x in 0 341 682; do
        v=$(lit "$1" "341x384+$x+384")
        echo "lower half at x=$x: $v lit" >"$WORK/why"
        gt "$v" 0.02 || return 1
    done
}

# Looking up at the sky: lit pixels in the lower-left text box, none elsewhere.
text_alone() {
    text=$(lit "$1" 200x80+0+680)
    above=$(lit "$1" 1024x680+0+0)
    right=$(lit "$1" 824x88+200+680)
    echo "text box $text, above $above, right $right" >"$WORK/why"
    gt "$text" 0.005 && ! gt "$above" 0 && ! gt "$right" 0
}

case_screenshot() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    # Turn 0.8 rad toward the terrain, then hold; the last record keeps the
    # playback going for minutes.  The turns start after the first tick,
    # whose live cursor event reports the centred cursor.
    write_recording "$RUN/turn.rec" 0 "5 2 412 384" "21 2 512 384" "9000 1 80"
    play_until turn.rec spans_screen wireframe
    # Pitch up 1.5 rad: nothing of the terrain in view.
    write_recording "$RUN/sky.rec" 0 "5 2 512 309" "35 2 512 384" "9000 1 80"
    play_until sky.rec text_alone sky
    echo "screenshots in $CACHE_DIR"
}

# Ctrl-C or SIGTERM ends the program through its clean-ups, with the
# shell's status for the signal; a recording in progress keeps its events.
case_interrupt() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    for signal in INT TERM; do
        rm -f "$RUN/status" "$RUN/rec"
        start_program
        wait_drawing 120
        xdotool key r
        xdotool key 8
        sleep 0.3
        kill -s "$signal" "$(cat "$RUN/pid")"
        status=$(wait_program 30)
        expected=130
        [ "$signal" = TERM ] && expected=143
        [ "$status" = "$expected" ] || fail "SIG$signal gave status $status, not $expected"
        size=$(stat -c %s "$RUN/rec")
        # Start tick, then at least the key-down and key-up of 8.
        [ "$size" -ge 28 ] && [ $(((size - 4) % 12)) = 0 ] || fail "rec has $size bytes"
    done
}

# Without any display no context can be made: status -1 (255 here) and an
# empty stdout.txt.  Bad arguments are refused before anything starts.
case_no_display() {
    make_run_dir
    DISPLAY=":$(( $(id -u) % 1000 + 900 ))" SDL_VIDEODRIVER=x11
    export DISPLAY SDL_VIDEODRIVER
    xdpyinfo >/dev/null 2>&1 && { echo "skipped: $DISPLAY is a live display"; return 0; }
    start_program
    status=$(wait_program 30)
    [ "$status" = 255 ] || fail "no display gave status $status, not 255"
    [ -f "$RUN/stdout.txt" ] && [ ! -s "$RUN/stdout.txt" ] || fail "stdout.txt missing or not empty"
    for args in "--play" "--bogus" "--play a b"; do
        rm -f "$RUN/status" "$RUN/stdout.txt"
        # shellcheck disable=SC2086
        start_program $args
        status=$(wait_program 30)
        [ "$status" = 2 ] || fail "arguments '$args' gave status $status, not 2"
        grep -q usage "$RUN/stderr.txt" || fail "no usage line for '$args'"
        [ ! -f "$RUN/stdout.txt" ] || fail "'$args' started the program"
    done
}

# A flight of LAST ticks: speed up, turns, brake, stop, speed up again; the
# record at LAST ends it.
write_flight() {
    write_recording "$1" 0 "1 0 48" "3 2 470 360" "30 1 48" "40 2 560 420" "60 0 57" \
        "75 1 57" "80 2 512 384" "90 0 48" "110 1 48" "115 2 430 300" "130 0 56" "131 1 56" \
        "140 2 512 384" "$2 1 80"
}

# The figures line of a benchmark run (RUN of REPEAT, then HOW).
figures_pattern() {
    echo "^run $1 of $2$3: [1-9][0-9]* frames in [0-9]+\.[0-9]{2} s, [0-9]+\.[0-9] fps, frame time median [0-9]+\.[0-9]{2} ms, 99th percentile [0-9]+\.[0-9]{2} ms, 1% low [0-9]+\.[0-9] fps, [0-9]+ refinements, [0-9]+ vertices and [0-9]+ triangles per frame\$"
}

# The log of frames.csv holds one row per frame a figures line reports.
expect_rows() {
    log=$1 run=$2 frames=$3
    rows=$(awk -F, -v r="$run" '$1 == r' "$RUN/$log" | wc -l)
    [ "$rows" = "$frames" ] || fail "$log: $rows rows for run $run, $frames frames reported"
}

case_bench_figures() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    write_flight "$RUN/flight.rec" 150
    start_program --bench flight.rec --repeat 2 --log frames.csv
    status=$(wait_program 120)
    [ "$status" = 0 ] || fail "--bench ended with status $status, not 0"
    cat "$RUN/out.txt"
    for run in 1 2; do
        line=$(grep -E "$(figures_pattern $run 2 '')" "$RUN/out.txt") ||
            fail "no figures line for run $run"
        expect_rows frames.csv "$run" "$(echo "$line" | sed 's/^run [0-9]* of 2: \([0-9]*\) frames.*/\1/')"
    done
    [ "$(grep -Ec '^path checksum: [0-9a-f]{16} over 149 ticks$' "$RUN/out.txt")" = 2 ] ||
        fail "not two checksum lines over the 149 ticks of the flight"
    [ "$(grep '^path checksum' "$RUN/out.txt" | sort -u | wc -l)" = 1 ] ||
        fail "the two runs flew different paths"
    grep -Eq '^spread over 2 runs: min [0-9.]+, median [0-9.]+, max [0-9.]+ fps$' "$RUN/out.txt" ||
        fail "no spread line"
    [ "$(head -1 "$RUN/frames.csv")" = "run,frame,ms,frame_ms,tick,vertices,indices,producer_us" ] ||
        fail "log header: $(head -1 "$RUN/frames.csv")"
    # The figures reach the terminal, not stdout.txt; no playback summary.
    [ "$(wc -l <"$RUN/stdout.txt")" = 2 ] || fail "stdout.txt is not just the two start-up lines"
    ! grep -q '^playback: ' "$RUN/stderr.txt" || fail "a playback summary in a benchmark"

    # --log beside --play: the playback as ever, and a row per frame counted.
    rm -f "$RUN/status"
    start_program --play flight.rec --log play.csv
    status=$(wait_program 120)
    [ "$status" = 125 ] || fail "--play --log ended with status $status, not 125"
    frames=$(sed -n 's/^playback: \([0-9]*\) frames in.*/\1/p' "$RUN/stderr.txt")
    [ -n "$frames" ] || fail "no playback summary"
    expect_rows play.csv 1 "$frames"
}

# The path checksum depends on the recording alone: a run under load with
# the default routine and a run with the other routine forced while the
# mouse and keys are busy give the same one.
case_bench_checksum() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    write_flight "$RUN/flight.rec" 300
    start_busy 8
    start_program --bench flight.rec
    status=$(wait_program 180)
    stop_busy
    [ "$status" = 0 ] || fail "--bench under load ended with status $status"
    loaded=$(grep '^path checksum' "$RUN/out.txt")
    cp "$RUN/out.txt" "$RUN/loaded.txt"

    rm -f "$RUN/status"
    start_program --bench flight.rec --refine sse
    i=0
    while [ ! -f "$RUN/status" ]; do
        # Turns to the corners, brake, stop, play rec, record: all ignored.
        case $((i % 4)) in
        0) xdotool mousemove 0 0 ;;
        1) xdotool mousemove 1023 767 key 9 ;;
        2) xdotool mousemove 100 700 key 8 ;;
        3) xdotool mousemove 900 50 key p key r ;;
        esac
        i=$((i + 1))
        [ $i -gt 600 ] && fail "the run with input did not end"
        sleep 0.05
    done
    status=$(wait_program 30)
    [ "$status" = 0 ] || fail "--bench with input ended with status $status"
    busy=$(grep '^path checksum' "$RUN/out.txt")
    cat "$RUN/loaded.txt" "$RUN/out.txt"
    echo "$loaded" | grep -Eq '^path checksum: [0-9a-f]{16} over 299 ticks$' ||
        fail "checksum line '$loaded'"
    [ "$busy" = "$loaded" ] || fail "'$busy' with input and the other routine, '$loaded' under load"
    [ "$i" -gt 20 ] || fail "only $i rounds of input during the run"
    [ ! -f "$RUN/rec" ] || fail "a live R started a recording"
}

# Esc ends a benchmark run at once with status 3, after its figures so far.
case_bench_escape() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    write_recording "$RUN/long.rec" 0 "5 2 412 384" "21 2 512 384" "9000 1 80"
    start_program --bench long.rec --log frames.csv
    wait_drawing 120
    sleep 0.5
    xdotool key Escape
    status=$(wait_program 30)
    [ "$status" = 3 ] || fail "Esc during --bench gave status $status, not 3"
    cat "$RUN/out.txt"
    line=$(grep -E "$(figures_pattern 1 1 ', cut short by Esc')" "$RUN/out.txt") ||
        fail "no figures line for the run cut short"
    grep -Eq '^path checksum: [0-9a-f]{16} over [1-9][0-9]* ticks$' "$RUN/out.txt" ||
        fail "no checksum line"
    expect_rows frames.csv 1 "$(echo "$line" | sed 's/^run 1 of 1[^:]*: \([0-9]*\) frames.*/\1/')"
}

# A recording or log that will not do is refused with status 1 and one
# message before any window: with no display at all, a start would give 255.
case_bench_refused() {
    make_run_dir
    DISPLAY=":$(( $(id -u) % 1000 + 900 ))" SDL_VIDEODRIVER=x11
    export DISPLAY SDL_VIDEODRIVER
    xdpyinfo >/dev/null 2>&1 && { echo "skipped: $DISPLAY is a live display"; return 0; }
    printf 'abcdefghij' >"$RUN/ten.rec"
    printf '\000\000\000\000' >"$RUN/tick.rec"
    write_recording "$RUN/odd.rec" 0 "1 0 48" "2 1 48"
    printf 'abcde' >>"$RUN/odd.rec"
    mkdir "$RUN/dir.rec"
    for args in "--bench missing.rec" "--bench dir.rec" "--bench ten.rec" "--bench tick.rec" \
        "--bench odd.rec" "--bench demo.rec --log data" "--bench demo.rec --log no/dir/f.csv" \
        "--log data"; do
        rm -f "$RUN/status" "$RUN/stdout.txt"
        # shellcheck disable=SC2086
        start_program $args
        status=$(wait_program 30)
        [ "$status" = 1 ] || fail "'$args' gave status $status, not 1"
        [ "$(wc -l <"$RUN/stderr.txt")" = 1 ] || fail "'$args': not one message"
        [ ! -f "$RUN/stdout.txt" ] || fail "'$args' started the program"
        [ ! -s "$RUN/out.txt" ] || fail "'$args' printed figures"
    done
}

# Tab is an ordinary key: a recorded release shows the statistics above the
# frame rate, a live one (which also ends the playback) hides them again.
case_stats_tab() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    # Pitch up to the sky, then Tab released at tick 60.
    write_recording "$RUN/sky.rec" 0 "5 2 512 309" "35 2 512 384" "59 0 9" "60 1 9" "9000 1 80"
    start_program --play sky.rec
    wait_drawing 120
    statistics() { lit "$1" 400x70+0+640; }
    i=0
    while screenshot "$WORK/tab.png" && ! gt "$(statistics "$WORK/tab.png")" 0.01; do
        i=$((i + 1))
        [ $i -gt 60 ] && fail "no statistics after the recorded Tab"
        sleep 0.25
    done
    xdotool key Tab
    i=0
    while screenshot "$WORK/tab.png" && gt "$(statistics "$WORK/tab.png")" 0; do
        i=$((i + 1))
        [ $i -gt 60 ] && fail "the statistics stay after a live Tab"
        sleep 0.25
    done
    xdotool key Escape
    status=$(wait_program 30)
    [ "$status" = 0 ] || fail "Esc gave status $status"
}

"case_$1"
