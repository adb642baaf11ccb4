// loop.cpp - start-up order, the fixed-step tick loop and one drawn frame.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include "platform/gl.h"
#include "app/app.h"
#include "app/stats.h"
#include "app/terrain_source.h"
#include "app/views.h"
#include "fileio/files.h"
#include "overlay/overlay.h"
#include "platform/cpu.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "terrain_build/terrain.h"
#include "terrain_render/ring.h"
#include "terrain_render/view.h"

int32_t overlay_font = -1;

static const uint32_t height_field_side = 2049;

static const char* gl_string(GLenum name)
{
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : "";
}

static void load_or_build_terrain()
{
    if (load_or_build_prepared_terrain()) return;  // --side, --heightmap
    // The fractal terrain's cache has its side; a file cut short by a full
    // disk can give a smaller valid one, and is rebuilt like a damaged one.
    if (load_terrain_of_side("mpd_2k.pt", height_field_side) >= 0) return;
    build_and_cache_terrain(height_field_side, generate_heights(height_field_side), "mpd_2k.pt");
}

void set_projection()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(VIEW_FIELD_OF_VIEW, view_aspect(view_width, view_height), VIEW_NEAR, VIEW_FAR);
    glMatrixMode(GL_MODELVIEW);
}

void set_render_state()
{
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    set_projection();
}

int32_t start_up()
{
    platform_init();
    atexit(platform_shutdown);
    window_title = "flythrough";
    if (set_video_mode(screen_request_width, screen_request_height, color_bits,
                       screen_request_fullscreen) < 0)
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

void draw_overlay()
{
    glPushAttrib(GL_ENABLE_BIT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_CULL_FACE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glAlphaFunc(GL_GREATER, 0.5f);
    glEnable(GL_ALPHA_TEST);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(10.0f, 30.0f, 0.0f);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, view_width, 0.0, view_height, -1.0, 1.0);
    if (stats_shown) {
        draw_statistics();  // the frame-rate line among them
    } else {
        select_font(overlay_font);
        print_text("%d fps", frame_rate);
    }
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // The polygon mode is not an enable bit; set it back by hand.
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glPopAttrib();
}

uint32_t frames_drawn = 0;

void draw_frame()
{
    begin_frame();  // the clear
    apply_camera_view();
    if (!lod_frozen) extract_view();  // frozen: the producer keeps its view
    draw_terrain();
    draw_overlay();
    draw_desktop_overlay();
    swap_buffers();
    update_frame_rate();
    frames_drawn += 1;
    if (stats_shown || stats_keeping_rows) stats_note_frame();
}

// --- run summary ---------------------------------------------------------------
static uint32_t playback_frames_start = 0;
static uint32_t playback_clock_start = 0;
static uint32_t playback_refinements_start = 0;

void note_playback_start()
{
    playback_frames_start = frames_drawn;
    playback_clock_start = clock_ms();
    playback_refinements_start = producer_refinements.load();
}

void print_playback_summary()
{
    uint32_t frames = frames_drawn - playback_frames_start;
    double seconds = double(clock_ms() - playback_clock_start) * 0.001;
    uint32_t refinements = producer_refinements.load() - playback_refinements_start;
    double fps = seconds > 0.0 ? double(frames) / seconds : 0.0;
    fprintf(stderr, "playback: %u frames in %.2f s, %.1f fps, %u refinements\n", unsigned(frames),
            seconds, fps, unsigned(refinements));
    fflush(stderr);
}
