// Desktop use against a real Mesa context: the projection and viewport
// following a resize, the state each view leaves behind, and the freeze
// keeping the strip of the frozen view while the camera flies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "app/desktop.h"
#include "app/loop.h"
#include "app/shading.h"
#include "platform/depth_target.h"
#include "platform/platform.h"
#include "gl_test_context.h"
#include "platform/cpu.h"
#include "platform/gl.h"
#include "terrain_build/build.h"
#include "terrain_render/ring.h"
#include "terrain_render/strip.h"

namespace {

class DesktopGl : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(gl_test_context_create(320, 240));
        // The test's context is not the platform's: its extensions by hand.
        platform_hooks.extension_string = [] { return (const char*)glGetString(GL_EXTENSIONS); };
        desktop.depth_path = depth_target_start();
    }
    static void TearDownTestSuite()
    {
        renderer_stop();
        platform_hooks.extension_string = nullptr;
        gl_test_context_destroy();
    }
    void TearDown() override
    {
        follow_screen_area(ScreenArea{0, 0, 1024, 768, 1024, 768});
        begin_frame();
        desktop.view_style = VIEW_WIREFRAME;
        desktop.lod_frozen = false;
    }
};

void expect_projection(double aspect)
{
    float want[16], got[16];
    perspective_matrix(VIEW_FIELD_OF_VIEW, aspect, VIEW_NEAR, VIEW_FAR, want);
    glGetFloatv(GL_PROJECTION_MATRIX, got);
    for (int i = 0; i < 16; i++) EXPECT_NEAR(got[i], want[i], 1e-6f * (1 + std::fabs(want[i])));
}

TEST_F(DesktopGl, ViewportAndProjectionFollowAResizeAtTheNextFrame)
{
    set_render_state();
    expect_projection(VIEW_ASPECT);  // the defined 1024 x 768
    follow_screen_area(ScreenArea{40, 30, 320, 240, 320, 240});
    begin_frame();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 320);
    EXPECT_EQ(viewport[3], 240);
    expect_projection(320.0 / 240.0);
    follow_screen_area(ScreenArea{40, 30, 300, 100, 300, 100});
    begin_frame();
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 300);
    EXPECT_EQ(viewport[3], 100);
    expect_projection(3.0);
    GLint mode;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
}

// Every view leaves the state the frame-rate overlay and the next frame
// expect; the wireframe view turns nothing of the shaded ones on.
TEST_F(DesktopGl, EachViewLeavesTheFrameStateAsItFoundIt)
{
    set_render_state();
    for (int32_t style : {VIEW_SHADED, VIEW_BOTH, VIEW_LEVELS, VIEW_WIREFRAME}) {
        SCOPED_TRACE(style);
        desktop.view_style = style;
        begin_frame();
        apply_camera_view();
        draw_terrain();
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
        EXPECT_FALSE(glIsEnabled(GL_FOG));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_1D));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
        EXPECT_FALSE(glIsEnabled(GL_POLYGON_OFFSET_FILL));
        EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
        GLint unit = 0, framebuffer = -1;
        glGetIntegerv(0x84E0 /* GL_ACTIVE_TEXTURE */, &unit);
        EXPECT_EQ(unit, 0x84C0 /* GL_TEXTURE0 */);
        glGetIntegerv(0x8CA6 /* GL_FRAMEBUFFER_BINDING */, &framebuffer);
        EXPECT_EQ(framebuffer, 0);
        GLint polygon[2], env;
        glGetIntegerv(GL_POLYGON_MODE, polygon);
        EXPECT_EQ(polygon[0], GL_LINE);
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
        EXPECT_EQ(env, GL_MODULATE);
        GLfloat colour[4], clear[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(colour[i], 1.0f);  // the white of the wireframe and the text
            EXPECT_EQ(clear[i], 0.0f);   // the black of the wireframe's clear
        }
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// The strip now drawn: indices and vertices.
struct Drawn {
    std::vector<uint32_t> indices;
    std::vector<float> xyz;
    bool operator==(const Drawn&) const = default;
};

Drawn drawn_strip()
{
    Drawn d;
    if (current_buffer < 0) return d;
    d.indices.assign(draw_indices, draw_indices + draw_count);
    uint32_t top = 0;
    for (uint32_t i : d.indices) top = std::max(top, i);
    const StripVertex* v = geometry_buffers[current_buffer].vertices;
    for (uint32_t i = 0; i <= top; i++) d.xyz.insert(d.xyz.end(), {v[i].x, v[i].y, v[i].z});
    return d;
}

