// loop.h - start-up order, the fixed-step tick loop and one drawn frame.
//
// The main loop runs fixed 30 ms simulation ticks (input, then one camera
// step each) and draws one frame per pass: terrain, the "%d fps" overlay,
// the desktop overlay (app/desktop.h), swap, meter (app/meter.h).
#pragma once
#include <cstdint>

constexpr uint32_t TICK_MS = 30;
// Number of ticks to simulate when the clock reads `now` and the next
// unsimulated tick starts at `last`: every full 30 ms strictly past `last`,
// taken modulo 2^32 so that the clock may wrap.
inline uint32_t ticks_due(uint32_t now, uint32_t last)
{
    uint32_t elapsed = now - last;
    return elapsed > TICK_MS ? (elapsed - 1) / TICK_MS : 0;
}

// --refine: REFINE_PLAIN or REFINE_SSE forces refine_terrain or
// refine_terrain_3dnow (forced_refine_routine); REFINE_AUTO leaves the choice
// to the processor.  Before start_up.
void choose_refine_routine(int32_t refine);
// Start-up up to the running renderer and the centred cursor; -1 when the
// video mode cannot be set.
int32_t start_up();
// Fixed rendering state (wireframe, culling, projection).
void set_render_state();
// Runs the ticks due at `now`; returns the new `last`.
uint32_t run_ticks(uint32_t now, uint32_t last);
// One frame: clear, view, terrain, overlay, swap, meter.
void draw_frame();
// The same with `overlay` drawn in the frame-rate overlay's place (for
// bench/frame, to see what its parts cost).
void draw_frame_with_overlay(void (*overlay)());

// --- run summary (scripted playbacks) --------------------------------------------
// The frames, clock and producer refinements when the current playback
// began, and the line printed when it ends.
void note_playback_start();
void print_playback_summary();
