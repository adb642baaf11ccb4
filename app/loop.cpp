// loop.cpp - start-up order, the fixed-step tick loop and one drawn frame.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include "platform/gl.h"
#include "app/loop.h"

#include "app/camera.h"
#include "app/desktop.h"
#include "app/meter.h"
#include "app/options.h"
#include "app/stats.h"
#include "app/terrain_source.h"
#include "fileio/files.h"
#include "overlay/overlay.h"
#include "platform/cpu.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "terrain_build/terrain.h"
#include "terrain_render/ring.h"
#include "terrain_render/strip.h"
#include "terrain_render/view.h"

static const char* gl_string(GLenum name)
{
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : "";
}

void set_render_state()
{
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    set_projection();
}

void choose_refine_routine(int32_t refine)
{
    forced_refine_routine = refine == REFINE_PLAIN ? refine_terrain
                            : refine == REFINE_SSE ? refine_terrain_3dnow
                                                   : nullptr;
}

int32_t start_up()
{
    platform_init();
    atexit(platform_shutdown);
    window_title = "flythrough";
    if (set_video_mode(desktop.request_width, desktop.request_height, color_bits,
                       desktop.request_fullscreen) < 0)
        return -1;
    start_desktop();
    identify_processor();
    printf("%s, %d MHz\n", processor_name, int32_t(std::lrintf(processor_hz * 1e-6f)));
    const char* version = gl_string(GL_VERSION);
    const char* renderer = gl_string(GL_RENDERER);
    const char* vendor = gl_string(GL_VENDOR);
    printf("%s %s %s\n", vendor, renderer, version);
    add_input_handler(flight_input_handler);
    add_input_handler(desktop_input_handler);  // sees the events first
    add_search_root("data");
    overlay_font = load_font("verdana.fnt");
    terrain_ready_hook = renderer_start;
    // What saves cut off by a kill left behind (a whole cache's size each).
    remove_stale_temporaries("data");
    load_or_build_terrain();
    // A build or save that an interrupt cut short leaves no terrain: the
    // orderly end comes here rather than at the first tick (the libraries
    // kept loaded, as main does, for the leak check's sake).
    if (int32_t signal_number = pending_interrupt()) {
        keep_libraries_loaded();
        exit(128 + signal_number);
    }
    // Unthrottled swaps, so that the meter shows what the renderer can do.
    if (has_extension("WGL_EXT_swap_control") && wglSwapIntervalEXT_ptr) wglSwapIntervalEXT_ptr(0);
    set_render_state();
    set_cursor_position(joystick_centre_x, joystick_centre_y);
    return 0;
}

uint32_t run_ticks(uint32_t now, uint32_t last)
{
    // After a stall every missed tick runs in a row, so the flight keeps
    // its pace whatever the frame rate.
    for (uint32_t n = ticks_due(now, last); n > 0; --n) {
        tick_count += 1;
        process_input();
        advance_camera();
        last += TICK_MS;
    }
    return last;
}

void draw_frame() { draw_frame_with_overlay(draw_overlay); }

void draw_frame_with_overlay(void (*overlay)())
{
    begin_frame();  // the clear
    apply_camera_view();
    if (!desktop.lod_frozen) extract_view();  // frozen: the producer keeps its view
    draw_terrain();
    overlay();
    draw_desktop_overlay();
    swap_buffers();
    update_frame_rate();
    frames_drawn += 1;
    if (stats_shown || stats_keeping_rows) stats_note_frame();
}

// --- run summary ---------------------------------------------------------------
// The counts when the current playback began.
static struct {
    uint32_t frames, clock, refinements;
} playback_start = {};

void note_playback_start()
{
    playback_start = {frames_drawn, clock_ms(), producer_refinements.load()};
}

void print_playback_summary()
{
    uint32_t frames = frames_drawn - playback_start.frames;
    double seconds = double(clock_ms() - playback_start.clock) * 0.001;
    uint32_t refinements = producer_refinements.load() - playback_start.refinements;
    double fps = seconds > 0.0 ? double(frames) / seconds : 0.0;
    fprintf(stderr, "playback: %u frames in %.2f s, %.1f fps, %u refinements\n", unsigned(frames),
            seconds, fps, unsigned(refinements));
    fflush(stderr);
}
