// main.cpp - the fly-through: start-up, then ticks and frames for ever.  The
// process ends inside the input handling (Esc, end of a playback).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "app/app.h"
#include "platform/os.h"
#include "platform/platform.h"

int main(int argc, char** argv)
{
    // "--play FILE": a scripted benchmark run that starts with a playback of
    // FILE, as releasing P starts one of "rec".
    const char* play = nullptr;
    if (argc == 3 && std::strcmp(argv[1], "--play") == 0) {
        play = argv[2];
    } else if (argc != 1) {
        fprintf(stderr, "usage: flythrough [--play RECORDING]\n");
        return 2;
    }

    playback_start_hook = note_playback_start;
    playback_end_hook = print_playback_summary;
    if (start_up() < 0) return -1;
    keep_libraries_loaded();
    uint32_t last = clock_ms();
    if (play && start_playback(play) < 0) {
        fprintf(stderr, "flythrough: cannot open %s\n", play);
        exit(1);
    }
    for (;;) {
        last = run_ticks(clock_ms(), last);
        draw_frame();
    }
}
