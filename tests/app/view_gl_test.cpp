// The camera's view matrix and the overlay's state restoration, against a
// real Mesa context.
#include <gtest/gtest.h>
#include <cmath>
#include "platform/gl.h"
#include "app/camera.h"
#include "app/desktop.h"
#include "app/loop.h"
#include "app/meter.h"
#include "gl_test_context.h"

namespace {

// Checks, in a real 64 x 64 GL context, that the camera's view matrix points the right way and
// that drawing the overlay leaves the frame's GL state as it was. The context is made once and
// shared by the tests, so GL state and the camera globals carry over from one to the next. The
// camera test sets a pose, applies it and reads the matrix back through to_eye; the overlay test
// sets the render state, draws and queries the result.
class ViewGl : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gl_test_context_create(64, 64)); }
    static void TearDownTestSuite() { gl_test_context_destroy(); }
};

// Eye coordinates of a world point under the current model-view matrix.
void to_eye(float x, float y, float z, float out[3])
{
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    // GL stores matrices by column, so row r is m[r], m[4 + r], m[8 + r], with the translation in
    // m[12 + r].
    for (int r = 0; r < 3; ++r) out[r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
}

TEST_F(ViewGl, LooksAlongHeadingWithZUp)
{
    struct Case {
        const char* name;
        float yaw, pitch;
        float ahead[3];  // world offset of a point one unit in front
        float left[3];   // world offset of a point one unit to the left
    };
    // The sine and cosine of 45 degrees, which keeps the pitched offset one unit long.
    const float h = float(M_SQRT1_2);
    const Case cases[] = {
        {"yaw 0 looks along +x, +y is left", 0.0f, 0.0f, {1, 0, 0}, {0, 1, 0}},
        {"yaw grows toward +y", float(M_PI / 2), 0.0f, {0, 1, 0}, {-1, 0, 0}},
        {"pitch up", 0.0f, float(M_PI / 4), {h, 0, h}, {0, 1, 0}},
    };
    glMatrixMode(GL_MODELVIEW);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A position away from the origin tests the translation as well as the rotation: at yaw 90
        // degrees the point (10, 21, 30) must land at (0, 0, -1).
        camera_x = 10.0f, camera_y = 20.0f, camera_z = 30.0f;
        camera_yaw = c.yaw, camera_pitch = c.pitch;
        apply_camera_view();
        float e[3];
        to_eye(10 + c.ahead[0], 20 + c.ahead[1], 30 + c.ahead[2], e);
        EXPECT_NEAR(e[0], 0.0f, 1e-4f);
        EXPECT_NEAR(e[1], 0.0f, 1e-4f);
        // Eye space looks down its negative z axis, with x to the right.
        EXPECT_NEAR(e[2], -1.0f, 1e-4f);  // straight ahead
        to_eye(10 + c.left[0], 20 + c.left[1], 30 + c.left[2], e);
        EXPECT_NEAR(e[0], -1.0f, 1e-4f);  // left on screen
        EXPECT_NEAR(e[1], 0.0f, 1e-4f);
    }
    // The camera globals outlive this test, so they are set to a level pose for whatever runs
    // next.
    camera_x = camera_y = 0.0f, camera_z = 150.0f, camera_yaw = camera_pitch = 0.0f;
}

TEST_F(ViewGl, OverlayRestoresTheFrameState)
{
    set_render_state();
    float projection_before[16], projection_after[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection_before);
    draw_overlay();
    glGetFloatv(GL_PROJECTION_MATRIX, projection_after);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(projection_after[i], projection_before[i]);

    // These are fixed values, not a comparison with the state before, so a change to what
    // set_render_state sets can fail here too.
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    GLint mode[2], matrix_mode, front;
    // GL returns two values for this query, the front and the back mode.
    glGetIntegerv(GL_POLYGON_MODE, mode);
    EXPECT_EQ(mode[0], GL_LINE);
    EXPECT_EQ(mode[1], GL_LINE);
    glGetIntegerv(GL_MATRIX_MODE, &matrix_mode);
    EXPECT_EQ(matrix_mode, GL_MODELVIEW);
    glGetIntegerv(GL_FRONT_FACE, &front);
    EXPECT_EQ(front, GL_CW);
    GLint depth;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    // One is the depth of a stack with nothing pushed, so a push the overlay left without its pop
    // would show here.
    EXPECT_EQ(depth, 1);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
