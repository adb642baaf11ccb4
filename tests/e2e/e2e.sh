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

# A cache cut off by a full disk at 1369 or 343 pages has the size of a
# 1025- or 513-side terrain: it is rebuilt like a damaged one, the same bytes
# as a first start writes.
case_cut_cache() {
    start_xvfb
    for pages in 1369 343; do
        make_run_dir "$CACHE_DIR/mpd_2k.pt"
        truncate -s $((pages * 4096)) "$RUN/data/mpd_2k.pt"
        rm -f "$RUN/status"
        start_program
        wait_drawing 120
        xdotool key Escape
        status=$(wait_program 30)
        [ "$status" = 0 ] || fail "Esc gave status $status"
        cmp -s "$RUN/data/mpd_2k.pt" "$CACHE_DIR/mpd_2k.pt" || fail "a cache of $pages pages was kept"
    done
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

    # A recording that is missing or no regular file is refused before
    # anything starts (no stdout.txt): a directory is not an empty recording,
    # /dev/zero is not endless events, a FIFO is not waited on.
    mkdir "$RUN/dir.rec"
    mkfifo "$RUN/fifo.rec"
    for recording in missing.rec dir.rec /dev/zero fifo.rec; do
        rm -f "$RUN/status" "$RUN/stdout.txt"
        start_program --play "$recording"
        status=$(wait_program 30)
        [ "$status" = 1 ] || fail "--play $recording gave status $status, not 1"
        grep -q "cannot open $recording" "$RUN/stderr.txt" || fail "no message for --play $recording"
        [ ! -e "$RUN/stdout.txt" ] || fail "--play $recording started the program"
    done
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

# Fraction of white pixels (text, not terrain) in a region WxH+X+Y.
white() {
    convert "$1" -crop "$2" +repage -colorspace Gray -threshold 97% -format "%[fx:mean]" info:
}

# Each view of a still camera: the wireframe's lines, the shaded fill (the
# lower half covered, in colour), the fill with its dark lines; the frame
# rate readable in each.  F12 writes the frame as a PNG, never over a file.
case_views() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    write_recording "$RUN/turn.rec" 0 "5 2 412 384" "21 2 512 384" "9000 1 80"
    for view in wireframe shaded both levels; do
        rm -f "$RUN/status"
        start_program --play turn.rec --view $view
        wait_drawing 120
        sleep 2
        screenshot "$WORK/$view.png"
        cp "$WORK/$view.png" "$CACHE_DIR/view-$view.png"
        lower=$(lit "$WORK/$view.png" 1024x384+0+384)
        text=$(white "$WORK/$view.png" 120x40+0+700)
        coloured=$(convert "$WORK/$view.png" -crop 1024x384+0+384 +repage -colorspace HSL \
            -channel S -separate -threshold 15% -format "%[fx:mean]" info:)
        echo "$view: lower half $lower lit, $coloured coloured; text box $text white"
        gt "$text" 0.01 || fail "$view: no frame rate text ($text)"
        case $view in
        wireframe)
            gt "$lower" 0.05 || fail "wireframe: too few lines ($lower)"
            ! gt "$lower" 0.6 || fail "wireframe: filled ($lower)"
            ! gt "$coloured" 0 || fail "wireframe: not white ($coloured)"
            # F12 twice, with the second number already taken.
            echo keep >"$RUN/flythrough-0002.png"
            xdotool key F12
            sleep 1
            xdotool key F12
            sleep 1
            ;;
        shaded)
            gt "$lower" 0.9 || fail "shaded: not filled ($lower)"
            gt "$coloured" 0.3 || fail "shaded: not in colour ($coloured)"
            ;;
        both)
            # The fill, less the dark lines drawn over it.
            gt "$lower" 0.5 && ! gt "$lower" 0.95 || fail "both: not lines over a fill ($lower)"
            gt "$coloured" 0.3 || fail "both: not in colour ($coloured)"
            ;;
        levels)
            # Coloured lines, not a fill; the legend top right.
            gt "$lower" 0.05 && ! gt "$lower" 0.6 || fail "levels: not lines ($lower)"
            gt "$coloured" 0.05 || fail "levels: not in colour ($coloured)"
            legend=$(convert "$WORK/$view.png" -crop 260x80+754+10 +repage -colorspace HSL \
                -channel S -separate -threshold 50% -format "%[fx:mean]" info:)
            gt "$legend" 0.05 || fail "levels: no legend ($legend)"
            ;;
        esac
        xdotool key Escape
        status=$(wait_program 30)
        [ "$status" = 0 ] || fail "$view: Esc gave $status"
        if [ $view = wireframe ]; then
            grep -q "flythrough: screenshot flythrough-0003.png" "$RUN/stderr.txt" ||
                fail "no message naming the screenshot"
        fi
    done
    [ "$(cat "$RUN/flythrough-0002.png")" = keep ] || fail "flythrough-0002.png overwritten"
    for n in 0001 0003; do
        info=$(identify "$RUN/flythrough-$n.png") || fail "flythrough-$n.png is no PNG"
        echo "$info" | grep -q "PNG 1024x768" || fail "flythrough-$n.png: $info"
    done
    [ ! -f "$RUN/flythrough-0004.png" ] || fail "more screenshots than keys"
    # The PNG holds the frame: the wireframe, with the frame rate.
    gt "$(lit "$RUN/flythrough-0001.png" 1024x384+0+384)" 0.05 || fail "screenshot is empty"
    gt "$(white "$RUN/flythrough-0001.png" 120x40+0+700)" 0.01 || fail "screenshot without text"
}

