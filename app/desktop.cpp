// Desktop use: the options and keys for the screen, the detail, the freeze,
// the view and the help, and the screen the picture follows.  The GL side
// is app/desktop_draw.cpp.
#include "app/desktop.h"

#include <cstdarg>
#include <cstdio>

#include "platform/gl.h"
#include "terrain_render/detail.h"

int32_t screen_request_width = screen_width;
int32_t screen_request_height = screen_height;
int32_t screen_request_fullscreen = fullscreen;
int32_t view_style = VIEW_WIREFRAME;
bool depth_buffer_available = false;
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
    GLint depth_bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
    depth_buffer_available = depth_bits > 0;
    follow_screen();
    screen_change_hook = follow_screen;
    publish_detail(detail_factor(detail_step));
}

// Wireframe, shaded, both, wireframe, ...  The shaded views need the depth
// buffer that only a run started with --view asks for (or that the display
// could not give): without one the view stays as it is, and says why.
static void next_view()
{
    if (depth_buffer_available)
        view_style = (view_style + 1) % 3;
    else
        show_message("the shaded views need a depth buffer: start with --view");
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
    case KEY_F1:
        if (!down) help_shown = !help_shown;
        return 1;
    case KEY_F12:
        if (!down) screenshot_requested = true;
        return 1;
    default: return 0;  // the flight handler's
    }
}
