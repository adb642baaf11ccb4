// Desktop use against a real Mesa context: the projection and viewport
// following a resize, the state each view leaves behind, and the freeze
// keeping the strip of the frozen view while the camera flies on.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/desktop.h"
#include "app/loop.h"
#include "gl_test_context.h"
#include "platform/cpu.h"
#include "platform/gl.h"
#include "terrain_build/build.h"
#include "terrain_render/ring.h"
#include "terrain_render/strip.h"

namespace {

class DesktopGl : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gl_test_context_create(320, 240)); }
    static void TearDownTestSuite()
    {
        renderer_stop();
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
    for (int32_t style : {VIEW_SHADED, VIEW_BOTH, VIEW_WIREFRAME}) {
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
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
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

// Frames for a while, so that the producer finishes strips for what it has.
void fly(int32_t frames)
{
    for (int32_t i = 0; i < frames; i++) {
        draw_frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void key_up(uint32_t code)
{
    InputEvent e{};
    e.type = EVENT_KEY_UP;
    e.key = code;
    desktop_input_handler(&e);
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
