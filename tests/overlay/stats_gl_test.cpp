// The statistics overlay read back from the frame: its lines in the shipped
// font above the frame-rate line, on black bands that keep them legible
// over the white wireframe.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "app/meter.h"
#include "app/stats.h"
#include "text_pixels.h"

namespace {

// One context for the suite: the overlay makes its texture once a process.
class StatisticsPixels : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shipped = overlay_context(); }
    static void TearDownTestSuite() { gl_test_context_destroy(); }
    static ShippedFont shipped;
};
ShippedFont StatisticsPixels::shipped;

TEST_F(StatisticsPixels, LinesAboveTheFrameRateOnBlackBands)
{
    ASSERT_GE(shipped.font, 0);
    // White all over: the wireframe at its densest.
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    stats_shown = true;
    // A frame before with other lines, one fewer: none of it may stay.
    stats_values = StatsValues{16.6f, 9.0f, 8.0f, 0.5f, 2.0f, 0, 2.0f, 3.4f};
    draw_overlay();
    glClear(GL_COLOR_BUFFER_BIT);
    stats_values = StatsValues{6.64f, 51234.4f, 51233.4f, 3.14f, 289.4f, 12, 1.0f, 6.8f};
    draw_overlay();
    stats_shown = false;
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const std::string lines[] = {"frame time 6.6 ms", "strip 51234 vertices, 51233 triangles",
                                 "producer 3.1 ms, 289 refinements/s",
                                 "capacity bound: 12 splits refused",
                                 "detail 1.00, pixel error 6.8"};
    // Everything from the corner to well past the lines: white but for a
    // black band a line (from 6 pixels left of the text to 6 right of it,
    // from the row below its cells to the row above) and the text on it.
    // The frame-rate line, white on white, vanishes here; its own test reads
    // it on black.
    ExpectedRegion region(0, 0, 500, 200, 255);
    for (int i = 0; i < 5; i++) {
        int width = 0;
        for (unsigned char c : lines[i]) width += shipped.description.glyph_widths[c - 32];
        const int baseline = 30 + 26 * (5 - i);
        region.fill(4, baseline - 1, 16 + width, baseline + 25, 0);
        const std::vector<int> lit = add_text(region, shipped, lines[i], 10, baseline);
        for (size_t g = 0; g < lines[i].size(); g++)
            EXPECT_EQ(lit[g] > 0, lines[i][g] != ' ') << lines[i] << ", glyph " << g;
    }
    EXPECT_EQ(wrong_pixels(region), 0);

    // The frame's state as it was before the overlay.
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    GLint mode[2] = {}, matrix_mode = 0;
    glGetIntegerv(GL_POLYGON_MODE, mode);
    glGetIntegerv(GL_MATRIX_MODE, &matrix_mode);
    EXPECT_EQ(mode[0], GL_LINE);
    EXPECT_EQ(matrix_mode, GL_MODELVIEW);
    GLfloat color[4] = {};
    glGetFloatv(GL_CURRENT_COLOR, color);
    EXPECT_EQ(color[0] + color[1] + color[2] + color[3], 4.0f);
    // print_text and the desktop's coloured text modulate.
    GLint environment = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environment);
    EXPECT_EQ(environment, GL_MODULATE);
}

// With the statistics on, the frame-rate line is drawn with them from
// their image: over any background (its glyphs' edges blend with it) it
// must give the very pixels print_text gives.
TEST_F(StatisticsPixels, FrameRateLineAsWithoutThem)
{
    ASSERT_GE(shipped.font, 0);
    const int width = 400, height = 55;  // up to the lowest band
    std::vector<uint8_t> background((size_t)width * height * 4);
    uint32_t seed = 12345;
    for (uint8_t& b : background) b = (uint8_t)((seed = seed * 1664525u + 1013904223u) >> 24);
    auto frame = [&](bool statistics) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0.0, screen_width, 0.0, screen_height, -1.0, 1.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRasterPos2i(0, 0);
        glDrawPixels(width, height, GL_RGBA, GL_UNSIGNED_BYTE, background.data());
        stats_shown = statistics;
        draw_overlay();
        stats_shown = false;
        std::vector<uint8_t> pixels(background.size());
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    };
    stats_values = StatsValues{6.64f, 51234.4f, 51233.4f, 3.14f, 289.4f, 0, 1.0f, 6.8f};
    for (int32_t rate : {60, 1234567890}) {
        frame_rate = rate;
        const std::vector<uint8_t> without = frame(false), with = frame(true);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        size_t drawn = 0, differ = 0;
        for (size_t i = 0; i < without.size(); i += 4) {
            drawn += memcmp(&without[i], &background[i], 3) != 0;
            differ += memcmp(&without[i], &with[i], 3) != 0;
        }
        EXPECT_GT(drawn, 300u) << rate;
        EXPECT_EQ(differ, 0u) << rate;
    }
}

}  // namespace
