// desktop.h - desktop use: the screen the picture follows, the ways the
// terrain is shown, and the keys for them.
//
// Screen: the viewport, the projection's aspect, the overlay's pixel units
// and the joystick centre follow the drawable, at start and whenever the
// window is resized or moved (the platform's platform_hooks.screen_change): the centre
// at once, for the cursor events of the same tick; the GL state at the start
// of the next frame.  With no option given this is the defined 1024 x 768
// screen with its centre at (512, 384).
//
// Keys (desktop_input_handler, ahead of the flight handler in the chain; it
// takes its own keys and passes every other event on).  Keys that switch act
// on release, so that a held key's auto-repeat does not switch back and
// forth; the detail keys act on press, auto-repeat stepping on:
//   F (release)    freeze the level of detail: the producer keeps refining
//                  the view of that moment (culling included) while the
//                  camera flies on; F again follows the camera
//   W (release)    wireframe, shaded, shaded with wireframe, levels
//   C (release)    contour lines in the shaded views
//   F1 (release)   the keys on screen, until F1 again
//   F12 (release)  screenshot: the next frame as flythrough-NNNN.png
//   + / - (press)  detail up / down one step (main keyboard or keypad)
//   Home (press)   back to the start pose, at rest (reset_camera)
// They are ordinary key events: recorded, replayed, and ending an
// interactive playback like any key.
//
// The shaded views fill the triangles, coloured by height and lit by the sun
// (app/shading.h: texture coordinates generated from the vertex, no work per
// vertex anywhere), with distance fog and a depth test; "both" draws the
// lines over the fill (polygon offset).  Without a depth buffer in the
// window they draw into a framebuffer object, copied to the window before
// the overlay.  The levels view draws the wireframe coloured by each
// vertex's refinement level.  The wireframe view draws exactly the defined
// frame: no depth test, no fog, only the colour buffer cleared.
#pragma once
#include <cstdint>

#include "app/camera.h"
#include "app/options.h"
#include "platform/platform.h"

// Set from the command line before start_up (the defaults otherwise):
// window or full screen and its size, the view, the detail step.
void set_desktop_options(const Options& options);

struct Desktop {
    // What start_up asks set_video_mode for.
    int32_t request_width = screen_width, request_height = screen_height;
    int32_t request_fullscreen = fullscreen;
    int32_t view_style = VIEW_WIREFRAME;  // VIEW_WIREFRAME, VIEW_SHADED, VIEW_BOTH, VIEW_LEVELS
    // Where the shaded views get their depth buffer (start_desktop,
    // platform/depth_target.h): the window's, which only --view asks for, or
    // a framebuffer object's; DEPTH_NONE (0): W passes them over.
    int32_t depth_path = 0;
    int32_t detail_step = 0;  // D = detail_factor(detail_step), terrain_render/detail.h
    bool lod_frozen = false;  // F: no view is published to the producer
    bool help_shown = false;  // F1
    // The drawable in pixels: the viewport, the projection's aspect and the
    // overlay's units.
    int32_t drawable_width = screen_width, drawable_height = screen_height;
    // Between the keys and the frame (app/desktop_draw.cpp draws): a resize
    // whose GL state is still to be set, a screenshot asked for, and the short
    // message shown top left (a new detail, a screenshot's name) until a clock
    // time (0: none).
    bool screen_changed = false;
    bool screenshot_requested = false;
    char message[96] = {};
    uint32_t message_until = 0;
};
extern Desktop desktop;

uint8_t desktop_input_handler(const InputEvent* event);
// After set_video_mode: reports a full-screen request that fell back to a
// window (standard error), follows the screen, publishes D, sets the
// platform's hook.
void start_desktop();
// The screen now at `area` (screen pixels and drawable): the joystick centre
// at once, the viewport and projection at the next frame.
void follow_screen_area(const ScreenArea& area);
// The message for the next two seconds.
void show_message(const char* format, ...);

// --- pixel-space drawing (app/desktop_draw.cpp) -----------------------------------
// The font of every overlay text, loaded at start-up (-1 before).
extern int32_t overlay_font;
// The projection for the drawable (desktop.drawable_width x _height).
void set_projection();
// The frame's parts, in draw_frame's order.  begin_frame: a pending resize,
// then the clear.  draw_terrain: the strip in the current view.
// draw_overlay: the frame-rate text (or the statistics with it), leaving the
// state as it found it; begin_overlay and end_overlay are its state changes
// before and after the text (pixel units, origin at the text's).
// draw_desktop_overlay: the detail line, the help box and a pending
// screenshot, after the frame-rate overlay and before the swap; nothing in
// the default state.
void begin_frame();
void draw_terrain();
void draw_overlay();
void begin_overlay();
void end_overlay();
void draw_desktop_overlay();