// Frames for a while, so that the producer finishes strips for what it has:
// at least `frames`, and on until it has finished two more strips (the
// second begun after anything set before), for up to 10 s on a loaded
// machine; then one more frame, to draw the newest.
void fly(int32_t frames)
{
    const uint32_t start = producer_refinements.load();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int32_t i = 0; i < frames || (producer_refinements.load() - start < 2 &&
                                       std::chrono::steady_clock::now() < deadline);
         i++) {
        draw_frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    draw_frame();
}

void key_up(uint32_t code)
{
    InputEvent e{};
    e.type = EVENT_KEY_UP;
    e.key = code;
    desktop_input_handler(&e);
}

// The picture of the viewport (320 x 240) as it is drawn now.
std::vector<uint8_t> picture()
{
    std::vector<uint8_t> pixels(320 * 240 * 4);
    glReadPixels(0, 0, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

double differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    size_t n = 0;
    for (size_t i = 0; i < a.size(); i += 4) n += memcmp(&a[i], &b[i], 3) != 0;
    return (double)n / (double)(a.size() / 4);
}

// A 65 x 65 terrain, the camera above it looking down across it, and
// frames enough for the producer's strip of that view.
void fly_over_small_terrain()
{
    set_render_state();
    follow_screen_area(ScreenArea{0, 0, 320, 240, 320, 240});
    uint8_t* heights = generate_heights(65);
    terrain_ready_hook = renderer_start;
    ASSERT_EQ(build_terrain(65, heights), 0);
    free(heights);
    reset_camera();
    camera_x = -10, camera_y = -10, camera_z = 90, camera_yaw = 0.78f, camera_pitch = -0.6f;
    fly(40);
}

TEST_F(DesktopGl, TheSunChangesTheShadedPictureAndNothingElseDoes)
{
    fly_over_small_terrain();
    // The wireframe knows no sun.
    shading_set_sun(SunAngles{315, 45});
    fly(3);
    const auto wire_a = picture();
    shading_set_sun(SunAngles{135, 20});
    fly(3);
    EXPECT_EQ(differing(picture(), wire_a), 0.0);

    desktop.view_style = VIEW_SHADED;
    shading_set_sun(SunAngles{315, 45});
    fly(3);
    const auto lit_a = picture();
    EXPECT_EQ(shading_light().size, 64u);  // one texel per grid point
    EXPECT_EQ(shading_light().factor, 1u);
    shading_set_sun(SunAngles{135, 20});
    fly(3);
    const auto lit_b = picture();
    EXPECT_GT(differing(lit_a, lit_b), 0.3);
    shading_set_sun(SunAngles{315, 45});
    fly(3);
    EXPECT_EQ(differing(picture(), lit_a), 0.0);
    // The contour lines show where the ramp has them.
    shading_contours = true;
    fly(3);
    const double lines = differing(picture(), lit_a);
    shading_contours = false;
    EXPECT_GT(lines, 0.01);
    EXPECT_LT(lines, 0.5);
    renderer_stop();
}

// Every view and back: the wireframe is drawn as it was, pixel for pixel,
// and the views differ from it and from each other.
TEST_F(DesktopGl, TheWireframeAfterEveryOtherViewIsTheWireframeBefore)
{
    fly_over_small_terrain();
    fly(3);
    const auto before = picture();
    std::vector<std::vector<uint8_t>> seen;
    for (int32_t i = 0; i < VIEW_COUNT; i++) {
        key_up('W');
        fly(20);  // a levels strip is coloured only once the producer has made one
        seen.push_back(picture());
    }
    EXPECT_EQ(desktop.view_style, VIEW_WIREFRAME);
    EXPECT_EQ(differing(seen.back(), before), 0.0);
    for (int32_t i = 0; i + 1 < VIEW_COUNT; i++) {
        SCOPED_TRACE(i);
        EXPECT_GT(differing(seen[i], before), 0.05);
        if (i > 0) {
            EXPECT_GT(differing(seen[i], seen[i - 1]), 0.05);
        }
    }
    renderer_stop();
}

// F1's box in windows smaller than it: scaled to leave 10 pixels around it.
TEST_F(DesktopGl, TheHelpBoxFitsASmallWindow)
{
    set_render_state();
    desktop.help_shown = true;
    const struct {
        int32_t width, height;
    } sizes[] = {{320, 240}, {200, 150}, {320, 120}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        follow_screen_area(ScreenArea{0, 0, size.width, size.height, size.width, size.height});
        begin_frame();
        glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0, 0, 0, 0);
        draw_desktop_overlay();
        const auto pixels = picture();
        int32_t left = 1 << 30, right = -1, bottom = 1 << 30, top = -1;
        for (int32_t y = 0; y < size.height; y++)
            for (int32_t x = 0; x < size.width; x++)
                if (pixels[(size_t)(y * 320 + x) * 4] < 100) {  // under the dark box
                    left = std::min(left, x), right = std::max(right, x);
                    bottom = std::min(bottom, y), top = std::max(top, y);
                }
        ASSERT_GE(right, 0) << "no box";
        EXPECT_GE(left, 9);
        EXPECT_GE(bottom, 9);
        EXPECT_LE(right, size.width - 10);
        EXPECT_LE(top, size.height - 10);
        // Scaled to the room there is, not further.
        EXPECT_TRUE(right - left >= size.width - 22 || top - bottom >= size.height - 22);
    }
    desktop.help_shown = false;
}

