// Test helpers: the pixels the shipped font's text must give in a window
// region, computed from its atlas, and their comparison with what was drawn.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/desktop.h"
#include "app/loop.h"
#include "app/meter.h"
#include "fileio/files.h"
#include "gl_test_context.h"
#include "overlay/overlay.h"
#include "platform/gl.h"

// The shipped font as the program loads it (search root FLY_SHIPPED_DATA),
// with its description and atlas read on the side.
struct ShippedFont {
    FontDescription description{};
    const uint8_t* atlas = nullptr;
    int32_t font = -1;
};

inline ShippedFont load_shipped_font()
{
    ShippedFont f;
    EXPECT_EQ(add_search_root(FLY_SHIPPED_DATA), 0);
    uint32_t size = 0;
    const char* text = static_cast<const char*>(load_file("verdana.fnt", &size));
    EXPECT_NE(text, nullptr);
    if (!text) return f;
    EXPECT_EQ(parse_font_description(text, size, &f.description), FONT_PARSED);
    f.atlas = static_cast<const uint8_t*>(load_file(f.description.texture_name, &size));
    EXPECT_EQ(size, 131072u);
    f.font = load_font("verdana.fnt");
    EXPECT_GE(f.font, 0);
    return f;
}

// A screen-sized context in the frame's fixed state, the shipped font as
// the overlay's, 60 fps shown; font -1 when there is no context.
inline ShippedFont overlay_context()
{
    if (!gl_test_context_create(screen_width, screen_height)) return ShippedFont{};
    const ShippedFont shipped = load_shipped_font();
    glViewport(0, 0, screen_width, screen_height);
    set_render_state();
    overlay_font = shipped.font;
    frame_rate = 60;
    return shipped;
}

// Grey levels expected in a region of the window (x from `left`, y up from
// `bottom`); `other` is a second level a pixel may take instead (-1: none).
struct ExpectedRegion {
    int left, bottom, width, height;
    std::vector<int> level, other;

    ExpectedRegion(int l, int b, int w, int h, int background)
        : left(l), bottom(b), width(w), height(h), level((size_t)w * h, background),
          other((size_t)w * h, -1)
    {}
    int* at(int x, int y)
    {
        x -= left, y -= bottom;
        if (x < 0 || y < 0 || x >= width || y >= height) return nullptr;
        return &level[(size_t)y * width + x];
    }
    void fill(int x0, int y0, int x1, int y1, int value)
    {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                if (int* p = at(x, y)) *p = value;
    }
};

// White text from the pen at (x, y), its glyph cells' bottom on y: each
// texel that passes the alpha test at 0.5 blends over the level below it.
// Alpha 128 sits on the threshold (Mesa compares in 8 bits), so such a pixel
// may also stay as it was.  Returns the lit pixels of each glyph.
inline std::vector<int> add_text(ExpectedRegion& r, const ShippedFont& f, const std::string& text,
                                 int x, int y)
{
    const FontDescription& d = f.description;
    const int per_row = 256 / d.cell_width;
    std::vector<int> lit(text.size(), 0);
    for (size_t g = 0; g < text.size(); g++) {
        const int index = static_cast<unsigned char>(text[g]) - 32;
        const int w = d.glyph_widths[index];
        const int cell_x = (index % per_row) * d.cell_width;
        const int cell_y = (index / per_row) * d.cell_height;
        for (int row = 0; row < d.cell_height; row++)
            for (int column = 0; column < w; column++) {
                const int alpha = f.atlas[((cell_y + row) * 256 + cell_x + column) * 2 + 1];
                int* p = r.at(x + column, y + d.cell_height - 1 - row);
                if (alpha <= 127 || !p) continue;
                const int under = *p;
                *p = (255 * alpha + under * (255 - alpha) + 127) / 255;
                if (alpha == 128) r.other[p - r.level.data()] = under;
                if (alpha > 128) lit[g]++;
            }
        x += w;
    }
    return lit;
}

// Reads the region back from the back buffer: grey (red = green = blue)
// within 1 of the level, or of the other one.  Reports the first ten that
// are not; returns how many.
inline int wrong_pixels(const ExpectedRegion& r)
{
    std::vector<uint8_t> pixels((size_t)r.width * r.height * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(r.left, r.bottom, r.width, r.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int wrong = 0;
    for (size_t i = 0; i < r.level.size(); i++) {
        const int red = pixels[i * 4], green = pixels[i * 4 + 1], blue = pixels[i * 4 + 2];
        const bool near =
            std::abs(red - r.level[i]) <= 1 || (r.other[i] >= 0 && std::abs(red - r.other[i]) <= 1);
        if ((!near || red != green || green != blue) && wrong++ < 10)
            ADD_FAILURE() << "pixel (" << r.left + (int)(i % r.width) << ", "
                          << r.bottom + (int)(i / r.width) << ") is " << red << ", expected "
                          << r.level[i];
    }
    return wrong;
}
