// main.cpp - the fly-through: the command line, start-up, then ticks and
// frames for ever.  The process ends inside the input handling (Esc, end of a
// playback).
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "app/options.h"
#include "app/views.h"
#include "platform/os.h"
#include "platform/platform.h"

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

    // "--play FILE": a scripted run that starts with a playback of FILE, as
    // releasing P starts one of "rec".
    playback_start_hook = note_playback_start;
    playback_end_hook = print_playback_summary;
    set_desktop_options(options);
    if (start_up() < 0) return -1;
    keep_libraries_loaded();
    uint32_t last = clock_ms();
    if (options.play && start_playback(options.play) < 0) {
        fprintf(stderr, "flythrough: cannot open %s\n", options.play);
        exit(1);
    }
    for (;;) {
        last = run_ticks(clock_ms(), last);
        draw_frame();
    }
}
