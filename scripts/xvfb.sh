# xvfb.sh - sourced by the scripts, tests, tools and benchmarks that need a
# private X server.
#
# xvfb_start DIR [SCREEN]: starts Xvfb on a free display (it picks the
# number itself and writes it to DIR/display; its log is DIR/xvfb.log),
# screen SCREEN (1024x768x24 by default), and returns once the server
# answers, with XVFB_PID set and DISPLAY exported.  A client started before
# that gets no more than "Can't open display".  -noreset: the probe is the
# server's first client, and its leaving must not reset the server under
# the next one.  Returns 1, the log on standard error, when the server ends
# or does not answer within 20 s.  Needs xdpyinfo (x11-utils).
xvfb_start() {
    Xvfb -displayfd 3 -screen 0 "${2:-1024x768x24}" -nolisten tcp -noreset 3>"$1/display" \
        2>"$1/xvfb.log" &
    XVFB_PID=$!
    xvfb_tries=0
    # The number is whole once its line has ended.
    until grep -q '^[0-9][0-9]*$' "$1/display" &&
        DISPLAY=":$(cat "$1/display")" xdpyinfo >/dev/null 2>&1; do
        xvfb_tries=$((xvfb_tries + 1))
        if [ $xvfb_tries -gt 200 ] || ! kill -0 "$XVFB_PID" 2>/dev/null; then
            echo "Xvfb did not start" >&2
            cat "$1/xvfb.log" >&2
            return 1
        fi
        sleep 0.1
    done
    DISPLAY=":$(cat "$1/display")"
    export DISPLAY
}