TEST_F(DesktopGl, FreezeKeepsTheFrozenViewsStripWhileTheCameraMoves)
{
    set_render_state();
    uint8_t* heights = generate_heights(65);
    terrain_ready_hook = renderer_start;
    ASSERT_EQ(build_terrain(65, heights), 0);
    free(heights);
    reset_camera();
    camera_x = 5, camera_y = 5, camera_z = 40, camera_yaw = 0.7f, camera_pitch = -0.3f;
    fly(40);
    const Drawn at_a = drawn_strip();
    ASSERT_GT(at_a.indices.size(), 16u);  // refined, not the base strip

    key_up('F');
    ASSERT_TRUE(desktop.lod_frozen);
    const uint32_t refinements = producer_refinements.load();
    camera_x = 60, camera_y = 50, camera_z = 20, camera_yaw = 3.5f;  // elsewhere, looking back
    fly(40);
    EXPECT_GT(producer_refinements.load(), refinements);  // still refining ...
    EXPECT_EQ(drawn_strip(), at_a);                       // ... the frozen view

    key_up('F');
    ASSERT_FALSE(desktop.lod_frozen);
    fly(40);
    EXPECT_NE(drawn_strip(), at_a);  // the camera's view again
    renderer_stop();
}

// A message stands for two seconds of the clock; the first frame after that
// ends it, and later frames read no clock for it.
TEST_F(DesktopGl, MessageExpiresAfterItsTime)
{
    set_render_state();
    const uint32_t before = clock_ms();
    show_message("detail %.2f", 1.19);
    EXPECT_STREQ(desktop.message, "detail 1.19");
    const uint32_t until = desktop.message_until;
    EXPECT_GE(until - before, 2000u);
    EXPECT_LE(until - before, 2000u + (clock_ms() - before));
    draw_desktop_overlay();
    EXPECT_EQ(desktop.message_until, until);  // still showing
    desktop.message_until = clock_ms() + 1000;
    draw_desktop_overlay();
    EXPECT_NE(desktop.message_until, 0u);
    desktop.message_until = clock_ms();  // its time has come
    draw_desktop_overlay();
    EXPECT_EQ(desktop.message_until, 0u);
    // A new message starts its own two seconds.
    show_message("screenshot %s", "flythrough-0001.png");
    EXPECT_NE(desktop.message_until, 0u);
    desktop.message_until = 0;
}

// --refine puts its routine in the producer, whatever the processor would
// choose; without it the processor chooses.
TEST_F(DesktopGl, RefineOptionSwitchesTheProducersRoutine)
{
    struct Case {
        int32_t refine;
        int32_t has_3dnow;
        void (*expected)();
    };
    const Case cases[] = {
        {REFINE_PLAIN, 1, refine_terrain}, {REFINE_SSE, 0, refine_terrain_3dnow},
        {REFINE_AUTO, 0, refine_terrain},  {REFINE_AUTO, 1, refine_terrain_3dnow},
        {REFINE_PLAIN, 0, refine_terrain}, {REFINE_SSE, 1, refine_terrain_3dnow},
    };
    const int32_t had_3dnow = has_3dnow_ext;
    uint8_t* heights = generate_heights(17);
    ASSERT_NE(heights, nullptr);
    terrain_ready_hook = renderer_start;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "refine " << c.refine << ", 3dnow " << c.has_3dnow);
        choose_refine_routine(c.refine);
        has_3dnow_ext = c.has_3dnow;
        ASSERT_EQ(build_terrain(17, heights), 0);
        EXPECT_EQ(producer_refine_routine(), c.expected);
        renderer_stop();
        EXPECT_EQ(producer_refine_routine(), nullptr);
    }
    free(heights);
    choose_refine_routine(REFINE_AUTO);
    has_3dnow_ext = had_3dnow;
}

}  // namespace
