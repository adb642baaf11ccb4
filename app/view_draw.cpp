// Desktop use, the GL side: the clear and the terrain in each view, the
// desktop overlay (message, freeze line, help box) and the screenshot.
#include <cstdio>

#include "app/shading.h"
#include "app/views.h"
#include "overlay/overlay.h"
#include "platform/depth_target.h"
#include "platform/gl.h"
#include "platform/screenshot.h"
#include "terrain_build/terrain.h"
#include "terrain_render/detail.h"
#include "terrain_render/levels.h"
#include "terrain_render/ring.h"

// The sky of the shaded views, also the colour the fog fades to: dark enough
// for the white text.
static const GLfloat sky[4] = {0.22f, 0.29f, 0.40f, 1.0f};
// The frame of a shaded view goes into the framebuffer object (when that is
// where its depth buffer is) from the clear to the end of the terrain.
static bool into_depth_target = false;

static bool shaded(int32_t style) { return style == VIEW_SHADED || style == VIEW_BOTH; }

// The levels view: the wireframe in the colours the producer writes into
// the strip while level_colour_heights is set (terrain_render/levels.h).
// The rest heights come from the records once, at the first levels frame,
// and are kept for the run (the producer may read them at any time after).
static uint16_t* level_heights = nullptr;

static void draw_levels()
{
    if (!level_heights) level_heights = level_rest_heights();
    level_colour_heights.store(level_heights, std::memory_order_release);
    renderer_draw();
}

void begin_frame()
{
    if (screen_changed) {
        screen_changed = false;
        glViewport(0, 0, view_width, view_height);
        set_projection();
    }
    if (shaded(view_style) && depth_path != DEPTH_WINDOW) {
        into_depth_target = depth_target_bind(view_width, view_height);
        if (!into_depth_target) {
            view_style = VIEW_LEVELS;
            show_message("no depth buffer on this driver: no shaded views");
        }
    }
    // The producer colours strips only for the levels view.
    if (view_style != VIEW_LEVELS && level_colour_heights.load(std::memory_order_relaxed))
        level_colour_heights.store(nullptr, std::memory_order_relaxed);
    if (!shaded(view_style)) {
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    glClearColor(sky[0], sky[1], sky[2], sky[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
}

void draw_terrain()
{
    if (view_style == VIEW_WIREFRAME) {
        renderer_draw();
        return;
    }
    if (view_style == VIEW_LEVELS) {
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
    if (view_style == VIEW_BOTH) {
        // The fill a little behind, so that the lines drawn over it win.
        glPolygonOffset(1.0f, 1.0f);
        glEnable(GL_POLYGON_OFFSET_FILL);
    }
    renderer_draw();
    if (view_style == VIEW_BOTH) {
        shading_remove();
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glColor3f(0.05f, 0.05f, 0.05f);
        renderer_redraw();
    }
    glPopAttrib();
    if (into_depth_target) depth_target_finish();
    into_depth_target = false;
}

// --- desktop overlay ------------------------------------------------------------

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
    glOrtho(0.0, view_width, 0.0, view_height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    select_font(overlay_font);
    draw();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}

static void text_at(float x, float y, const char* text)
{
    glLoadIdentity();
    glTranslatef(x, y, 0.0f);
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

static void draw_help()
{
    char detail[64];
    const float d = detail_factor(detail_step);
    snprintf(detail, sizeof detail, "more / less detail (now %.2f, %.1f px)", d,
             detail_pixel_error(d, view_height));
    const char* const keys[][2] = {
        {"mouse", "offset from the centre: turn, climb, dive"},
        {"0 / 9", "accelerate forward / backward (hold)"},
        {"8", "stop"},
        {"Home", "back to the start, at rest"},
        {"+ / -", detail},
        {"F", "freeze the level of detail / follow again"},
        {"W", "wireframe, shaded, shaded with wireframe"},
        {"F12", "screenshot flythrough-NNNN.png"},
        {"R", "record to rec (on release)"},
        {"S / P", "stop and play rec / play rec (on release)"},
        {"F1", "hide these keys"},
        {"Esc", "quit"},
    };
    const int32_t rows = (int32_t)(sizeof keys / sizeof keys[0]);
    const float width = 560.0f, height = (float)(rows * LINE + 2 * 12);
    const float x = (float)((view_width - (int32_t)width) / 2);
    const float y = (float)((view_height - (int32_t)height) / 2);
    box(x, y, x + width, y + height);
    for (int32_t i = 0; i < rows; i++) {
        const float row_y = y + height - 12 - (float)((i + 1) * LINE) - 3;
        text_at(x + 16, row_y, keys[i][0]);
        text_at(x + 110, row_y, keys[i][1]);
    }
}

// The levels view's legend, top right: the colour of each level drawn and
// the mark of a morphing vertex.
static void draw_level_legend()
{
    const uint32_t levels = terrain_levels, finest = levels > 2 ? levels - 2 : 0;
    const float swatch = 10.0f, width = 260.0f, height = (float)(3 * LINE + 16);
    const float x = (float)view_width - width - 10.0f, y = (float)view_height - height - 10.0f;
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
    screenshot_requested = false;
    char name[64];
    if (save_screenshot(view_width, view_height, name, sizeof name) == 0) {
        fprintf(stderr, "flythrough: screenshot %s\n", name);
        show_message("screenshot %s", name);
    } else {
        fprintf(stderr, "flythrough: no screenshot written\n");
        show_message("no screenshot written");
    }
}

void draw_desktop_overlay()
{
    bool message = desktop_message_until != 0;
    // Once a message has run its time, the frame reads no clock for it.
    if (message && (int32_t)(desktop_message_until - clock_ms()) <= 0)
        message = false, desktop_message_until = 0;
    const bool legend = view_style == VIEW_LEVELS;
    if (message || lod_frozen || help_shown || legend)
        in_pixels([&] {
            if (legend) draw_level_legend();
            float top = (float)(view_height - 10 - LINE);
            if (message) text_at(10, top, desktop_message), top -= LINE;
            if (lod_frozen) text_at(10, top, "level of detail frozen (F follows again)");
            if (help_shown) draw_help();
        });
    if (screenshot_requested) take_screenshot();
}
