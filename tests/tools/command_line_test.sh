#!/bin/sh
# command_line_test.sh TOOLS_DIR BENCH_DIR NAME=PROGRAM...: for every tool and
# benchmark, "--help" prints the usage on standard output and exits 0; an
# unknown option, or arguments that do not fit, print it on standard error
# and exit 2 without doing anything else.
set -u
tools_dir=$1
bench_dir=$2
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/command_line_test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

# NAME=PROGRAM lines: the programs of this build, then the shell tools.
programs=$(printf '%s\n' "$@" "prepare_run_dir.sh=$tools_dir/prepare_run_dir.sh" \
    "record_demo.sh=$tools_dir/record_demo.sh" "plot_frames=$tools_dir/plot_frames" \
    "refine_instructions.sh=$bench_dir/terrain/refine_instructions.sh" \
    "refine_versus.py=$bench_dir/terrain/refine_versus.py" \
    "views.sh=$bench_dir/views.sh")
program_of() { printf '%s\n' "$programs" | awk -F= -v n="$1" '$1 == n { sub(/^[^=]*=/, ""); print }'; }

# NAME STATUS ARGUMENTS: status 0 wants the usage on standard output, 2 on
# standard error, and nothing on the other.
while read -r name status arguments; do
    program=$(program_of "$name")
    [ -n "$program" ] || continue  # not built here
    # shellcheck disable=SC2086
    (cd "$work" && "$program" $arguments >"$work/out" 2>"$work/err" </dev/null)
    got=$?
    what="$name $arguments"
    [ "$got" = "$status" ] || fail "$what: status $got, not $status"
    if [ "$status" = 0 ]; then usage=out other=err; else usage=err other=out; fi
    grep -q '^usage: ' "$work/$usage" || fail "$what: no usage on standard $usage"
    [ -s "$work/$other" ] && fail "$what: wrote to standard $other: $(head -c 200 "$work/$other")"
done <<'CASES'
terrain_bench 0 --help
terrain_bench 2 --bogus
terrain_bench 2 abc
terrain_bench 2 5 6
terrain_bench 2 --save
terrain_bench 2 --refine cache many
terrain_bench 2 --refine-warmth
terrain_bench 2 --refine-warmth cache many
terrain_bench 2 --import
terrain_bench 2 --import map.png --heights
inflate_bench 0 --help
inflate_bench 2 --bogus
inflate_bench 2 --rounds
frame 0 --help
frame 2 --bogus
frame 2
frame 2 demo.rec --rounds 0
frame 2 demo.rec --rounds many
frame 2 demo.rec --overlay
frame 2 demo.rec --overlay some
flight_check 0 --help
flight_check 2 --bogus x.rec
flight_check 2
make_font 0 --help
make_font 2 --bogus
make_font 2 font.ttf
zipcat 0 --help
zipcat 2 --bogus
zipcat 2 archive.zip
prepare_run_dir.sh 0 --help
prepare_run_dir.sh 2 --bogus
prepare_run_dir.sh 2 data
record_demo.sh 0 --help
record_demo.sh 2 --bogus
record_demo.sh 2
make_heightmap 0 --help
make_heightmap 2 --bogus
make_heightmap 2
make_heightmap 2 --shape cone
plot_frames 0 --help
plot_frames 2 --bogus
plot_frames 2 log.csv
terrain_bench 2 --load
refine_instructions.sh 0 --help
refine_instructions.sh 2 --bogus
refine_instructions.sh 2
refine_versus.py 0 --help
refine_versus.py 2 --bogus a b c
refine_versus.py 2 a b
refine_versus.py 2 a b c many
refine_versus.py 2 --cpu x a b c
refine_versus.py 2 a b c --cpu
terrain_bench 2 --refine-once
terrain_bench 2 --refine-once cache fast 0
terrain_bench 2 --refine-once cache plain 9
views.sh 0 --help
views.sh 2 --bogus
views.sh 2 flythrough
CASES
[ "$(ls -A "$work" | tr '\n' ' ')" = "err out " ] || fail "a tool left files: $(ls "$work")"
exit $failed
