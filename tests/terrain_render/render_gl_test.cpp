// With a real (Mesa) context: extract_view reads the matrices the GL holds,
// and the renderer draws the producer's strip of a built terrain.
#include "platform/gl.h"
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "gl_test_context.h"
#include "strip_tools.h"

namespace {

class RenderGl : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gl_test_context_create(64, 64)); }
    void TearDown() override { gl_test_context_destroy(); }
};

TEST_F(RenderGl, ExtractViewMatchesTheMatricesOfGluLookAtAndGluPerspective)
{
    struct Camera {
        double eye[3], centre[3];
    };
    const Camera cameras[] = {{{0, 0, 150}, {1, 0, 150}},
                              {{500, 700, 90}, {500.6, 700.7, 89.8}},
                              {{-30, 2000, 400}, {-29.5, 1999.2, 399.7}}};
    const double up[3] = {0, 0, 1};
    for (const Camera& c : cameras) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(VIEW_FIELD_OF_VIEW, VIEW_ASPECT, VIEW_NEAR, VIEW_FAR);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(c.eye[0], c.eye[1], c.eye[2], c.centre[0], c.centre[1], c.centre[2], up[0], up[1],
                  up[2]);
        extract_view();
        float m[16], p[16];
        look_at_matrix(c.eye, c.centre, up, m);
        perspective_matrix(VIEW_FIELD_OF_VIEW, VIEW_ASPECT, VIEW_NEAR, VIEW_FAR, p);
        ViewState expected;
        compute_view(m, p, &expected);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(view_state.eye[k], c.eye[k], 1e-3 * (1 + std::fabs(c.eye[k])));
        for (int n = 0; n < 5; n++)
            for (int i = 0; i < 4; i++)
                EXPECT_NEAR(view_state.planes[n][i], expected.planes[n][i],
                            1e-4f * (1 + std::fabs(expected.planes[n][i])))
                    << n << "," << i;
        ViewState copy;
        copy_view(&copy);
        EXPECT_EQ(memcmp(&copy, &view_state, sizeof copy), 0);
    }
}

TEST_F(RenderGl, RendererDrawsTheProducersStripFrontFacing)
{
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(60.0, 1.0, 1.0, 16000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(8, 8, 400, 8, 8, 0, 0, 1, 0);  // from above, the whole square small in the middle
    // The program's front face: a wrongly wound strip would be culled away.
    glFrontFace(GL_CW);
    glEnable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);

    uint8_t* heights = generate_heights(17);
    terrain_ready_hook = renderer_start;       // as the program wires it
    ASSERT_EQ(build_terrain(17, heights), 0);  // starts the renderer
    free(heights);
    EXPECT_EQ(renderer_start(), 0);  // already running: nothing changes

    extract_view();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int32_t drawn_buffer = -1;
    while (std::chrono::steady_clock::now() < deadline) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1, 1, 1);
        renderer_draw();
        // Buffers refined before the view arrived cull nothing either; wait
        // for a few hand-overs so the strip is one made for this view.
        if (draw_count >= 16 && producer_refinements.load() > 3) {
            drawn_buffer = current_buffer;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(drawn_buffer, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    uint8_t centre[4] = {}, corner[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
    glReadPixels(1, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(corner[0], 0);

    renderer_stop();
    renderer_stop();  // the exit handler runs it again: harmless
    // Stopped: the memory is given back, so nothing is handed over or drawn
    // any more, frame after frame.
    renderer_draw();
    const int32_t count = draw_count, buffer = current_buffer;
    renderer_draw();
    EXPECT_EQ(draw_count, count);
    EXPECT_EQ(current_buffer, buffer);
    EXPECT_EQ(draw_count, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RenderGl, AViewBeyondTheBufferIsDrawnCoarserAndSaidOnce)
{
    // Every vertex of a 1025 square active: about 525 000 strip vertices,
    // far more than a buffer's 204 800.
    make_uniform_hierarchy(1025, TerrainVertex{0, 0, 255});
    publish_view(eye_only_view(512, 512, 10));  // nothing culled
    ASSERT_EQ(renderer_start(), 0);
    testing::internal::CaptureStderr();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    const uint32_t before = producer_refinements.load();
    while (std::chrono::steady_clock::now() < deadline &&
           producer_refinements.load() < before + 3) {
        renderer_draw();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    renderer_draw();
    renderer_draw();
    EXPECT_GT(draw_capacity_refusals, 0u);
    renderer_stop();
    const std::string said = testing::internal::GetCapturedStderr();
    // Once, however many strips were refused splits.
    EXPECT_EQ(said,
              "flythrough: the view needs more than the 204800 vertices of a geometry buffer; "
              "the terrain is drawn coarser where it does not fit\n");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
