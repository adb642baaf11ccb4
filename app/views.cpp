// Desktop use: the options and keys for the screen, the detail, the freeze,
// the view and the help, and the screen the picture follows.  The GL side
// is app/view_draw.cpp.
#include "app/views.h"

#include <cstdarg>
#include <cstdio>

#include "app/shading.h"
#include "platform/depth_target.h"
#include "platform/gl.h"
#include "terrain_render/detail.h"

int32_t screen_request_width = screen_width;
int32_t screen_request_height = screen_height;
int32_t screen_request_fullscreen = fullscreen;
int32_t view_style = VIEW_WIREFRAME;
int32_t depth_path = DEPTH_NONE;
int32_t detail_step = 0;
bool lod_frozen = false;
bool help_shown = false;
int32_t view_width = screen_width;
int32_t view_height = screen_height;
bool screen_changed = false;
bool screenshot_requested = false;
char desktop_message[96];
uint32_t desktop_message_until = 0;

void set_desktop_options(const Options& options)
{
    if (options.width > 0) {
        screen_request_width = options.width;
        screen_request_height = options.height;
    }
    screen_request_fullscreen = options.window ? 0 : fullscreen;
    view_style = options.view;
    // The shaded views need a depth buffer, which the defined pixel format
    // has not: asked for only when a view is chosen at start.
    depth_buffer_bits = options.view_chosen ? 16 : 0;
    detail_step = clamp_detail_step(options.detail_step);
    shading_set_sun(options.sun);
}

void show_message(const char* format, ...)
{
    va_list values;
    va_start(values, format);
    vsnprintf(desktop_message, sizeof desktop_message, format, values);
    va_end(values);
    desktop_message_until = clock_ms() + 2000;
}

void follow_screen_area(const ScreenArea& area)
{
    // Only a size of some shape: a minimised window keeps the last one.
    if (area.width > 0 && area.height > 0) {
        joystick_centre_x = area.x + area.width / 2;
        joystick_centre_y = area.y + area.height / 2;
    }
    if (area.drawable_width > 0 && area.drawable_height > 0 &&
        (area.drawable_width != view_width || area.drawable_height != view_height)) {
        view_width = area.drawable_width;
        view_height = area.drawable_height;
        screen_changed = true;
    }
}

static void follow_screen() { follow_screen_area(screen_area()); }

void start_desktop()
{
    const ScreenPlan plan = video_plan();
    if (plan.fell_back)
        fprintf(stderr, "flythrough: no %dx%d full-screen mode on this display; a %dx%d window\n",
                (int)screen_request_width, (int)screen_request_height, (int)plan.width,
                (int)plan.height);
    view_width = plan.width;
    view_height = plan.height;
    // Reads the context's depth bits and extensions; changes no GL state.
    depth_path = depth_target_start();
    follow_screen();
    screen_change_hook = follow_screen;
    publish_detail(detail_factor(detail_step));
}

// Wireframe, shaded, both, levels, wireframe, ...  The shaded views need a
// depth buffer: the window's (a run started with --view) or a framebuffer
// object's.  Where neither can be had they are passed over, and said so.
static void next_view()
{
    view_style = (view_style + 1) % VIEW_COUNT;
    if (depth_path == DEPTH_NONE && (view_style == VIEW_SHADED || view_style == VIEW_BOTH)) {
        view_style = VIEW_LEVELS;
        show_message("no depth buffer on this driver: no shaded views");
    }
}

static void step_detail(int32_t by)
{
    detail_step = clamp_detail_step(detail_step + by);
    const float d = detail_factor(detail_step);
    publish_detail(d);
    show_message("detail %.2f (%.1f px)", d, detail_pixel_error(d, view_height));
}

uint8_t desktop_input_handler(const InputEvent* event)
{
    if (event->type != EVENT_KEY_DOWN && event->type != EVENT_KEY_UP) return 0;
    const bool down = event->type == EVENT_KEY_DOWN;
    switch (event->key) {
    case KEY_PLUS:
    case KEY_KEYPAD_PLUS:
        if (down) step_detail(1);
        return 1;
    case KEY_MINUS:
    case KEY_KEYPAD_MINUS:
        if (down) step_detail(-1);
        return 1;
    case KEY_HOME:
        if (down) reset_camera();
        return 1;
    case KEY_F:
        if (!down) lod_frozen = !lod_frozen;
        return 1;
    case KEY_W:
        if (!down) next_view();
        return 1;
    case KEY_C:
        if (!down) shading_contours = !shading_contours;
        return 1;
    case KEY_F1:
        if (!down) help_shown = !help_shown;
        return 1;
    case KEY_F12:
        if (!down) screenshot_requested = true;
        return 1;
    default: return 0;  // the flight handler's
    }
}