# W in a run started without --view: the window keeps the defined pixel
# format (no depth buffer), the shaded views draw into a framebuffer object,
# and W's round back to the wireframe gives the picture it started with,
# pixel for pixel (the frame-rate text aside).  A bad --sun is refused.
case_view_keys() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    write_recording "$RUN/turn.rec" 0 "5 2 412 384" "21 2 512 384" "9000 1 80"
    start_program --play turn.rec
    wait_drawing 120
    # The turn ends at tick 21; the picture to compare with is the one the
    # strip settles to, two screenshots half a second apart alike (the
    # frame-rate text aside), however long a loaded machine takes.
    i=0
    screenshot "$WORK/before.png"
    convert "$WORK/before.png" -crop 1024x670+0+0 +repage "$WORK/before-top.png"
    while :; do
        sleep 0.5
        screenshot "$WORK/before.png"
        convert "$WORK/before.png" -crop 1024x670+0+0 +repage "$WORK/still-top.png"
        differ=$(compare -metric AE "$WORK/before-top.png" "$WORK/still-top.png" null: 2>&1)
        mv "$WORK/still-top.png" "$WORK/before-top.png"
        [ "$differ" = 0 ] && break
        i=$((i + 1))
        [ $i -gt 120 ] && fail "the picture did not settle after the turn ($differ pixels)"
    done
    xdotool key w
    # The first shaded frame makes the light map: slow under the sanitizers.
    i=0
    while :; do
        sleep 0.5
        screenshot "$WORK/shaded.png"
        lower=$(lit "$WORK/shaded.png" 1024x384+0+384)
        coloured=$(convert "$WORK/shaded.png" -crop 1024x384+0+384 +repage -colorspace HSL \
            -channel S -separate -threshold 15% -format "%[fx:mean]" info:)
        gt "$lower" 0.9 && gt "$coloured" 0.3 && break
        i=$((i + 1))
        [ $i -gt 60 ] && fail "W did not reach the shaded view ($lower, $coloured)"
    done
    cp "$WORK/shaded.png" "$CACHE_DIR/view-keys-shaded.png"
    echo "W in a default run: lower half $lower lit, $coloured coloured"
    for _ in 1 2 3; do
        xdotool key w
        sleep 0.5
    done
    i=0
    while :; do
        sleep 0.5
        screenshot "$WORK/after.png"
        convert "$WORK/after.png" -crop 1024x670+0+0 +repage "$WORK/after-top.png"
        differ=$(compare -metric AE "$WORK/before-top.png" "$WORK/after-top.png" null: 2>&1)
        [ "$differ" = 0 ] && break
        i=$((i + 1))
        [ $i -gt 60 ] && fail "the wireframe after W's round is not the one before ($differ pixels)"
    done
    echo "wireframe before and after W's round: the same pixels"
    xdotool key Escape
    status=$(wait_program 30)
    [ "$status" = 0 ] || fail "Esc gave $status"
    grep -q "depth\|light map" "$RUN/stderr.txt" && fail "messages: $(cat "$RUN/stderr.txt")"

    rm -f "$RUN/status" "$RUN/stdout.txt"
    start_program --sun 10,100
    status=$(wait_program 30)
    [ "$status" = 2 ] || fail "--sun 10,100 gave status $status, not 2"
    grep -q "^flythrough: --sun takes AZIMUTH,ELEVATION" "$RUN/stderr.txt" || fail "no message for --sun"
    [ ! -e "$RUN/stdout.txt" ] || fail "a bad --sun started the program"
}

# Full screen at a size the display has no mode for: said on standard error,
# a window of that size instead (titled flythrough, as every window), with
# the picture and the frame rate in it.
# --window: a window titled flythrough whose picture follows a resize.
case_window() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    WINDOW_NAME=flythrough
    start_program --size 800x600
    wait_drawing 120
    sleep 1
    grep -q "no 800x600 full-screen mode on this display; a 800x600 window" "$RUN/stderr.txt" ||
        fail "no word of the fallback: $(cat "$RUN/stderr.txt")"
    screenshot "$WORK/fallback.png"
    gt "$(white "$WORK/fallback.png" 120x40+0+530)" 0.01 || fail "no frame rate at 800x600"
    ! gt "$(lit "$WORK/fallback.png" 224x768+800+0)" 0 || fail "drawn outside the 800x600 window"
    xdotool key Escape
    [ "$(wait_program 30)" = 0 ] || fail "Esc"

    rm -f "$RUN/status"
    start_program --window
    wait_drawing 120
    [ ! -s "$RUN/stderr.txt" ] || fail "a window asked for is no fallback: $(cat "$RUN/stderr.txt")"
    id=$(xdotool search --name '^flythrough$' | head -1)
    geometry=$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: //p')
    [ "$geometry" = 1024x768 ] || fail "window geometry $geometry"
    xdotool windowsize "$id" 640 480
    sleep 1.5
    screenshot "$WORK/resized.png"
    cp "$WORK/resized.png" "$CACHE_DIR/window-resized.png"
    gt "$(white "$WORK/resized.png" 120x40+0+410)" 0.01 || fail "frame rate not at the new corner"
    ! gt "$(lit "$WORK/resized.png" 384x768+640+0)" 0 || fail "drawn outside the 640x480 window"
    gt "$(lit "$WORK/resized.png" 640x240+0+240)" 0.02 || fail "no terrain in the resized window"
    xdotool key Escape
    [ "$(wait_program 30)" = 0 ] || fail "Esc"
}

