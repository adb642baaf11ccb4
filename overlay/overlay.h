// overlay.h - raw textures and the bitmap font.
//
// A raw texture is a headerless square power-of-two image whose side and
// bytes per pixel follow from the file size alone.  A font (.fnt) names its
// glyph texture, the cell size and 96 advance widths; each character is a
// display list, and print_text() draws a formatted string with one
// glCallLists.
//
// load_texture() returns the texture name, or 0 for a missing file or a size
// of no shape (no name is reserved then); upload_texture() ignores names the
// table never held.  The texture table is freed by file_cleanup().
// load_font() returns the font's index from 0, or -1; a bad description
// prints one of its two messages to standard output.  print_text() draws at
// most 1023 characters of the formatted text; the rest is cut.  Each glyph
// is a draw call of its own there, which costs a software rasterizer tens of
// microseconds: draw_text() draws a whole text as one primitive, the same
// quads and texture cells, for text of many glyphs drawn every frame.
// Everything but parse_font_description() needs a current OpenGL context and
// runs on its thread only.
#pragma once
#include <cstdint>

struct TextureRecord {
    int32_t width;
    int32_t height;
    uint32_t format;  // GL_LUMINANCE_ALPHA, GL_RGB or GL_RGBA
    const uint8_t* pixels;
};

struct FontRecord {
    uint32_t texture;
    uint32_t list_base;
    // Codes 32..127: texture cell origin and width (as in the lists), the
    // cell height in pixels, and the ink box: the columns [ink_left,
    // ink_right) and the rows [ink_top, ink_bottom) of the cell, counted from
    // its top, that hold every texel with alpha of 128 or more (the alpha
    // test at 0.5 may pass those); empty for a glyph without ink.
    float glyph_s[96], glyph_t[96], glyph_width[96];
    float height;
    uint8_t ink_left[96], ink_right[96], ink_top[96], ink_bottom[96];
};

extern TextureRecord* texture_table;
extern uint32_t texture_table_capacity;
extern FontRecord* font_table;
extern uint32_t font_count;

// Description file contents.  parse_font_description() reads `size` bytes
// of `text` (no terminator needed; a NUL byte ends the text) and returns
// FONT_PARSED, FONT_BAD_HEADER (no name, a name over 255 characters, or a
// missing cell size) or FONT_BAD_WIDTHS (fewer than 96 widths).  Numbers
// that do not fit 32 bits count as missing.
struct FontDescription {
    char texture_name[256];
    int32_t cell_width;
    int32_t cell_height;
    int32_t glyph_widths[96];  // codes 32..127
};
enum { FONT_PARSED = 0, FONT_BAD_HEADER = 1, FONT_BAD_WIDTHS = 2 };
int32_t parse_font_description(const char* text, uint32_t size, FontDescription* font);

uint32_t load_texture(const char* texture_file);
void upload_texture(uint32_t texture, int32_t bind_only);

int32_t load_font(const char* font_file);
int32_t select_font(int32_t font);
void print_text(const char* text_format, ...);
// The glyphs of `text` (codes 32..127; others are skipped, a newline starts
// the next line `line_step` lower) as one primitive, starting at (x, y) of
// the current matrices, with the font's texture bound; the matrices stay as
// they are.  Each glyph is drawn as its ink box only: under the alpha test
// at 0.5 the pixels are those of print_text, with a fraction of the
// textured area.  Returns the widest line's width (0 for a font that was
// never loaded, which draws nothing); text_width() measures alone.
float draw_text(int32_t font, float x, float y, float line_step, const char* text);
float text_width(int32_t font, const char* text);
