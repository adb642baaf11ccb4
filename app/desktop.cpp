// Desktop use: the options and keys for the screen, the detail, the freeze,
// the view and the help, and the screen the picture follows.  The GL side
// is app/desktop_draw.cpp.
#include "app/desktop.h"

#include <cstdarg>
#include <cstdio>

#include "app/shading.h"
#include "platform/depth_target.h"
#include "platform/gl.h"
#include "terrain_render/detail.h"

Desktop desktop;

void set_desktop_options(const Options& options)
{
    if (options.width > 0) {
        desktop.request_width = options.width;
        desktop.request_height = options.height;
    }
    desktop.request_fullscreen = options.window ? 0 : fullscreen;
    desktop.view_style = options.view;
    // The shaded views need a depth buffer, which the defined pixel format
    // has not: asked for only when a view is chosen at start.
    depth_buffer_bits = options.view_chosen ? 16 : 0;
    desktop.detail_step = clamp_detail_step(options.detail_step);
    shading_set_sun(options.sun);
}

void show_message(const char* format, ...)
{
    va_list values;
    va_start(values, format);
    vsnprintf(desktop.message, sizeof desktop.message, format, values);
    va_end(values);
    desktop.message_until = clock_ms() + 2000;
}

void follow_screen_area(const ScreenArea& area)
{
    // Only a size of some shape: a minimised window keeps the last one.
    if (area.width > 0 && area.height > 0) {
        joystick_centre_x = area.x + area.width / 2;
        joystick_centre_y = area.y + area.height / 2;
    }
    if (area.drawable_width > 0 && area.drawable_height > 0 &&
        (area.drawable_width != desktop.drawable_width ||
         area.drawable_height != desktop.drawable_height)) {
        desktop.drawable_width = area.drawable_width;
        desktop.drawable_height = area.drawable_height;
        desktop.screen_changed = true;
    }
}

static void follow_screen() { follow_screen_area(screen_area()); }

void start_desktop()
{
    const ScreenPlan plan = video_plan();
    if (plan.fell_back)
        fprintf(stderr, "flythrough: no %dx%d full-screen mode on this display; a %dx%d window\n",
                (int)desktop.request_width, (int)desktop.request_height, (int)plan.width,
                (int)plan.height);
    desktop.drawable_width = plan.width;
    desktop.drawable_height = plan.height;
    // Reads the context's depth bits and extensions; changes no GL state.
    desktop.depth_path = depth_target_start();
    follow_screen();
    platform_hooks.screen_change = follow_screen;
    publish_detail(detail_factor(desktop.detail_step));
}

// Wireframe, shaded, both, levels, wireframe, ...  The shaded views need a
// depth buffer: the window's (a run started with --view) or a framebuffer
// object's.  Where neither can be had they are passed over, and said so.
static void next_view()
{
    desktop.view_style = (desktop.view_style + 1) % VIEW_COUNT;
    if (desktop.depth_path == DEPTH_NONE &&
        (desktop.view_style == VIEW_SHADED || desktop.view_style == VIEW_BOTH)) {
        desktop.view_style = VIEW_LEVELS;
        show_message("no depth buffer on this driver: no shaded views");
    }
}

static void step_detail(int32_t by)
{
    desktop.detail_step = clamp_detail_step(desktop.detail_step + by);
    const float d = detail_factor(desktop.detail_step);
    publish_detail(d);
    show_message("detail %.2f (%.1f px)", d, detail_pixel_error(d, desktop.drawable_height));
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
        if (!down) desktop.lod_frozen = !desktop.lod_frozen;
        return 1;
    case KEY_W:
        if (!down) next_view();
        return 1;
    case KEY_C:
        if (!down) shading_contours = !shading_contours;
        return 1;
    case KEY_F1:
        if (!down) desktop.help_shown = !desktop.help_shown;
        return 1;
    case KEY_F12:
        if (!down) desktop.screenshot_requested = true;
        return 1;
    default: return 0;  // the flight handler's
    }
}