# Ctrl-C, SIGTERM or SIGHUP ends the program through its clean-ups, with the
# shell's status for the signal; a recording in progress keeps every event.
# Even SIGKILL, with no clean-up at all, leaves every record and every line
# of stdout.txt in place: both are written as they come.
case_interrupt() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    for signal in INT TERM HUP KILL; do
        rm -f "$RUN/status" "$RUN/rec"
        start_program
        wait_drawing 120
        xdotool key r
        xdotool key 8
        sleep 0.3
        kill -s "$signal" "$(cat "$RUN/pid")"
        status=$(wait_program 30)
        case $signal in
        INT) expected=130 ;; TERM) expected=143 ;; HUP) expected=129 ;; KILL) expected=137 ;;
        esac
        [ "$status" = "$expected" ] || fail "SIG$signal gave status $status, not $expected"
        size=$(stat -c %s "$RUN/rec")
        # Start tick, then at least the key-down and key-up of 8, the last.
        [ "$size" -ge 28 ] && [ $(((size - 4) % 12)) = 0 ] || fail "SIG$signal: rec has $size bytes"
        last=$(od -An -tu1 -j $((size - 8)) -N 8 "$RUN/rec" | awk '{ print $1, $5 }')
        [ "$last" = "1 56" ] || fail "SIG$signal: last event '$last', not the key-up of 8 (1 56)"
        [ "$(wc -l <"$RUN/stdout.txt")" = 2 ] || fail "SIG$signal: stdout.txt lost its lines"
    done
}

# A signal ends even a start-up that never goes on, within a second: the
# display here accepts the connection and never answers.  A second signal
# ends it at once.
case_blocked_signal() {
    make_run_dir
    python3 - "$WORK/mute" <<'PY' &
import os, socket, sys
# An X display that never answers: the first free number from 7000 as an
# abstract socket, which is where X clients look first.
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
for n in range(7000, 8000):
    try:
        s.bind("\0/tmp/.X11-unix/X%d" % n)
        break
    except OSError:
        pass
s.listen(16)


def note(path, text):  # whole or not at all
    open(path + ".tmp", "w").write(text)
    os.rename(path + ".tmp", path)


note(sys.argv[1], str(n))
held = []
while True:
    held.append(s.accept()[0])
    note(sys.argv[1] + ".accepted", str(len(held)))
PY
    XVFB_PID=$!  # ended by the clean-up like a server
    wait_for 10 "the mute display did not start" test -s "$WORK/mute"
    DISPLAY=":$(cat "$WORK/mute")"
    export DISPLAY
    unset SDL_VIDEODRIVER
    connections=0
    # Blocked once connected: the display never replies.
    connected() {
        [ -f "$RUN/status" ] && fail "ended before it was blocked: $(cat "$RUN/status")"
        # The program can connect before its starter has noted its pid.
        [ -f "$RUN/pid" ] && [ "$(cat "$WORK/mute.accepted" 2>/dev/null)" = $connections ]
    }
    for signals in INT TERM HUP "TERM INT"; do
        rm -f "$RUN/status"
        start_program
        connections=$((connections + 1))
        wait_for 10 "never connected to the mute display" connected
        t0=$(now_ms)
        for signal in $signals; do kill -s "$signal" "$(cat "$RUN/pid")"; done
        wait_for 5 "SIG$signals: still running after 5 s" test -f "$RUN/status"
        elapsed=$(($(now_ms) - t0))
        status=$(wait_program 5)
        last=${signals##* }
        case $last in INT) expected=130 ;; TERM) expected=143 ;; HUP) expected=129 ;; esac
        echo "SIG$signals: status $status after $elapsed ms"
        [ "$status" = "$expected" ] || fail "SIG$signals gave status $status, not $expected"
        # Within a second, give or take the polling here.
        [ "$elapsed" -le 1200 ] || fail "SIG$signals: ended only after $elapsed ms"
    done
}

