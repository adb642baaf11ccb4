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
// is a draw of its own there, and a software rasterizer pays for every
// draw: text_to_image() lays a text out on the processor instead, for text
// that changes seldom but is drawn every frame as one textured quad.
// Everything but parse_font_description() and text_to_image() needs a
// current OpenGL context and runs on its thread only.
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
    // Codes 32..127: the cell's texel column and row in the texture (as the
    // lists sample it) and the glyph's width; the cell height.
    int32_t cell_x[96], cell_y[96], glyph_width[96];
    int32_t cell_height;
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
// The width print_text gives `text` (codes 32..127; others add nothing); 0
// for a font never loaded.
int32_t text_width(int32_t font, const char* text);
// Lays out one line of `text` (codes 32..127; others are skipped) into an
// image of (luminance, alpha) byte pairs, `width` x `height` pixels, row 0
// at the bottom as the texture rows of GL: the pen starts at column x, the
// cells' bottom rows at row y.  Every texel of each glyph's cell is copied as
// the font's texture holds it (an RGBA texture gives its red as the
// luminance), so that the image drawn in print_text's state gives the very
// pixels print_text does; the rest of the image stays.  Cut at the image's
// edges.  Returns the width laid out (0 for a font never loaded, or one
// whose texture has no alpha or no pixels, which lays out nothing).
int32_t text_to_image(int32_t font, const char* text, uint8_t* image, int32_t width, int32_t height,
                      int32_t x, int32_t y);
