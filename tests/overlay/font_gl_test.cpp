#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/camera.h"
#include "app/desktop.h"
#include "app/loop.h"
#include "app/meter.h"
#include "gl_test_context.h"
#include "platform/gl.h"
#include "overlay/overlay.h"
#include "overlay_fixture.h"
#include "text_pixels.h"

namespace {

// Distinct nonzero widths, so every glyph's quad and move can be told apart.
std::vector<int> test_widths()
{
    std::vector<int> widths(96);
    for (int i = 0; i < 96; i++) widths[i] = 3 + (i * 5) % 13;
    return widths;
}

int test_width(int code) { return test_widths()[code - 32]; }

float modelview_x()
{
    float matrix[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, matrix);
    return matrix[12];
}

class FontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl_test_context_create(64, 64));
        glViewport(0, 0, 64, 64);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 64, 0, 64, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        root.write("cells.raw", std::string(131072, '\0'));
    }
    void TearDown() override { gl_test_context_destroy(); }

    int32_t load(const char* file, int cell_width, int cell_height)
    {
        root.write(file, font_description("cells.raw", cell_width, cell_height, test_widths()));
        return load_font(file);
    }
    SearchRootDir root;
};

struct Box {
    float s0 = 1e9f, t0 = 1e9f, s1 = -1e9f, t1 = -1e9f;  // texture coordinates
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;  // window position
    float t_at_bottom = -1;  // texture t of the vertices at the lowest y
    int vertices = 0;
};

