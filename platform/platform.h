// platform.h - window, display mode, OpenGL context, clock, threads.
//
// SDL2 underneath.  The decisions (which display mode, whether an extension
// name is offered) are pure functions so that tests cover them without a
// window.
#pragma once
#include "platform/hooks.h"
#include <cstdint>

struct DisplayMode {
    int32_t width;
    int32_t height;
    int32_t bits_per_pixel;
    int32_t fields;  // 0: as enumerated; 0x1C0000: the three fields replaced
};

// Mode to apply for a request, given the current mode.
DisplayMode choose_display_mode(DisplayMode current, int32_t width, int32_t height,
                                int32_t color_bits, int32_t fullscreen);

// What set_video_mode makes of a request on this display.  Full screen:
// choose_display_mode decides the mode, and the requested size must be the
// current one or one the display offers (in any depth: the depth is taken as
// the display has it), else it falls back to a window.  A window
// (asked for, or the fallback) never changes the mode and has the requested
// size, cut to the display's usable area (usable sizes of 0 or less: no
// limit).
struct ScreenPlan {
    int32_t fullscreen;     // 1: full screen in `mode`; 0: a window
    int32_t fell_back;      // full screen asked for, but no mode of that size
    DisplayMode mode;       // full screen: the mode applied; a window: current
    int32_t width, height;  // the window's size (full screen: the request)
};
ScreenPlan plan_screen(DisplayMode current, const DisplayMode* offered, int32_t offered_count,
                       int32_t usable_width, int32_t usable_height, int32_t width, int32_t height,
                       int32_t color_bits, int32_t fullscreen);
// Whole-word search of a space-separated extension list.  A null list, a
// null or empty name, or a name containing a space is never found.
int32_t extension_in_list(const char* extensions, const char* name);
// Milliseconds for `count` counter ticks past the origin: one single-
// precision product, nearest integer (ties to even), low 32 bits.
uint32_t clock_ms_from_count(uint64_t count, float factor);

// Contract:
// - platform_init: stdout goes to "stdout.txt" (redirect_output, os.h: line
//   buffered, never waiting on a FIFO), the clock origin is taken
//   here (clock_ms starts near 0; callers only use differences), SDL video
//   starts and the window exists: borderless, 1024 x 768 at (0, 0), hidden.
// - set_video_mode: -1 with one line on standard error when there is no
//   display: SDL found none to open and fell back on its offscreen or dummy
//   driver, which are taken only when chosen through SDL_VIDEODRIVER.
// - set_video_mode: 0 with the context current on the calling thread, the
//   window shown (SDL gives no focus to a hidden window, so it is shown here
//   rather than by the activation), the viewport set and the entry points
//   fetched; -1 only when no context at all can be made.  Asks for a
//   double-buffered R5 G6 B5 surface, with a depth buffer of
//   depth_buffer_bits when asked for; without such a visual, one without
//   depth, then whatever the display offers.  The request goes through plan_screen
//   (video_plan() tells the outcome): full screen is the borderless window
//   at (0, 0) titled "SDL"; a window (fullscreen 0, or the fallback) is a
//   resizable window with a border, titled window_title, at (0, 0).
// - Activation changes arrive as SDL window events inside poll_event(), which
//   calls handle_activation(): in full screen, losing focus leaves no
//   context current, minimises the window and restores the desktop mode;
//   gaining it applies the mode again, restores the window and makes the
//   context current.  A window goes on drawing without focus: nothing then.
// - A window that is resized or moved (SDL window events inside poll_event)
//   calls platform_hooks.screen_change; screen_area() then tells where it is.
// - Swap control: has_extension("WGL_EXT_swap_control") is 1 whenever a
//   context exists, and wglSwapIntervalEXT_ptr then calls SDL's swap-interval
//   call (GLX swap control on X11).  It returns 1 on success, 0 when the
//   window system refuses (Xvfb does: swaps are unthrottled there anyway).

