// Desktop use, the GL side: the projection, the clear and the terrain in
// each view, the overlays drawn in pixels (the frame rate or the statistics,
// the message, the freeze line, the help box) and the screenshot.
#include <cstdio>

#include "app/desktop.h"
#include "app/keys.h"
#include "app/meter.h"
#include "app/stats.h"
#include "overlay/overlay.h"
#include "platform/gl.h"
#include "platform/screenshot.h"
#include "terrain_render/detail.h"
#include "terrain_render/ring.h"
#include "terrain_render/view.h"

// The sky of the shaded views, also the colour the fog fades to: dark enough
// for the white text.
static const GLfloat sky[4] = {0.22f, 0.29f, 0.40f, 1.0f};
static GLuint ramp_texture = 0;

int32_t overlay_font = -1;

void set_projection()
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(VIEW_FIELD_OF_VIEW, view_aspect(desktop.drawable_width, desktop.drawable_height),
                   VIEW_NEAR, VIEW_FAR);
    glMatrixMode(GL_MODELVIEW);
}

// Colour by height: 256 texels over the byte heights 0 to 255, from low
// green through brown and grey rock to snow, with a darker contour line
// every 16 height units so that slopes read as bands.
static void make_ramp()
{
    struct Stop {
        float at, r, g, b;
    };
    static const Stop stops[] = {{0.00f, 0.16f, 0.30f, 0.18f}, {0.25f, 0.30f, 0.48f, 0.20f},
                                 {0.50f, 0.52f, 0.50f, 0.28f}, {0.70f, 0.50f, 0.40f, 0.30f},
                                 {0.85f, 0.58f, 0.56f, 0.54f}, {1.00f, 0.92f, 0.92f, 0.94f}};
    GLubyte texels[256][3];
    for (int i = 0; i < 256; i++) {
        const float t = i / 255.0f;
        int s = 0;
        while (s + 2 < 6 && t > stops[s + 1].at) s++;
        const Stop &a = stops[s], &b = stops[s + 1];
        const float f = (t - a.at) / (b.at - a.at);
        const float shade = i % 16 == 0 ? 0.6f : 1.0f;
        texels[i][0] = (GLubyte)(255.0f * shade * (a.r + f * (b.r - a.r)));
        texels[i][1] = (GLubyte)(255.0f * shade * (a.g + f * (b.g - a.g)));
        texels[i][2] = (GLubyte)(255.0f * shade * (a.b + f * (b.b - a.b)));
    }
    glGenTextures(1, &ramp_texture);
    glBindTexture(GL_TEXTURE_1D, ramp_texture);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    gluBuild1DMipmaps(GL_TEXTURE_1D, GL_RGB, 256, GL_RGB, GL_UNSIGNED_BYTE, texels);
}

void begin_frame()
{
    if (desktop.screen_changed) {
        desktop.screen_changed = false;
        glViewport(0, 0, desktop.drawable_width, desktop.drawable_height);
        set_projection();
    }
    if (desktop.view_style == VIEW_WIREFRAME) {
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
    if (!ramp_texture) make_ramp();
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
    // s = z / 256 from the vertex itself: the colour costs no vertex work.
    static const GLfloat height_plane[4] = {0.0f, 0.0f, 1.0f / 256.0f, 0.0f};
    glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    glTexGenfv(GL_S, GL_OBJECT_PLANE, height_plane);
    glEnable(GL_TEXTURE_GEN_S);
    glBindTexture(GL_TEXTURE_1D, ramp_texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_1D);
    if (desktop.view_style == VIEW_BOTH) {
        // The fill a little behind, so that the lines drawn over it win.
        glPolygonOffset(1.0f, 1.0f);
        glEnable(GL_POLYGON_OFFSET_FILL);
    }
    renderer_draw();
    if (desktop.view_style == VIEW_BOTH) {
        glDisable(GL_TEXTURE_1D);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        glColor3f(0.05f, 0.05f, 0.05f);
        renderer_redraw();
    }
    glPopAttrib();
}

// --- overlays in pixels ---------------------------------------------------------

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
    glOrtho(0.0, desktop.drawable_width, 0.0, desktop.drawable_height, -1.0, 1.0);
    if (stats_shown) {
        draw_statistics(overlay_font);  // the frame-rate line among them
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

// The key table (app/keys.h), the detail row with the detail now.
static void draw_help()
{
    const float d = detail_factor(desktop.detail_step);
    const int32_t rows = key_binding_count;
    const float width = 560.0f, height = (float)(rows * LINE + 2 * 12);
    const float x = (float)((desktop.drawable_width - (int32_t)width) / 2);
    const float y = (float)((desktop.drawable_height - (int32_t)height) / 2);
    box(x, y, x + width, y + height);
    for (int32_t i = 0; i < rows; i++) {
        const KeyBinding& k = key_bindings[i];
        const float row_y = y + height - 12 - (float)((i + 1) * LINE) - 3;
        char action[96];
        if (k.key[0] == '+')
            snprintf(action, sizeof action, "%s (now %.2f, %.1f px)", k.action, d,
                     detail_pixel_error(d, desktop.drawable_height));
        else
            snprintf(action, sizeof action, "%s", k.action);
        text_at(x + 16, row_y, k.key);
        text_at(x + 110, row_y, action);
    }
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
    if (message || desktop.lod_frozen || desktop.help_shown)
        in_pixels([&] {
            float top = (float)(desktop.drawable_height - 10 - LINE);
            if (message) text_at(10, top, desktop.message), top -= LINE;
            if (desktop.lod_frozen) text_at(10, top, "level of detail frozen (F follows again)");
            if (desktop.help_shown) draw_help();
        });
    if (desktop.screenshot_requested) take_screenshot();
}