// Runs one display list in feedback mode and bounds what it drew.
Box feedback_box(uint32_t list)
{
    std::vector<GLfloat> buffer(4096);
    glFeedbackBuffer(static_cast<GLsizei>(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    glPushMatrix();
    glCallList(list);
    glPopMatrix();
    GLint count = glRenderMode(GL_RENDER);
    Box box;
    std::vector<std::pair<float, float>> bottom;  // (y, t)
    for (GLint i = 0; i < count;) {
        EXPECT_EQ(buffer[i], static_cast<GLfloat>(GL_POLYGON_TOKEN));
        if (buffer[i] != GL_POLYGON_TOKEN) break;
        int n = static_cast<int>(buffer[i + 1]);
        i += 2;
        for (int v = 0; v < n; v++, i += 11) {
            float x = buffer[i], y = buffer[i + 1], s = buffer[i + 7], t = buffer[i + 8];
            box.x0 = std::min(box.x0, x), box.x1 = std::max(box.x1, x);
            box.y0 = std::min(box.y0, y), box.y1 = std::max(box.y1, y);
            box.s0 = std::min(box.s0, s), box.s1 = std::max(box.s1, s);
            box.t0 = std::min(box.t0, t), box.t1 = std::max(box.t1, t);
            if (y == box.y0) box.t_at_bottom = t;
            box.vertices++;
        }
    }
    return box;
}

TEST_F(FontTest, GlyphQuadsSampleTheirCellAndMoveByTheirWidth)
{
    struct Case {
        int cell_width;
        int code;
        int column, row;  // of the cell
    };
    // 16 cells a row at width 16, 12 at width 20.
    const Case cases[] = {
        {16, 32, 0, 0}, {16, 47, 15, 0}, {16, 48, 0, 1}, {16, 127, 15, 5},
        {20, 32, 0, 0}, {20, 43, 11, 0}, {20, 44, 0, 1}, {20, 127, 11, 7},
    };
    const int cell_height = 20;
    for (int cell_width : {16, 20}) {
        std::string file = "cells" + std::to_string(cell_width) + ".fnt";
        int32_t font = load(file.c_str(), cell_width, cell_height);
        ASSERT_GE(font, 0);
        uint32_t base = font_table[font].list_base;
        for (const Case& c : cases) {
            if (c.cell_width != cell_width) continue;
            SCOPED_TRACE(::testing::Message()
                         << "cell width " << cell_width << ", code " << c.code);
            Box box = feedback_box(base + c.code);
            const float w = static_cast<float>(test_width(c.code));
            EXPECT_EQ(box.vertices, 6);  // two triangles of the strip
            EXPECT_FLOAT_EQ(box.s0, c.column * cell_width / 256.0f);
            EXPECT_FLOAT_EQ(box.t0, c.row * cell_height / 256.0f);
            EXPECT_FLOAT_EQ(box.s1 - box.s0, w / 256.0f);
            EXPECT_FLOAT_EQ(box.t1 - box.t0, cell_height / 256.0f);
            EXPECT_FLOAT_EQ(box.x0, 0.0f);
            EXPECT_FLOAT_EQ(box.x1, w);
            EXPECT_FLOAT_EQ(box.y0, 0.0f);
            EXPECT_FLOAT_EQ(box.y1, static_cast<float>(cell_height));
            // The screen bottom takes the cell's bottom row.
            EXPECT_FLOAT_EQ(box.t_at_bottom, box.t1);

            glPushMatrix();
            glCallList(base + c.code);
            EXPECT_FLOAT_EQ(modelview_x(), w);
            glPopMatrix();
        }
        // Control characters have empty lists.
        EXPECT_EQ(feedback_box(base + 10).vertices, 0);
    }
}

TEST_F(FontTest, HandlesCountFromZeroAndSelectRefusesOutOfRange)
{
    uint32_t before = font_count;
    int32_t first = load("first.fnt", 16, 16);
    int32_t second = load("second.fnt", 16, 16);
    EXPECT_EQ(first, static_cast<int32_t>(before));  // 0 in a fresh process
    EXPECT_EQ(second, first + 1);
    ASSERT_EQ(font_count, before + 2);
    EXPECT_NE(font_table[first].texture, font_table[second].texture);
    EXPECT_GE(font_table[second].list_base, font_table[first].list_base + 128);

    GLint bound = 0, list_base = 0;
    EXPECT_EQ(select_font(second), 0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_LIST_BASE, &list_base);
    EXPECT_EQ(static_cast<uint32_t>(bound), font_table[second].texture);
    EXPECT_EQ(static_cast<uint32_t>(list_base), font_table[second].list_base);

    for (int32_t handle : {-1, static_cast<int32_t>(font_count)}) {
        EXPECT_EQ(select_font(handle), -1) << handle;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        glGetIntegerv(GL_LIST_BASE, &list_base);
        EXPECT_EQ(static_cast<uint32_t>(bound), font_table[second].texture);
        EXPECT_EQ(static_cast<uint32_t>(list_base), font_table[second].list_base);
    }

    // A missing texture fails the load without a message or a record.
    root.write("no texture.fnt", font_description("absent.raw", 16, 16, test_widths()));
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_font("no texture.fnt"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(font_count, before + 2);
}

TEST_F(FontTest, PrintTextMovesByTheWidthsOfTheFormattedText)
{
    int32_t font = load("print.fnt", 16, 16);
    ASSERT_GE(font, 0);
    ASSERT_EQ(select_font(font), 0);
    const auto advance = [](const std::string& text) {
        float sum = 0;
        for (unsigned char c : text)
            if (c >= 32 && c < 128) sum += static_cast<float>(test_width(c));
        return sum;
    };
    struct Case {
        const char* what;
        std::string format;
        std::string expected;  // the text whose widths add up
    };
    const Case cases[] = {
        {"frame rate", "%d fps", "60 fps"},
        // Below 32: empty lists; above 127: no lists with one font loaded.
        {"control and high bytes", "a\t\x01%d\xc8\xff",
         "a\x01"
         "60"},
        // Cut to the 1023 characters the buffer holds.
        {"overlong", std::string(3000, 'W') + "%d", std::string(1023, 'W')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        glLoadIdentity();
        print_text(c.format.c_str(), 60);
        EXPECT_FLOAT_EQ(modelview_x(), advance(c.expected));
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The shipped font drawn as the main loop draws its overlay: every pixel of
// "60 fps" must be where the glyph cells put it.
TEST(FontPixels, SixtyFpsDrawsSixGlyphsLeftToRight)
{
    // The frame's state before the overlay, then the main loop's overlay.
    const ShippedFont shipped = overlay_context();
    ASSERT_GE(shipped.font, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    draw_overlay();
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // A margin of 8 pixels around the text too: nothing may spill.
    ExpectedRegion region(2, 22, 200, shipped.description.cell_height + 16, 0);
    const std::string shown = "60 fps";
    const std::vector<int> lit = add_text(region, shipped, shown, 10, 30);
    for (size_t g = 0; g < shown.size(); g++)
        EXPECT_EQ(lit[g] > 0, shown[g] != ' ') << "glyph " << g << " '" << shown[g] << "'";
    EXPECT_EQ(wrong_pixels(region), 0);

    // The overlay leaves the frame's state as it found it.
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    gl_test_context_destroy();
}

// text_to_image lays out what print_text draws, texel for pixel, and
// text_width is the distance its lists move.
TEST(FontPixels, TextToImageGivesThePixelsOfPrintText)
{
    const ShippedFont shipped = overlay_context();
    ASSERT_GE(shipped.font, 0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, screen_width, 0.0, screen_height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glAlphaFunc(GL_GREATER, 0.5f);
    glEnable(GL_ALPHA_TEST);
    std::string all;
    for (int c = 32; c < 128; c++) all += static_cast<char>(c);
    // Every glyph, and a line cut by the image's right edge.
    const std::string lines[] = {all.substr(0, 48), all.substr(48), "frame time 6.6 ms", all};
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_EQ(select_font(shipped.font), 0);
    const int width = 600, height = 140;
    std::vector<uint8_t> image(static_cast<size_t>(width) * height * 2, 0);
    for (int i = 0; i < 4; i++) {
        const int x = 10 + 37 * (i == 3), y = 100 - 30 * i;
        glLoadIdentity();
        glTranslatef(static_cast<float>(x), static_cast<float>(y), 0.0f);
        print_text("%s", lines[i].c_str());
        EXPECT_EQ(text_width(shipped.font, lines[i].c_str()), modelview_x() - x) << i;
        const int laid =
            text_to_image(shipped.font, lines[i].c_str(), image.data(), width, height, x, y);
        EXPECT_EQ(laid, text_width(shipped.font, lines[i].c_str())) << i;
    }
    EXPECT_EQ(text_to_image(-1, "x", image.data(), width, height, 0, 0), 0);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    size_t lit = 0, differ = 0;
    for (size_t i = 0; i < image.size() / 2; i++) {
        // Over black: what passes the alpha test at 0.5, blended.
        const int red = pixels[i * 4], luminance = image[i * 2], alpha = image[i * 2 + 1];
        const int laid = alpha >= 128 ? (luminance * alpha + 127) / 255 : 0;
        lit += laid != 0;
        // Alpha 128 sits on the test's threshold: either way.
        differ += std::abs(red - laid) > 1 && !(laid == 128 && red == 0);
    }
    EXPECT_GT(lit, 1000u);
    EXPECT_EQ(differ, 0u);
    gl_test_context_destroy();
}

}  // namespace