# No display: status -1 (255 here) at once, one line naming the cause on
# standard error and an empty stdout.txt; no driver is forced, as a user
# runs it.  Bad arguments are refused before anything starts.
case_no_display() {
    make_run_dir
    unset SDL_VIDEODRIVER WAYLAND_DISPLAY
    # A login session's runtime directory (without one, the Wayland client
    # library adds a line of its own).
    XDG_RUNTIME_DIR=$WORK
    export XDG_RUNTIME_DIR
    chmod 700 "$WORK"
    dead=":$(($(id -u) % 1000 + 900))"
    for display in unset "$dead"; do
        rm -f "$RUN/status" "$RUN/stdout.txt"
        if [ "$display" = unset ]; then
            unset DISPLAY
            cause="DISPLAY is not set"
        else
            DISPLAY=$display
            export DISPLAY
            xdpyinfo >/dev/null 2>&1 && { echo "skipped: $DISPLAY is a live display"; continue; }
            cause="cannot open display $display"
        fi
        start_program
        status=$(wait_program 10)
        [ "$status" = 255 ] || fail "DISPLAY $display gave status $status, not 255"
        [ -f "$RUN/stdout.txt" ] && [ ! -s "$RUN/stdout.txt" ] || fail "stdout.txt missing or not empty"
        [ "$(cat "$RUN/stderr.txt")" = "flythrough: no display ($cause)" ] ||
            fail "DISPLAY $display: standard error '$(cat "$RUN/stderr.txt")'"
    done
    for args in --help --version; do
        rm -f "$RUN/status" "$RUN/stdout.txt"
        start_program $args
        [ "$(wait_program 30)" = 0 ] || fail "$args did not exit 0"
        [ ! -f "$RUN/stdout.txt" ] || fail "$args started the program"
    done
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

# A FIFO where the program reads a file is not waited on.  The cache,
# data.zip or the font as a FIFO: the program starts and flies all the same
# (the terrain generated, the FIFO left alone; no font; the font from
# data.zip).  stdout.txt as a FIFO: without a reader the lines go nowhere,
# a reader gets them.
case_fifos() {
    start_xvfb
    for place in data/mpd_2k.pt data.zip data/verdana.fnt stdout.txt read:stdout.txt; do
        make_run_dir "$CACHE_DIR/mpd_2k.pt"
        path=${place#read:}
        rm -f "$RUN/$path" "$WORK/read" "$WORK/read.ready"
        mkfifo "$RUN/$path"
        if [ "$place" != "$path" ]; then
            # Opened at once (non-blocking), read until the program has ended
            # (or for two minutes at most).
            python3 - "$RUN/$path" "$WORK/read" "$RUN/status" <<'PY' &
import os, sys, time
fifo, out, status = sys.argv[1:]
fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
open(out + ".ready", "w").close()
data = b""
deadline = time.monotonic() + 120
while time.monotonic() < deadline:
    ended = os.path.exists(status)
    try:
        chunk = os.read(fd, 4096)
    except BlockingIOError:
        chunk = b""
    data += chunk
    if ended and not chunk:
        break
    if not chunk:
        time.sleep(0.05)
open(out, "wb").write(data)
PY
            reader=$!
            wait_for 10 "the FIFO's reader did not start" test -f "$WORK/read.ready"
        fi
        start_program
        wait_drawing 60
        xdotool key Escape
        status=$(wait_program 30)
        [ "$status" = 0 ] || fail "$place as a FIFO: Esc gave status $status"
        [ -p "$RUN/$path" ] || fail "$place: the FIFO was replaced"
        if [ "$place" != "$path" ]; then
            wait "$reader"
            grep -Eq '^.+, [0-9]+ MHz$' "$WORK/read" || fail "the FIFO's reader got '$(cat "$WORK/read")'"
        fi
    done
}

# A damaged data.zip (every local header's signature broken) is said on
# standard error in the archive's words, once per file asked for, and kept
# out of stdout.txt; the program flies all the same.
case_damaged_zip() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    python3 - "$RUN/data.zip" <<'PY'
import sys
path = sys.argv[1]
data = open(path, "rb").read().replace(b"PK\x03\x04", b"XK\x03\x04")
open(path, "wb").write(data)
PY
    start_program
    wait_drawing 120
    xdotool key Escape
    status=$(wait_program 30)
    [ "$status" = 0 ] || fail "Esc gave status $status"
    grep -qx 'Problem loading "verdana.fnt" from "data.zip": archive is damaged' "$RUN/stderr.txt" ||
        fail "the damaged archive was not said: $(cat "$RUN/stderr.txt")"
    ! grep -q 'data.zip' "$RUN/stdout.txt" || fail "stdout.txt has the archive's message"
}

# rec as a FIFO or a link to /dev/zero: R and P start nothing (no waiting
# on the FIFO, no endless events from the device), and Esc still ends the
# program.
case_rec_not_regular() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    mkfifo "$RUN/rec"
    start_program
    wait_drawing 120
    xdotool key p
    xdotool key r
    sleep 0.2
    rm "$RUN/rec"
    ln -s /dev/zero "$RUN/rec"
    xdotool key p
    xdotool key r
    sleep 0.2
    xdotool key Escape
    status=$(wait_program 30)
    [ "$status" = 0 ] || fail "Esc gave status $status"
    [ -L "$RUN/rec" ] || fail "rec was replaced"
}

