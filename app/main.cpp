// main.cpp - the fly-through: the command line, start-up, then ticks and
// frames for ever, or the runs of a benchmark.  The process ends inside the
// input handling (Esc, end of a playback) or at the end of the benchmark.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "app/loop.h"
#include "app/bench.h"
#include "app/options.h"
#include "app/stats.h"
#include "app/terrain_source.h"
#include "app/desktop.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "terrain_render/ring.h"

// Whether start_playback will open `path`: a regular file that opens.
static bool can_play(const char* path)
{
    FILE* file = open_regular_file(path, 0);
    if (!file) return false;
    fclose(file);
    return true;
}

static int cannot_open(const char* path)
{
    fprintf(stderr, "flythrough: cannot open %s\n", path);
    return 1;
}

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

    // The log replaces its file at the end: naming an input there would
    // destroy that input.
    for (const char* input : {options.bench, options.play, options.heightmap})
        if (options.log && input && same_file(options.log, input)) {
            fprintf(stderr, "flythrough: --log %s is the same file as %s\n", options.log, input);
            print_usage(stderr);
            return 2;
        }

    char note[96];
    if (detail_note(options, note, sizeof note)) fprintf(stderr, "flythrough: %s\n", note);

    choose_refine_routine(options.refine);
    stats_shown = options.stats;
    // Refusals come before the display is switched: the benchmark's
    // recording, the log, the terrain's own checks and an import, a file
    // that cannot be played.
    if (options.bench && bench_prepare(options.bench, options.repeat) < 0) return 1;
    if (options.log && open_frame_log(options.log) < 0) return 1;
    HeightmapChoice heightmap;
    heightmap.vscale = options.vscale;
    heightmap.heights = options.heights;
    heightmap.scale = options.scale;
    heightmap.true_scale = options.true_scale;
    if (prepare_terrain(options.heightmap, options.side, heightmap) < 0) return 1;
    if (options.play && !can_play(options.play)) return cannot_open(options.play);
    // "--play FILE": a scripted run that starts with a playback of FILE, as
    // releasing P starts one of "rec".  A benchmark sets its own hooks.
    if (!options.bench) {
        platform_hooks.playback_start = note_playback_start;
        platform_hooks.playback_end = print_playback_summary;
    }
    set_desktop_options(options);
    if (start_up() < 0) return -1;
    keep_libraries_loaded();
    if (options.bench) run_benchmark();
    uint32_t last = clock_ms();
    if (options.play && start_playback(options.play) < 0) exit(cannot_open(options.play));
    stats_begin_run(1, true);
    for (;;) {
        last = run_ticks(clock_ms(), last);
        draw_frame();
    }
}
