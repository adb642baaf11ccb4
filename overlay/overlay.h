// overlay.h - raw textures and the bitmap font.
//
// A raw texture is a headerless square power-of-two image whose side and
// bytes per pixel follow from the file size alone.  A font (.fnt) names its
// glyph texture, the cell size and 96 advance widths; each character is a
// display list, and print_text() draws a formatted string with one
// glCallLists.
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
};

extern TextureRecord* texture_table;
extern uint32_t texture_table_capacity;
extern FontRecord* font_table;
extern uint32_t font_count;

uint32_t load_texture(const char* texture_file);
void upload_texture(uint32_t texture, int32_t bind_only);

int32_t load_font(const char* font_file);
int32_t select_font(int32_t font);
void print_text(const char* text_format, ...);