# The user's own terrain: the shipped sample (16-bit) through the import in
# the fine format (what it did on standard error, a cache named for the
# file's bytes and the settings, mpd_2k.pt left alone), then from its cache,
# and a new cache for a changed setting, for the byte format and for changed
# bytes.
case_heightmap() {
    start_xvfb
    make_run_dir
    start_program --heightmap island.png
    wait_drawing 120
    xdotool key Escape
    status=$(wait_program 30)
    [ "$status" = 0 ] || fail "Esc gave status $status"
    grep -q '^heightmap island.png: PNG 16-bit grey, 640 x 480, heights ' "$RUN/stderr.txt" ||
        fail "no import report"
    grep -q 'resampled (bilinear) to 1025 x 1025' "$RUN/stderr.txt" || fail "no resampling line"
    grep -q '^  fine heights: 0 to 255.0 units' "$RUN/stderr.txt" || fail "not imported fine"
    cache=$(sed -n 's/^  cache data\/\(island-1025-[0-9a-f]\{16\}\.fine\.pt\)$/\1/p' "$RUN/stderr.txt")
    [ -n "$cache" ] || fail "no cache line"
    # Beside the cache, at most the stamp that spares the next start the hash.
    [ "$(ls "$RUN/data" | grep -v '^island\.stamp$')" = "$cache" ] ||
        fail "data/ holds $(ls "$RUN/data"), not $cache"
    [ "$(wc -l <"$RUN/stdout.txt")" = 2 ] || fail "stdout.txt is not just the two start-up lines"

    touch -d '2000-01-01' "$RUN/data/$cache"
    rm -f "$RUN/status"
    start_program --heightmap island.png
    wait_drawing 120
    xdotool key Escape
    status=$(wait_program 30)
    [ "$status" = 0 ] || fail "second start: status $status"
    [ "$(cat "$RUN/stderr.txt")" = "heightmap island.png: 1025 x 1025 from data/$cache" ] ||
        fail "second start said: $(cat "$RUN/stderr.txt")"
    [ "$(stat -c %Y "$RUN/data/$cache")" = "$(date -d 2000-01-01 +%s)" ] || fail "the cache was rewritten"

    # Another vertical scale (above the bytes' 255: nothing cut), the byte
    # format (the cache name of before), then other bytes under the same
    # name: new caches.
    for step in vscale byte bytes; do
        rm -f "$RUN/status"
        case $step in
        bytes)
            "$MAKE_HEIGHTMAP" --shape cone --size 300x300 "$RUN/island.png"
            start_program --heightmap island.png
            ;;
        byte) start_program --heightmap island.png --heights byte ;;
        *) start_program --heightmap island.png --vscale 2 ;;
        esac
        wait_drawing 120
        xdotool key Escape
        status=$(wait_program 30)
        [ "$status" = 0 ] || fail "$step: status $status"
        grep -q '^  cache data/island-' "$RUN/stderr.txt" || fail "$step: not imported again"
        case $step in
        vscale) grep -q '^  fine heights: 0 to 510.0 units' "$RUN/stderr.txt" || fail "vscale 2 cut" ;;
        byte) grep -q '^  cache data/island-1025-[0-9a-f]\{16\}\.pt$' "$RUN/stderr.txt" ||
            fail "byte: $(cat "$RUN/stderr.txt")" ;;
        esac
    done
    [ "$(ls "$RUN/data" | grep -c '\.pt$')" = 4 ] || fail "data/ holds $(ls "$RUN/data"), not four caches"
}

# --side N for the fractal terrain: a cache of its own, loaded at the next
# start.
case_fractal_side() {
    start_xvfb
    make_run_dir
    for start in first second; do
        rm -f "$RUN/status"
        start_program --side 129
        wait_drawing 120
        xdotool key Escape
        status=$(wait_program 30)
        [ "$status" = 0 ] || fail "$start start: status $status"
        [ "$(ls "$RUN/data")" = mpd-129.pt ] || fail "data/ holds $(ls "$RUN/data")"
        # 72 bytes of base vertices, then round(129^2 x 4/3) records of 4.
        [ "$(stat -c %s "$RUN/data/mpd-129.pt")" = $((72 + 4 * 22188)) ] || fail "cache size"
        [ ! -s "$RUN/stderr.txt" ] || fail "$start start said: $(cat "$RUN/stderr.txt")"
        [ $start = first ] && touch -d '2000-01-01' "$RUN/data/mpd-129.pt"
    done
    [ "$(stat -c %Y "$RUN/data/mpd-129.pt")" = "$(date -d 2000-01-01 +%s)" ] || fail "the cache was rewritten"
}