void platform_init();
void platform_shutdown();
int32_t set_video_mode(int32_t width, int32_t height, int32_t color_bits, int32_t fullscreen);
int32_t swap_buffers();
uint32_t clock_ms();
int32_t has_extension(const char* name);
// has_extension reads platform_hooks.extension_string's list when a test
// puts one there (platform/hooks.h), with stand-in entry points below.
void handle_activation(int32_t active);
// 0 while a full screen has given the display back because another window
// has the focus (the context released: frames draw nothing until the focus
// returns); 1 otherwise, a window drawing behind others included.
int32_t display_active();
// Waits until a window-system event is pending (a focus change among them),
// at most `milliseconds`, without taking it from the queue.
void wait_for_events(uint32_t milliseconds);
// The outcome of the last set_video_mode (all zero before it).
ScreenPlan video_plan();
// The title of a window (not full screen); null: "SDL".  Set before
// set_video_mode.
extern const char* window_title;
// Depth bits the pixel format asks for, set before platform_init: 0, the
// defined format (no depth buffer), or 16 for runs that may show the shaded
// views (a display without such a visual gives none).
extern int32_t depth_buffer_bits;
// The window in screen pixels (position and size, the coordinates of cursor
// events) and its drawable in pixels (the viewport).  All zero without a
// window.
struct ScreenArea {
    int32_t x, y, width, height;
    int32_t drawable_width, drawable_height;
};
ScreenArea screen_area();
// Ctrl-C (SIGINT), SIGTERM or SIGHUP (each unless it was ignored when the
// program started): the first one asks for an orderly end, which poll_event()
// carries out through exit(128 + signal) so that every clean-up runs (display
// mode, recording file, producer thread, log); the terrain build, its save
// and the import give up at once on it.  A second one ends the process at
// once, and so does a watchdog when the orderly end has not come within 0.8 s
// (start-up blocked, a long tick); both remove the cache file being written.
// 0 while none has arrived.
int32_t pending_interrupt();
// The cursor in screen pixels, y down: the window's position plus SDL's
// window-relative mouse state (SDL's global query can keep a stale position
// under Xvfb).  (0, 0) before there is a window.
void get_cursor_position(int32_t* x, int32_t* y);
// Moves the cursor to (x, y) in screen pixels.
void set_cursor_position(int32_t x, int32_t y);

// start_thread: a new thread calls routine(0) at once; null when no thread
// could be started.  join_thread waits for it, frees the handle and returns
// the routine's result (-1 for a null handle).
struct PlatformThread;
PlatformThread* start_thread(int32_t (*routine)(int32_t));
int32_t join_thread(PlatformThread* thread);

// Any GL entry point by name, null when the driver has none (callers ask
// has_extension first).
void* gl_entry_point(const char* name);

// Extension entry points, null when the driver does not offer them.  Users
// ask has_extension() first.  The _ptr suffix keeps them apart from the
// functions of the same names that libGL exports.
using PFN_VertexArrayRangeNV = void (*)(int32_t size, const void* pointer);
using PFN_AllocateMemoryNV = void* (*)(int32_t size, float read_frequency, float write_frequency,
                                       float priority);
using PFN_FreeMemoryNV = void (*)(void* pointer);
using PFN_GenFencesNV = void (*)(int32_t n, uint32_t* fences);
using PFN_DeleteFencesNV = void (*)(int32_t n, const uint32_t* fences);
using PFN_SetFenceNV = void (*)(uint32_t fence, uint32_t condition);
using PFN_TestFenceNV = uint8_t (*)(uint32_t fence);
using PFN_SwapIntervalEXT = int (*)(int interval);
extern PFN_VertexArrayRangeNV glVertexArrayRangeNV_ptr;
extern PFN_AllocateMemoryNV wglAllocateMemoryNV_ptr;
extern PFN_FreeMemoryNV wglFreeMemoryNV_ptr;
extern PFN_GenFencesNV glGenFencesNV_ptr;
extern PFN_DeleteFencesNV glDeleteFencesNV_ptr;
extern PFN_SetFenceNV glSetFenceNV_ptr;
extern PFN_TestFenceNV glTestFenceNV_ptr;
extern PFN_SwapIntervalEXT wglSwapIntervalEXT_ptr;
