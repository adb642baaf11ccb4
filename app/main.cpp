// main.cpp - the fly-through: start-up, then ticks and frames for ever.  The
// process ends inside the input handling (Esc, end of a playback).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "app/app.h"
#include "platform/platform.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FLY_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define FLY_ASAN 1
#endif

#if defined(FLY_ASAN) && defined(__linux__)
#include <dlfcn.h>
#include <link.h>
// The GL driver is unloaded at exit; its own small leaks are then reported
// against unknown modules that no suppression can name.  Keeping every
// loaded library mapped lets the leak checker attribute them.
static int pin_library(dl_phdr_info* info, size_t, void*)
{
    if (info->dlpi_name && info->dlpi_name[0])
        dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}
static void pin_loaded_libraries() { dl_iterate_phdr(pin_library, nullptr); }
#else
static void pin_loaded_libraries() {}
#endif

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

    playback_end_hook = print_playback_summary;
    if (start_up() < 0) return -1;
    pin_loaded_libraries();
    uint32_t last = clock_ms();
    if (play) {
        if (start_playback(play) < 0) {
            fprintf(stderr, "flythrough: cannot open %s\n", play);
            exit(1);
        }
        note_playback_start();
    }
    for (;;) {
        last = run_ticks(clock_ms(), last);
        draw_frame();
    }
}