# Bad input: one line on standard error, status 1, nothing in data/, and no
# display used (there is none here: an attempt would give 255).
case_heightmap_bad() {
    make_run_dir
    unset DISPLAY
    head -c 3000 "$RUN/island.png" >"$RUN/cut.png"
    cp "$RUN/island.png" "$RUN/flipped.png"
    printf 'X' | dd of="$RUN/flipped.png" bs=1 seek=5000 conv=notrunc 2>/dev/null
    "$MAKE_HEIGHTMAP" --format palette --size 64x64 "$RUN/palette.png"
    head -c 1001 /dev/zero >"$RUN/odd.r16"
    head -c 2000 /dev/zero >"$RUN/short.hgt"
    echo "1 2 3" >"$RUN/heights.txt"
    while IFS='|' read -r args says; do
        rm -f "$RUN/status"
        # shellcheck disable=SC2086
        start_program $args
        status=$(wait_program 30)
        [ "$status" = 1 ] || fail "'$args' gave status $status, not 1"
        [ "$(wc -l <"$RUN/stderr.txt")" = 1 ] || fail "'$args': not one line: $(cat "$RUN/stderr.txt")"
        grep -q "^flythrough: .*$says" "$RUN/stderr.txt" || fail "'$args' said: $(cat "$RUN/stderr.txt")"
        [ -z "$(ls "$RUN/data")" ] || fail "'$args' wrote $(ls "$RUN/data")"
        [ ! -f "$RUN/stdout.txt" ] || fail "'$args' started the program"
    done <<'CASES'
--heightmap missing.png|missing.png: no such file
--heightmap cut.png|truncated
--heightmap flipped.png|not a usable PNG
--heightmap palette.png|palette
--heightmap odd.r16|no square grid
--heightmap short.hgt|1201 x 1201
--heightmap heights.txt|unknown heightmap format
--heightmap .|cannot be read
--side 100|--side 100: a side is 2^k + 1 from 17 to 8193
--side 16385|2^k + 1
--side 9|2^k + 1
--heightmap island.png --side 2050|2^k + 1
--heightmap island.png --heights byte --vscale 2|byte format holds 0 to 255
--heightmap island.png --vscale 9|fine format holds 0 to 2047
--heightmap island.png --true-scale|--scale METRES
CASES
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

# A log that cannot be put in place ends the program with status 1 and its
# message, the figures still printed, and leaves nothing behind: a directory
# took the log's name during the run.
case_log_unwritable() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    write_flight "$RUN/flight.rec" 150
    start_program --bench flight.rec --log frames.csv
    wait_drawing 120
    mkdir -p "$RUN/frames.csv/kept"
    status=$(wait_program 120)
    [ "$status" = 1 ] || fail "an unwritable log gave status $status, not 1"
    grep -Eq "$(figures_pattern 1 1 '')" "$RUN/out.txt" || fail "no figures"
    [ "$(cat "$RUN/stderr.txt")" = "flythrough: could not write frames.csv" ] ||
        fail "said: $(cat "$RUN/stderr.txt")"
    [ -d "$RUN/frames.csv/kept" ] || fail "the directory was replaced"
    [ -z "$(ls "$RUN" | grep '\.tmp$')" ] || fail "a temporary was left: $(ls "$RUN")"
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

# CPU time (user + system, in clock ticks) the program has used so far.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$(cat "$RUN/pid")/stat"; }

# True when the program spends no CPU over a fifth of a second.
program_idle() {
    idle_from=$(cpu_ticks)
    sleep 0.2
    [ "$(cpu_ticks)" -eq "$idle_from" ]
}

# True when the window with the id $1 has the keyboard focus.
focus_is() {
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]
}

# Another window takes the focus from a benchmark's full screen: the run
# waits (no empty frames, no CPU) until it comes back, then flies on to the
# end of its recording; its figures say how long it was inactive and the
# status is 4.
case_bench_inactive() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    # The other window is up before the run starts, and the flight is long
    # enough (12 s) that a loaded machine cannot fly it to its end before the
    # focus goes.
    # What xclock says goes to the test's output: it tells why there was no
    # window.
    xclock -geometry 100x100+10+10 &
    clock_pid=$!
    wait_for 30 "no xclock window" xdotool search --class xclock
    write_flight "$RUN/flight.rec" 400
    start_program --bench flight.rec
    wait_drawing 120
    ours=$(xdotool search --name '^SDL$' | head -1)
    clock=$(xdotool search --class xclock | head -1)
    # The program gives its window the focus itself, on a loaded machine
    # late: it is taken away only after that (else the program takes it
    # back and never loses it), and each change is waited for.
    wait_for 30 "the program's window never took the focus" focus_is "$ours"
    timeout 10 xdotool windowfocus --sync "$clock" || fail "xclock did not take the focus"
    # Until the program has seen the focus go: a fifth of a second without
    # CPU, for up to 8 s (if it never comes, the 2 s below show the CPU).
    i=0
    until program_idle || [ $i -ge 40 ]; do i=$((i + 1)); done
    before=$(cpu_ticks)
    sleep 2
    spent=$(($(cpu_ticks) - before))
    timeout 10 xdotool windowfocus --sync "$ours" || fail "the program's window did not take the focus back"
    status=$(wait_program 120)
    kill "$clock_pid" 2>/dev/null
    cat "$RUN/out.txt"
    echo "$spent clock ticks of CPU in the 2 s without the focus"
    [ "$status" = 4 ] || fail "a benchmark that lost the focus ended with status $status, not 4"
    line=$(grep -E "$(figures_pattern 1 1 ', disturbed: the window inactive for [0-9]+\.[0-9]{2} s')" \
        "$RUN/out.txt") || fail "no figures marked as disturbed"
    inactive=$(echo "$line" | sed 's/.*inactive for \([0-9.]*\) s.*/\1/')
    gt "$inactive" 1.9 || fail "inactive for $inactive s, not the 2.5 s the focus was away"
    frames=$(echo "$line" | sed 's/^run 1 of 1[^:]*: [^:]*: \([0-9]*\) frames.*/\1/')
    [ "$frames" -lt 40000 ] || fail "$frames frames: the inactive time was spun through"
    [ "$spent" -lt 50 ] || fail "$spent clock ticks of CPU in 2 s without the focus"
    grep -Eq '^path checksum: [0-9a-f]{16} over 399 ticks$' "$RUN/out.txt" ||
        fail "the flight did not fly on to its end"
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
    # Ticks that go back (also from the start tick), a last tick years ahead.
    write_recording "$RUN/back.rec" 0 "1 0 48" "40 1 48" "39 2 500 300" "90 1 80"
    write_recording "$RUN/late.rec" 100 "50 0 48" "190 1 80"
    write_recording "$RUN/far.rec" 0 "1 0 48" "4294967280 1 48"
    write_recording "$RUN/day.rec" 7 "1000 0 48" "$((7 + 2880001)) 1 48"
    mkdir "$RUN/dir.rec"
    mkfifo "$RUN/fifo"  # refused without waiting for a writer or a reader
    for args in "--bench missing.rec" "--bench dir.rec" "--bench ten.rec" "--bench tick.rec" \
        "--bench odd.rec" "--bench fifo" "--bench back.rec" "--bench late.rec" \
        "--bench far.rec" "--bench day.rec" "--bench demo.rec --log data" \
        "--bench demo.rec --log no/dir/f.csv" "--log data" "--log fifo"; do
        rm -f "$RUN/status" "$RUN/stdout.txt"
        # shellcheck disable=SC2086
        start_program $args
        status=$(wait_program 30)
        [ "$status" = 1 ] || fail "'$args' gave status $status, not 1"
        [ "$(wc -l <"$RUN/stderr.txt")" = 1 ] || fail "'$args': not one message"
        [ ! -f "$RUN/stdout.txt" ] || fail "'$args' started the program"
        [ ! -s "$RUN/out.txt" ] || fail "'$args' printed figures"
    done
    while IFS='|' read -r file says; do
        rm -f "$RUN/status"
        start_program --bench "$file"
        wait_program 30 >/dev/null
        grep -q "^flythrough: $file is no recording for a benchmark: $says" "$RUN/stderr.txt" ||
            fail "--bench $file said: $(cat "$RUN/stderr.txt")"
    done <<'CASES'
