// make_font - renders the printable ASCII characters of a TrueType font into
// the overlay's bitmap font: a 256 x 256 luminance-alpha raw texture of
// equal cells (white glyphs, coverage in alpha) and the description file
// naming it, with the cell size and the 96 glyph widths of codes 32..127.
//
//   make_font FONT.ttf OUTPUT_DIRECTORY
//
// writes OUTPUT_DIRECTORY/verdana.fnt and OUTPUT_DIRECTORY/verdana.raw.
// The output depends only on the font file and the FreeType build, so the
// shipped copies can be compared byte for byte with a fresh run.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/usage.h"

namespace {

constexpr int kTextureSide = 256;
constexpr int kCellWidth = 20;   // 12 cells per row; must hold the widest advance
constexpr int kCellHeight = 24;  // 8 rows of 12 cells hold codes 32..127
constexpr int kPixelSize = 19;   // em size in pixels
constexpr int kEmbolden = 32;    // 1/64 pixels: half a pixel of weight, so thin
                                 // strokes survive the overlay's alpha test
constexpr int kFirst = 32;
constexpr int kCount = 96;  // 32..127; 127 stays blank with width 0
constexpr const char* kTextureName = "verdana.raw";
constexpr const char* kDescriptionName = "verdana.fnt";

bool write_file(const std::string& path, const void* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

// Coverage above half passes the overlay's alpha test; only such texels show.
constexpr uint8_t kVisible = 128;

// Copies the rendered glyph into its cell, the baseline `baseline` rows
// below the cell's top, and returns the glyph's width.  The width is the
// advance, widened (and the glyph moved right) where visible ink would
// otherwise fall left of the pen or beyond the advance and be cut.
int blit_glyph(const FT_GlyphSlot glyph, int cell_x, int cell_y, int baseline, int advance,
               std::vector<uint8_t>& texture)
{
    const FT_Bitmap& bitmap = glyph->bitmap;
    int ink_left = 0, ink_right = 0;  // visible columns relative to the pen
    bool ink = false;
    for (unsigned row = 0; row < bitmap.rows; row++) {
        for (unsigned column = 0; column < bitmap.width; column++) {
            if (bitmap.buffer[row * bitmap.pitch + column] < kVisible) continue;
            int x = glyph->bitmap_left + static_cast<int>(column);
            ink_left = ink ? std::min(ink_left, x) : x;
            ink_right = ink ? std::max(ink_right, x + 1) : x + 1;
            ink = true;
        }
    }
    int shift = ink && ink_left < 0 ? -ink_left : 0;
    int width = std::min(kCellWidth, std::max(advance, ink_right) + shift);
    for (unsigned row = 0; row < bitmap.rows; row++) {
        int y = baseline - glyph->bitmap_top + static_cast<int>(row);
        if (y < 0 || y >= kCellHeight) continue;
        for (unsigned column = 0; column < bitmap.width; column++) {
            int x = glyph->bitmap_left + shift + static_cast<int>(column);
            if (x < 0 || x >= width) continue;
            size_t texel = (static_cast<size_t>(cell_y + y) * kTextureSide + cell_x + x) * 2;
            texture[texel + 1] = bitmap.buffer[row * bitmap.pitch + column];
        }
    }
    return width;
}

}  // namespace

int main(int argc, char** argv)
{
    const char usage[] = "usage: make_font FONT.ttf OUTPUT_DIRECTORY\n";
    if (int status = check_options(argc, argv, usage); status >= 0) return status;
    if (argc != 3) return usage_error(usage);
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) != 0) return 1;
    if (FT_New_Face(library, argv[1], 0, &face) != 0) {
        std::fprintf(stderr, "make_font: cannot open %s\n", argv[1]);
        FT_Done_FreeType(library);
        return 1;
    }
    FT_Set_Pixel_Sizes(face, 0, kPixelSize);
    // The ascender, rounded up, puts the baseline so that accents and
    // descenders both fit the cell.
    int baseline = static_cast<int>((face->size->metrics.ascender + 63) >> 6);

    // White everywhere; the glyphs live in alpha alone.
    std::vector<uint8_t> texture(kTextureSide * kTextureSide * 2, 0);
    for (size_t i = 0; i < texture.size(); i += 2) texture[i] = 255;

    constexpr int per_row = kTextureSide / kCellWidth;
    int widths[kCount] = {};
    int status = 0;
    for (int i = 0; i < kCount - 1; i++) {
        int code = kFirst + i;
        if (FT_Load_Char(face, code, FT_LOAD_TARGET_NORMAL) != 0 ||
            FT_Outline_Embolden(&face->glyph->outline, kEmbolden) != 0 ||
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) {
            std::fprintf(stderr, "make_font: no glyph for %d\n", code);
            status = 1;
            break;
        }
        int advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
        if (advance > kCellWidth) {
            std::fprintf(stderr, "make_font: '%c' is %d wide, cells are %d\n", code, advance,
                         kCellWidth);
            status = 1;
            break;
        }
        widths[i] = blit_glyph(face->glyph, (i % per_row) * kCellWidth, (i / per_row) * kCellHeight,
                               baseline, advance, texture);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (status != 0) return status;

    std::string description = std::string(kTextureName) + "\n" + std::to_string(kCellWidth) + " " +
                              std::to_string(kCellHeight) + "\n";
    for (int i = 0; i < kCount; i++)
        description += std::to_string(widths[i]) + ((i % 16 == 15) ? "\n" : " ");

    std::string directory = argv[2];
    if (!write_file(directory + "/" + kTextureName, texture.data(), texture.size()) ||
        !write_file(directory + "/" + kDescriptionName, description.data(), description.size())) {
        std::fprintf(stderr, "make_font: cannot write into %s\n", argv[2]);
        return 1;
    }
    return 0;
}
