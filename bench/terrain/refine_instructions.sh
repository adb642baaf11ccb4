#!/bin/sh
# Instructions per strip vertex of both refinement routines over the views
# of `terrain_bench --refine` (the five fixed ones and the flight's 64), as
# callgrind counts them inside the routine; the load of the cache is not
# counted.  "baseline" is the plain routine's walk without its AVX build
# (the same as "plain" where the processor has no AVX).
#
#   bench/terrain/refine_instructions.sh [TERRAIN_BENCH] CACHE
set -eu
usage="usage: refine_instructions.sh [TERRAIN_BENCH] CACHE"
. "$(dirname "$0")/../../tools/usage.sh"
check_usage 1 2 "$@"
if [ $# -eq 1 ]; then
    bench=$(dirname "$0")/../../build/bench/terrain/terrain_bench
else
    bench=$1
    shift
fi
cache=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-29s %12s %12s %12s\n' view "plain Ir/v" "baseline" "sse Ir/v"
for view in 0 1 2 3 4 flight; do
    line=""
    for routine in plain baseline sse; do
        case $routine in
        plain) name=refine_terrain ;;
        baseline) name=refine_terrain_baseline ;;
        sse) name=refine_terrain_3dnow ;;
        esac
        valgrind --tool=callgrind --collect-atstart=no --toggle-collect="$name()" \
            --callgrind-out-file="$work/out" \
            "$bench" --refine-once "$cache" "$routine" "$view" >"$work/stdout" 2>"$work/log"
        title=$(sed 's/: .*//' "$work/stdout")
        vertices=$(sed 's/.*: \([0-9]*\) strip vertices/\1/' "$work/stdout")
        ir=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$work/out")
        line="$line $(awk -v ir="$ir" -v n="$vertices" 'BEGIN { printf "%12.1f", ir / n }')"
    done
    printf '%-29s%s\n' "$title" "$line"
done