back.rec|record 3 goes back from tick 40 to 39$
late.rec|record 1 goes back from tick 100 to 50$
far.rec|it lasts 4294967280 ticks, more than the 2880000 of 24 hours$
day.rec|it lasts 2880001 ticks
CASES

    # A log naming an input, by its name, another path or a hard link, is
    # refused as a bad argument, and the input stays as it was.
    mkdir "$RUN/sub"
    ln "$RUN/demo.rec" "$RUN/sub/hard.rec"
    write_recording "$RUN/island.rec" 0 "1 0 48" "90 1 80"
    sum=$(cksum <"$RUN/demo.rec")
    for args in "--bench demo.rec --log demo.rec" "--bench demo.rec --log sub/../demo.rec" \
        "--bench sub/hard.rec --log demo.rec" "--play demo.rec --log ./demo.rec" \
        "--heightmap island.png --log island.png"; do
        rm -f "$RUN/status" "$RUN/stdout.txt"
        # shellcheck disable=SC2086
        start_program $args
        status=$(wait_program 30)
        [ "$status" = 2 ] || fail "'$args' gave status $status, not 2"
        grep -q '^flythrough: --log .* is the same file as ' "$RUN/stderr.txt" ||
            fail "'$args' said: $(cat "$RUN/stderr.txt")"
        [ ! -f "$RUN/stdout.txt" ] || fail "'$args' started the program"
        [ -z "$(ls "$RUN/data")" ] || fail "'$args' wrote $(ls "$RUN/data")"
    done
    [ "$(cksum <"$RUN/demo.rec")" = "$sum" ] || fail "demo.rec changed"
    [ -s "$RUN/island.png" ] || fail "island.png changed"
}

# Tab is an ordinary key: a recorded release shows the statistics above the
# frame rate, a live one (which also ends the playback) hides them again.
# The statistics count as shown only with the camera in the sky (nothing lit
# beside or above the text), which it reaches before the recorded Tab: before
# that the terrain itself lights their place, and a live Tab then would come
# before the recorded one, ending the playback and showing them.
case_stats_tab() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    # Pitch up to the sky, then Tab released at tick 60.
    write_recording "$RUN/sky.rec" 0 "5 2 512 309" "35 2 512 384" "59 0 9" "60 1 9" "9000 1 80"
    start_program --play sky.rec
    wait_drawing 120
    statistics() { lit "$1" 400x70+0+640; }
    # Sky everywhere but the overlay's text, the rows below it included:
    # while the camera still pitches up, terrain in the lower left lights the
    # statistics' region too, and a live Tab then (before the recorded one)
    # ends the playback and turns the statistics on for good.
    sky() {
        ! gt "$(lit "$1" 1024x560+0+0)" 0 && ! gt "$(lit "$1" 600x208+424+560)" 0 &&
            ! gt "$(lit "$1" 424x28+0+740)" 0
    }
    i=0
    while screenshot "$WORK/tab.png" && ! { sky "$WORK/tab.png" && gt "$(statistics "$WORK/tab.png")" 0.01; }; do
        i=$((i + 1))
        [ $i -gt 120 ] && fail "no statistics in the sky after the recorded Tab"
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

