// main.cpp - the fly-through: the command line, start-up, then ticks and
// frames for ever, or the runs of a benchmark.  The process ends inside the
// input handling (Esc, end of a playback) or at the end of the benchmark.
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "app/bench.h"
#include "app/options.h"
#include "app/stats.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "terrain_render/ring.h"

int main(int argc, char** argv)
{
    Options options;
    char error[256];
    switch (parse_options(argc, argv, &options, error, sizeof error)) {
    case OPTIONS_HELP: print_help(stdout); return 0;
    case OPTIONS_VERSION: printf("%s\n", program_version()); return 0;
    case OPTIONS_BAD:
        fprintf(stderr, "%s\n", error);
        print_usage(stderr);
        return 2;
    default: break;
    }

    if (options.refine != REFINE_AUTO)
        forced_refine_routine =
            options.refine == REFINE_SSE ? refine_terrain_3dnow : refine_terrain;
    stats_shown = options.stats;
    // Refusals come before the display is switched.
    if (options.bench && bench_prepare(options.bench, options.repeat) < 0) return 1;
    if (options.log && open_frame_log(options.log) < 0) return 1;

    // "--play FILE": a scripted run that starts with a playback of FILE, as
    // releasing P starts one of "rec".  A benchmark sets its own hooks.
    if (!options.bench) {
        playback_start_hook = note_playback_start;
        playback_end_hook = print_playback_summary;
    }
    if (start_up() < 0) return -1;
    keep_libraries_loaded();
    if (options.bench) run_benchmark();
    uint32_t last = clock_ms();
    if (options.play && start_playback(options.play) < 0) {
        fprintf(stderr, "flythrough: cannot open %s\n", options.play);
        exit(1);
    }
    stats_begin_run(1, true);
    for (;;) {
        last = run_ticks(clock_ms(), last);
        draw_frame();
    }
}
