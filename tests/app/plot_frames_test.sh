#!/bin/sh
# plot_frames_test.sh PLOT_FRAMES: the plot of a small log with its
# figures, and the refusal of logs it cannot read.
set -u
plot=$1
fail() { echo "plot_frames_test: $*" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
header="run,frame,ms,frame_ms,tick,vertices,indices,producer_us"

# Run 2's producer is twice as fast, and its first frame has no strip yet
# (no time: left out of the rate, not divided by); run 3 has none at all.
{
    echo "$header"
    for run in 1 2; do
        ms=0
        for frame in 1 2 3 4 5 6 7 8; do
            ms=$((ms + 7 + frame % 3))
            us=$((420 / run))
            [ "$run$frame" = 21 ] && us=0
            echo "$run,$frame,$ms.000,$((7 + frame % 3)).000,$((ms / 30)),$((900 + frame)),1500,$us"
        done
    done
    echo "3,1,8.000,8.000,0,0,0,0"
} >"$dir/log.csv"
"$plot" "$dir/log.csv" "$dir/log.png" >"$dir/out" 2>"$dir/err" || fail "status $?: $(cat "$dir/err")"
[ "$(head -c 8 "$dir/log.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "no PNG written"
# Frame times 7, 7, 8, 8, 8, 9, 9, 9 in both; rates 901 to 908 over 420 us
# (median 904.5 / 420 = 2.15) and 902 to 908 over 210 (905 / 210 = 4.31).
cat >"$dir/expected" <<'END'
run 1: 8 frames, frame time median 8.00 ms, 99th percentile 9.00 ms, refinement median 2.2 M strip vertices/s
run 2: 8 frames, frame time median 8.00 ms, 99th percentile 9.00 ms, refinement median 4.3 M strip vertices/s
run 3: 1 frame, frame time median 8.00 ms, 99th percentile 8.00 ms, no strip timed
END
cmp -s "$dir/out" "$dir/expected" || fail "figures: $(cat "$dir/out")"

# Each bad log: status 1, one line naming it, nothing written.
printf '' >"$dir/empty.csv"
printf 'a,b\n1,2\n' >"$dir/header.csv"
printf '%s\n' "$header" >"$dir/none.csv"
printf '%s\n1,1,7.0,7.0,0,900\n' "$header" >"$dir/short.csv"
printf '%s\n1,1,7.0,x,0,900,1500,420\n' "$header" >"$dir/words.csv"
for log in empty header none short words missing; do
    "$plot" "$dir/$log.csv" "$dir/$log.png" 2>"$dir/err"
    status=$?
    [ $status -eq 1 ] || fail "$log: status $status, not 1"
    [ "$(wc -l <"$dir/err")" = 1 ] && grep -q "$log.csv" "$dir/err" || fail "$log: $(cat "$dir/err")"
    [ ! -e "$dir/$log.png" ] || fail "$log: a plot was written"
done
"$plot" "$dir/log.csv" 2>/dev/null
[ $? -eq 2 ] || fail "one argument: status not 2"
exit 0