# Under nohup SIGHUP is ignored from the start: it stays so, and a benchmark
# runs on to its end; SIGTERM still ends it.
case_nohup() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    write_flight "$RUN/flight.rec" 200
    IGNORED=HUP start_program --bench flight.rec
    wait_drawing 120
    kill -s HUP "$(cat "$RUN/pid")"
    status=$(wait_program 120)
    [ "$status" = 0 ] || fail "an ignored SIGHUP gave status $status"
    grep -Eq "$(figures_pattern 1 1 '')" "$RUN/out.txt" || fail "no figures line"
    rm -f "$RUN/status"
    IGNORED=HUP start_program --bench flight.rec
    wait_drawing 120
    kill -s TERM "$(cat "$RUN/pid")"
    status=$(wait_program 30)
    [ "$status" = 143 ] || fail "SIGTERM beside an ignored SIGHUP gave status $status"
}

# A signal during the largest build or its save ends the program through
# its clean-ups within a second: the log written (the watchdog's _exit
# would leave it empty), no temporary file, no partial cache.
case_signal_during_build() {
    start_xvfb
    for phase in build save; do
        make_run_dir
        rm -f "$RUN/status"
        start_program --side 8193 --log frames.csv
        if [ $phase = build ]; then
            started() { [ "$(cat "$RUN/stdout.txt" 2>/dev/null | wc -l)" = 2 ]; }
            wait_for 60 "no start-up lines" started
            sleep 0.5
        else
            saving() {
                [ -f "$RUN/status" ] && fail "ended before its save: $(cat "$RUN/status")"
                ls "$RUN"/data/*.tmp >/dev/null 2>&1
            }
            wait_for 300 "the save never began" saving
        fi
        t0=$(now_ms)
        kill -s TERM "$(cat "$RUN/pid")"
        wait_for 5 "$phase: still running after 5 s" test -f "$RUN/status"
        elapsed=$(($(now_ms) - t0))
        status=$(wait_program 5)
        echo "SIGTERM during the $phase: status $status after $elapsed ms"
        [ "$status" = 143 ] || fail "$phase: status $status, not 143"
        [ "$(head -1 "$RUN/frames.csv")" = "run,frame,ms,frame_ms,tick,vertices,indices,producer_us" ] ||
            fail "$phase: the log was not written (no orderly end)"
        [ "$elapsed" -le 1200 ] || fail "$phase: ended only after $elapsed ms"
        ! ls "$RUN"/data/*.tmp >/dev/null 2>&1 || fail "$phase: left $(ls "$RUN/data")"
        if [ -e "$RUN/data/mpd-8193.pt" ]; then
            # The save may have been done just before the signal: then whole.
            [ $phase = save ] && [ "$(stat -c %s "$RUN/data/mpd-8193.pt")" = 358001400 ] ||
                fail "$phase: a partial cache"
        fi
    done
}

# Temporary files that killed saves left in data/ go at the next start;
# one whose writer still runs stays.
case_stale_temporaries() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    head -c 1000000 /dev/zero >"$RUN/data/mpd_2k.pt.1999999999.tmp"
    head -c 1000000 /dev/zero >"$RUN/data/mpd-8193.pt.1999999998.tmp"
    sleep 600 &
    sleeper=$!
    head -c 10 /dev/zero >"$RUN/data/mpd_2k.pt.$sleeper.tmp"
    start_program
    wait_drawing 120
    xdotool key Escape
    status=$(wait_program 30)
    kill "$sleeper"
    [ "$status" = 0 ] || fail "Esc gave status $status"
    [ "$(ls "$RUN/data" | grep -c '\.tmp$')" = 1 ] && [ -f "$RUN/data/mpd_2k.pt.$sleeper.tmp" ] ||
        fail "data/ holds $(ls "$RUN/data")"
}

# The cache cut short and copied back in place while the program flies (it
# would have ended it with SIGBUS, status 135): the flight goes on over the
# terrain it loaded, to Esc.
case_cache_changed() {
    start_xvfb
    make_run_dir "$CACHE_DIR/mpd_2k.pt"
    # Turns for minutes: the producer reads ever other records.
    write_recording "$RUN/turn.rec" 0 "1 0 48" "5 2 412 384" "9000 1 80"
    start_program --play turn.rec
    wait_drawing 120
    truncate -s 0 "$RUN/data/mpd_2k.pt"
    sleep 1
    cp "$CACHE_DIR/mpd_2k.pt" "$RUN/data/mpd_2k.pt"
    truncate -s 4096 "$RUN/data/mpd_2k.pt"
    sleep 1
    [ ! -f "$RUN/status" ] || fail "ended with $(cat "$RUN/status") when its cache changed"
    xdotool key Escape
    status=$(wait_program 30)
    [ "$status" = 0 ] || fail "Esc gave status $status"
}

"case_$1"
