// hooks.h - the platform layer's calls upward and its test seams, in one
// table: who sets each entry and when the layer calls it.
//
// Upward calls (each may be null; the layer then does without):
//   playback_start  each time a playback has started (its file opened).
//                   Set by main (note_playback_start) unless a benchmark
//                   runs; run_benchmark clears it.
//   playback_end    once when a playback reaches the end of its file: right
//                   before the process exits (main: print_playback_summary),
//                   or before process_input returns when input_sealed is set
//                   (run_benchmark: the run's end).
//   sealed_escape   a live key down of Esc while input_sealed is set
//                   (run_benchmark: the figures so far, exit 3).
//   screen_change   inside poll_event when the window was resized or moved;
//                   screen_area() then tells where it is (start_desktop:
//                   the desktop follows the screen).
// Test seams (the program leaves them as they start):
//   event_source      process_input's events: poll_event, or a test's
//                     scripted source with the same contract.
//   extension_string  where has_extension reads the extension list: null
//                     means the current context's GL_EXTENSIONS; tests put
//                     a driver's list here, with stand-in entry points, to
//                     run the paths Mesa does not offer.
#pragma once
#include <cstdint>

struct InputEvent;

struct PlatformHooks {
    void (*playback_start)();
    void (*playback_end)();
    void (*sealed_escape)();
    void (*screen_change)();
    int32_t (*event_source)(InputEvent* event);
    const char* (*extension_string)();
};
extern PlatformHooks platform_hooks;
