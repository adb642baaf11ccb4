// Desktop use, the GL side: the projection, the clear and the terrain in
// each view, the overlays drawn in pixels (the frame rate or the statistics,
// the message, the freeze line, the help box) and the screenshot.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/desktop.h"
#include "app/keys.h"
#include "app/meter.h"
#include "app/stats.h"
#include "app/shading.h"
#include "overlay/overlay.h"
#include "platform/depth_target.h"
#include "platform/gl.h"
#include "platform/screenshot.h"
#include "terrain_build/terrain.h"
#include "terrain_render/detail.h"
#include "terrain_render/levels.h"
#include "terrain_render/ring.h"
#include "terrain_render/view.h"

// The sky of the shaded views, also the colour the fog fades to: dark enough
// for the white text.
static const GLfloat sky[4] = {0.22f, 0.29f, 0.40f, 1.0f};
// The views' own state: a shaded frame goes into the framebuffer object
// (when that is where its depth buffer is) from the clear to the end of the
// terrain; the levels view's rest heights come from the records once, at
// its first frame, and are kept for the run (the producer may read them at
// any time after).
static struct {
    bool into_depth_target = false;
    uint16_t* level_heights = nullptr;
} views;

int32_t overlay_font = -1;

void set_projection()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(VIEW_FIELD_OF_VIEW, view_aspect(desktop.drawable_width, desktop.drawable_height),
                   VIEW_NEAR, VIEW_FAR);
    glMatrixMode(GL_MODELVIEW);
}

static bool shaded(int32_t style) { return style == VIEW_SHADED || style == VIEW_BOTH; }

// The levels view: the wireframe in the colours the producer writes into
// the strip while level_colour_heights is set (terrain_render/levels.h).

static void draw_levels()
{
    if (!views.level_heights) views.level_heights = level_rest_heights();
    level_colour_heights.store(views.level_heights, std::memory_order_release);
    renderer_draw();
}

