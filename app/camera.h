// camera.h - start-up and main loop, flight camera, frame-rate meter.
//
// The main loop runs fixed 30 ms simulation ticks (input, then one camera
// step each) and draws one frame per pass: terrain, the "%d fps" overlay,
// swap, meter.  The camera is a free flyer steered like a joystick: the
// cursor's offset from the screen centre sets the turn rates.  Desktop use
// (window, detail, freeze, views, help, screenshot) is app/desktop.h.  All camera
// and meter arithmetic is single precision.
#pragma once
#include <cstdint>
#include "platform/input.h"

extern const int32_t screen_width;   // 1024
extern const int32_t screen_height;  // 768
extern const int32_t color_bits;     // 16
extern const int32_t fullscreen;     // 1

// --- flight camera -------------------------------------------------------------
extern float camera_x, camera_y, camera_z;
extern float camera_yaw, camera_yaw_rate;
extern float camera_pitch, camera_pitch_rate;
extern float camera_speed, camera_acceleration;

// The joystick's centre in screen pixels (the coordinates of cursor events):
// the middle of the window, (512, 384) for the defined screen.
extern int32_t joystick_centre_x, joystick_centre_y;
// Back to the start pose, at rest (rates, speed and acceleration 0): by
// default (0, 0, 150) looking along +x, level; set_start_pose moves it (and
// the camera there) for a terrain of another size.
void reset_camera();
void set_start_pose(float x, float y, float z, float yaw, float pitch);

uint8_t flight_input_handler(const InputEvent* event);
void advance_camera();
void apply_camera_view();
// The statistics overlay (app/stats.h) is drawn while this is set; a release
// of Tab toggles it, --stats sets it at start.
extern bool stats_shown;

// --- frame-rate meter ----------------------------------------------------------
extern int32_t frame_rate;
void update_frame_rate();

// Meter state, exposed for tests.
extern uint32_t last_tick_stamp;
extern float rate_ring[10];
extern int32_t ring_position;
extern float rate_sum;
extern int32_t outlier_count;
// The counter the meter reads: null means read_time_stamp() (cpu.h); tests
// put a scripted counter here.
extern uint32_t (*frame_stamp_source)();

// --- main loop -------------------------------------------------------------------
constexpr uint32_t TICK_MS = 30;
// Number of ticks to simulate when the clock reads `now` and the next
// unsimulated tick starts at `last`: every full 30 ms strictly past `last`,
// taken modulo 2^32 so that the clock may wrap.
inline uint32_t ticks_due(uint32_t now, uint32_t last)
{
    uint32_t elapsed = now - last;
    return elapsed > TICK_MS ? (elapsed - 1) / TICK_MS : 0;
}

extern int32_t overlay_font;
// Start-up up to the running renderer and the centred cursor; -1 when the
// video mode cannot be set.
int32_t start_up();
// Fixed rendering state (wireframe, culling, projection).
void set_render_state();
// The projection for a drawable of view_width x view_height (desktop.h).
void set_projection();
// Runs the ticks due at `now`; returns the new `last`.
uint32_t run_ticks(uint32_t now, uint32_t last);
// One frame: clear, view, terrain, overlay, swap, meter.
void draw_frame();
// The overlay alone (fps text), leaving the state as it found it.
void draw_overlay();

// --- run summary (scripted playbacks) --------------------------------------------
// Frames drawn, clock and producer refinements when the current playback began.
extern uint32_t frames_drawn;
void note_playback_start();
void print_playback_summary();
