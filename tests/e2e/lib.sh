# lib.sh - helpers for the end-to-end tests: a private Xvfb, a run
# directory, the program in the background, screenshots.
# Expects FLYTHROUGH (the program), SOURCE_DIR (the repository).

set -u
WORK=$(mktemp -d "${TMPDIR:-/tmp}/flythrough-e2e.XXXXXX")
XVFB_PID=""
PROGRAM_PID=""
BUSY_PIDS=""

cleanup() {
    # The program itself, not only the subshell that waits for it: a program
    # left behind when its X server goes away spins at full speed.
    [ -n "${RUN:-}" ] && [ -f "$RUN/pid" ] && kill -9 "$(cat "$RUN/pid")" 2>/dev/null
    [ -n "$PROGRAM_PID" ] && kill "$PROGRAM_PID" 2>/dev/null
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    stop_busy
    if [ "${E2E_KEEP:-0}" = 1 ]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    for f in "${RUN:-}"/stdout.txt "${RUN:-}"/out.txt "${RUN:-}"/stderr.txt "$WORK/xvfb.log"; do
        [ -s "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }
    done
    exit 1
}

# wait_for SECONDS WHAT COMMAND...: runs COMMAND every 20 ms until it
# succeeds; fails with WHAT when SECONDS have gone by.
wait_for() {
    limit=$(($1 * 50)) what=$2
    shift 2
    i=0
    until "$@"; do
        i=$((i + 1))
        [ $i -gt $limit ] && fail "$what"
        sleep 0.02
    done
}

. "$SOURCE_DIR/scripts/xvfb.sh"

# A private Xvfb that answers (scripts/xvfb.sh); fail shows its log.
start_xvfb() {
    xvfb_start "$WORK" 2>/dev/null || fail "Xvfb did not start"
}

# A fresh run directory; with an argument, a terrain cache to put in data/.
make_run_dir() {
    RUN="$WORK/run"
    rm -rf "$RUN"
    "$SOURCE_DIR/tools/prepare_run_dir.sh" "$SOURCE_DIR/data" "$RUN" "${1:-}"
}

# Starts the program in the run directory; its status lands in $RUN/status,
# what it writes to its standard output (not stdout.txt) in $RUN/out.txt.
# SIGINT as a terminal's foreground program has it: a shell script's
# background job would have it ignored, which the program leaves so.  With
# IGNORED=SIG set, that signal is ignored from the start (as under nohup).
start_program() {
    # The pid file too is whole when it appears, and never the last run's.
    rm -f "$RUN/pid"
    (
        cd "$RUN" || exit 1
        env --default-signal=INT ${IGNORED:+--ignore-signal=$IGNORED} \
            "$FLYTHROUGH" "$@" >out.txt 2>stderr.txt &
        echo $! >pid.part && mv pid.part pid
        wait $!
        # Whole when it appears: wait_program reads it as soon as it exists.
        echo $? >status.part && mv status.part status
    ) &
    PROGRAM_PID=$!
}

# Waits for the program to end; prints its status.
wait_program() {
    timeout=${1:-60}
    i=0
    while [ ! -f "$RUN/status" ]; do
        i=$((i + 1))
        [ $i -gt $((timeout * 10)) ] && fail "program did not end within ${timeout}s"
        sleep 0.1
    done
    wait "$PROGRAM_PID" 2>/dev/null
    PROGRAM_PID=""
    cat "$RUN/status"
}

screenshot() {
    xwd -root -silent | convert xwd:- "$1"
}

# Fraction of lit pixels in a region WxH+X+Y of a screenshot (0 to 1).
lit() {
    convert "$1" -crop "$2" +repage -colorspace Gray -threshold 30% \
        -format "%[fx:mean]" info:
}

# Waits until the program draws: any lit pixel in the lower half, once a
# window named WINDOW_NAME (SDL: full screen) exists.
wait_drawing() {
    timeout=${1:-60}
    i=0
    while :; do
        [ -f "$RUN/status" ] && fail "program ended early with $(cat "$RUN/status")"
        if xdotool search --name "^${WINDOW_NAME:-SDL}\$" >/dev/null 2>&1; then
            screenshot "$WORK/poll.png"
            v=$(lit "$WORK/poll.png" 1024x384+0+384)
            awk -v v="$v" 'BEGIN { exit !(v > 0.001) }' && return 0
        fi
        i=$((i + 1))
        [ $i -gt $((timeout * 4)) ] && fail "nothing drawn within ${timeout}s"
        sleep 0.25
    done
}

# gt A B: A > B as numbers.
gt() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a > b) }'; }

# A recording: start tick, then "tick type code" or "tick 2 x y" records.
# write_recording FILE START RECORD...
write_recording() {
    python3 - "$@" <<'PY'
import struct, sys
out, start, records = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
data = struct.pack("<I", start)
for r in records:
    f = [int(v) for v in r.split()]
    if f[1] == 2:
        data += struct.pack("<IB3xHH", f[0], 2, f[2], f[3])
    else:
        data += struct.pack("<IB3xI", f[0], f[1], f[2])
open(out, "wb").write(data)
PY
}

# N busy processes (machine load) until stop_busy.
start_busy() {
    for _ in $(seq "$1"); do
        sh -c 'while :; do :; done' &
        BUSY_PIDS="$BUSY_PIDS $!"
    done
}
stop_busy() {
    for pid in $BUSY_PIDS; do kill "$pid" 2>/dev/null; done
    BUSY_PIDS=""
}