void begin_frame()
{
    if (desktop.screen_changed) {
        desktop.screen_changed = false;
        glViewport(0, 0, desktop.drawable_width, desktop.drawable_height);
        set_projection();
    }
    if (shaded(desktop.view_style) && desktop.depth_path != DEPTH_WINDOW) {
        views.into_depth_target =
            depth_target_bind(desktop.drawable_width, desktop.drawable_height);
        if (!views.into_depth_target) {
            desktop.view_style = VIEW_LEVELS;
            show_message("no depth buffer on this driver: no shaded views");
        }
    }
    // The producer colours strips only for the levels view.
    if (desktop.view_style != VIEW_LEVELS && level_colour_heights.load(std::memory_order_relaxed))
        level_colour_heights.store(nullptr, std::memory_order_relaxed);
    if (!shaded(desktop.view_style)) {
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    glClearColor(sky[0], sky[1], sky[2], sky[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
}

void draw_terrain()
{
    if (desktop.view_style == VIEW_WIREFRAME) {
        renderer_draw();
        return;
    }
    if (desktop.view_style == VIEW_LEVELS) {
        draw_levels();
        return;
    }
    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_CURRENT_BIT | GL_DEPTH_BUFFER_BIT |
                 GL_FOG_BIT | GL_TEXTURE_BIT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 300.0f);
    glFogf(GL_FOG_END, 5000.0f);
    glFogfv(GL_FOG_COLOR, sky);
    glEnable(GL_FOG);
    shading_apply();
    if (desktop.view_style == VIEW_BOTH) {
        // The fill a little behind, so that the lines drawn over it win.
        glPolygonOffset(1.0f, 1.0f);
        glEnable(GL_POLYGON_OFFSET_FILL);
    }
    renderer_draw();
    if (desktop.view_style == VIEW_BOTH) {
        shading_remove();
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glColor3f(0.05f, 0.05f, 0.05f);
        renderer_redraw();
    }
    glPopAttrib();
    if (views.into_depth_target) depth_target_finish();
    views.into_depth_target = false;
}

// --- overlays in pixels ---------------------------------------------------------

void begin_overlay()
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
    glOrtho(0.0, desktop.drawable_width, 0.0, desktop.drawable_height, -1.0, 1.0);
}

void end_overlay()
{
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // The polygon mode is not an enable bit; set it back by hand.
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glPopAttrib();
}

void draw_overlay()
{
    begin_overlay();
    if (stats_shown) {
        draw_statistics(overlay_font);  // the frame-rate line among them
    } else {
        select_font(overlay_font);
        print_text("%d fps", frame_rate);
    }
    end_overlay();
}

// Text and boxes in pixel units, origin lower left, with the frame-rate
// overlay's state; `draw` runs inside.
template <class Draw>
static void in_pixels(Draw draw)
{
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_POLYGON_BIT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CULL_FACE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glAlphaFunc(GL_GREATER, 0.5f);
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, desktop.drawable_width, 0.0, desktop.drawable_height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    select_font(overlay_font);
    draw();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

// `scale` shrinks the glyphs about their origin (the help box in a small
// window).
static void text_at(float x, float y, const char* text, float scale = 1.0f)
{
    glLoadIdentity();
    glTranslatef(x, y, 0.0f);
    if (scale != 1.0f) glScalef(scale, scale, 1.0f);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_ALPHA_TEST);
    print_text("%s", text);
}

static void box(float x0, float y0, float x1, float y1)
{
    glLoadIdentity();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    glColor4f(0.0f, 0.0f, 0.0f, 0.75f);
    glRectf(x0, y0, x1, y1);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

static const int32_t LINE = 24;  // the font's cell height

// The key table (app/keys.h), the detail row with the detail now.
// The key table (app/keys.h), the detail row with the detail now.  A window
// smaller than the box, with 10 pixels around it, gets the box scaled down
// to fit, text and all.
static void draw_help()
{
    const float d = detail_factor(desktop.detail_step);
    const int32_t rows = key_binding_count;
    char actions[32][96];
    int32_t widest = 0;
    for (int32_t i = 0; i < rows && i < 32; i++) {
        const KeyBinding& k = key_bindings[i];
        if (k.key[0] == '+')
            snprintf(actions[i], sizeof actions[i], "%s (now %.2f, %.1f px)", k.action, d,
                     detail_pixel_error(d, desktop.drawable_height));
        else
            snprintf(actions[i], sizeof actions[i], "%s", k.action);
        widest = std::max(widest, text_width(overlay_font, actions[i]));
    }
    // At least the box of before, wider when an action needs it.
    const float width = std::max(560.0f, (float)(110 + widest + 16));
    const float height = (float)(rows * LINE + 2 * 12);
    const float room_x = (float)desktop.drawable_width - 20.0f;
    const float room_y = (float)desktop.drawable_height - 20.0f;
    const float scale = std::max(0.1f, std::min({1.0f, room_x / width, room_y / height}));
    const float x = std::floor(((float)desktop.drawable_width - width * scale) / 2);
    const float y = std::floor(((float)desktop.drawable_height - height * scale) / 2);
    box(x, y, x + width * scale, y + height * scale);
    for (int32_t i = 0; i < rows && i < 32; i++) {
        const float row_y = y + scale * (height - 12 - (float)((i + 1) * LINE) - 3);
        text_at(x + 16 * scale, row_y, key_bindings[i].key, scale);
        text_at(x + 110 * scale, row_y, actions[i], scale);
    }
}

// The levels view's legend, top right: the colour of each level drawn and
// the mark of a morphing vertex.
static void draw_level_legend()
{
    const uint32_t levels = terrain_levels, finest = levels > 2 ? levels - 2 : 0;
    const float swatch = 10.0f, width = 260.0f, height = (float)(3 * LINE + 16);
    const float x = (float)desktop.drawable_width - width - 10.0f;
    const float y = (float)desktop.drawable_height - height - 10.0f;
    box(x, y, x + width, y + height);
    char title[48];
    snprintf(title, sizeof title, "level 0 (coarse) to %u", finest);
    text_at(x + 10, y + height - 8 - (float)LINE, title);
    const float bar_y = y + 8 + (float)LINE + 4;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_ALPHA_TEST);
    for (uint32_t level = 0; level <= finest; level++) {
        const uint32_t c = level_colour(level, levels, false);
        glLoadIdentity();
        glColor3ub((GLubyte)c, (GLubyte)(c >> 8), (GLubyte)(c >> 16));
        const float left = x + 10 + swatch * (float)level;
        glRectf(left, bar_y, left + swatch, bar_y + (float)LINE - 8);
    }
    glColor3f(1.0f, 1.0f, 1.0f);
    glRectf(x + 10, y + 10, x + 10 + swatch, y + 8 + (float)LINE - 6);
    text_at(x + 16 + swatch, y + 8, "morphing");
}

static void take_screenshot()
{
    desktop.screenshot_requested = false;
    char name[64], why[160];
    if (save_screenshot(desktop.drawable_width, desktop.drawable_height, name, sizeof name, why,
                        sizeof why) == 0) {
        fprintf(stderr, "flythrough: screenshot %s\n", name);
        show_message("screenshot %s", name);
    } else {
        fprintf(stderr, "flythrough: no screenshot written: %s\n", why);
        show_message("no screenshot written");
    }
}

void draw_desktop_overlay()
{
    bool message = desktop.message_until != 0;
    // Once a message has run its time, the frame reads no clock for it.
    if (message && (int32_t)(desktop.message_until - clock_ms()) <= 0)
        message = false, desktop.message_until = 0;
    const bool legend = desktop.view_style == VIEW_LEVELS;
    if (message || desktop.lod_frozen || desktop.help_shown || legend)
        in_pixels([&] {
            if (legend) draw_level_legend();
            float top = (float)(desktop.drawable_height - 10 - LINE);
            if (message) text_at(10, top, desktop.message), top -= LINE;
            if (desktop.lod_frozen) text_at(10, top, "level of detail frozen (F follows again)");
            if (desktop.help_shown) draw_help();
        });
    if (desktop.screenshot_requested) take_screenshot();
}
