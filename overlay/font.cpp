// Bitmap font: one display list per character (a textured quad, then a move
// right by the glyph's width), drawn with a single glCallLists.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fileio/files.h"
#include "platform/gl.h"
#include "overlay/overlay.h"

// Loads bitmap fonts and draws or measures text with them. load_font turns a description into an
// uploaded texture, compiled display lists and a record in font_table, and returns the index that
// the other functions take. print_text takes no index: it relies on the texture and list base that
// select_font puts in the GL state. text_width and text_to_image work from the stored records
// without GL calls.
FontRecord* font_table = nullptr;
uint32_t font_count = 0;

int32_t load_font(const char* font_file)
{
    uint32_t size = 0;
    const char* text = static_cast<const char*>(load_file(font_file, &size));
    if (!text) return -1;
    FontDescription font;
    int32_t parsed = parse_font_description(text, size, &font);
    if (parsed == FONT_BAD_HEADER) {
        printf("Problem loading \"%s\": header is invalid", font_file);
        return -1;
    }
    if (parsed == FONT_BAD_WIDTHS) {
        printf("Problem loading \"%s\": glyph width array is invalid", font_file);
        return -1;
    }

    uint32_t texture = load_texture(font.texture_name);
    if (texture == 0) return -1;
    upload_texture(texture, 0);

    GLuint list_base = glGenLists(128);
    if (list_base == 0) return -1;
    // A failed realloc leaves the old block alone, so earlier fonts stay usable. A successful one
    // may move it, so pointers into font_table do not survive another load_font.
    FontRecord* grown =
        static_cast<FontRecord*>(realloc(font_table, (font_count + 1) * sizeof(FontRecord)));
    if (!grown) {
        glDeleteLists(list_base, 128);
        return -1;
    }
    font_table = grown;
    FontRecord record{};
    record.texture = texture;
    record.list_base = list_base;
    record.cell_height = font.cell_height;

    const float step = static_cast<float>(font.cell_width) / 256.0f;
    const float h = static_cast<float>(font.cell_height);
    const float th = h / 256.0f;
    float u = 0.0f;
    float v = 0.0f;
    for (int32_t k = 32; k < 128; k++) {
        const float w = static_cast<float>(font.glyph_widths[k - 32]);
        const float tw = w / 256.0f;
        // u and v are whole texels: sums of cell steps of n / 256.
        record.cell_x[k - 32] = static_cast<int32_t>(u * 256.0f);
        record.cell_y[k - 32] = static_cast<int32_t>(v * 256.0f);
        record.glyph_width[k - 32] = font.glyph_widths[k - 32];
        // Lists are numbered by raw character code, so glCallLists can add text bytes straight to
        // the base: 'A' is list_base + 65. Codes below 32 get no list and draw nothing.
        glNewList(list_base + k, GL_COMPILE);
        glBegin(GL_TRIANGLE_STRIP);
        glTexCoord2f(u, v + th);
        glVertex2f(0.0f, 0.0f);
        glTexCoord2f(u + tw, v + th);
        glVertex2f(w, 0.0f);
        glTexCoord2f(u, v);
        glVertex2f(0.0f, h);
        glTexCoord2f(u + tw, v);
        glVertex2f(w, h);
        glEnd();
        // The move outlives the list: it places the next glyph, and print_text leaves the current
        // matrix shifted by the text's width.
        glTranslatef(w, 0.0f, 0.0f);
        glEndList();
        u += step;
        // Wraps when the next cell would cross the right edge. Cells 10 texels wide give 25 a row:
        // at u = 250/256 another would reach 260, so u returns to 0 and v moves one cell on.
        if (u + step > 1.0f) {
            u = 0.0f;
            v += th;
        }
    }

    font_table[font_count] = record;
    return static_cast<int32_t>(font_count++);
}

int32_t select_font(int32_t font)
{
    if (static_cast<uint32_t>(font) >= font_count) return -1;
    glBindTexture(GL_TEXTURE_2D, font_table[font].texture);
    glListBase(font_table[font].list_base);
    return 0;
}

void print_text(const char* text_format, ...)
{
    // Longer text is cut at the buffer's end, never written past it.
    char text[1024];
    va_list values;
    va_start(values, text_format);
    int length = vsnprintf(text, sizeof text, text_format, values);
    va_end(values);
    if (length < 0) return;
    // vsnprintf returns the uncut length, so the buffer is measured instead: 2000 formatted
    // characters give 1023 here.
    glCallLists(static_cast<GLsizei>(strlen(text)), GL_UNSIGNED_BYTE, text);
}

int32_t text_width(int32_t font, const char* text)
{
    if (static_cast<uint32_t>(font) >= font_count) return 0;
    int32_t width = 0;
    for (const char* c = text; *c; c++) {
        const uint8_t code = static_cast<uint8_t>(*c);
        if (code >= 32 && code < 128) width += font_table[font].glyph_width[code - 32];
    }
    return width;
}

int32_t text_to_image(int32_t font, const char* text, uint8_t* image, int32_t width, int32_t height,
                      int32_t x, int32_t y)
{
    if (static_cast<uint32_t>(font) >= font_count) return 0;
    const FontRecord& f = font_table[font];
    if (f.texture >= texture_table_capacity) return 0;
    const TextureRecord& t = texture_table[f.texture];
    int32_t bytes = 0;
    if (t.format == GL_LUMINANCE_ALPHA) bytes = 2;
    if (t.format == GL_RGBA) bytes = 4;
    if (!bytes || !t.pixels) return 0;
    int32_t pen = x;
    for (const char* c = text; *c; c++) {
        const uint8_t code = static_cast<uint8_t>(*c);
        if (code < 32 || code >= 128) continue;
        const int32_t g = code - 32;
        for (int32_t row = 0; row < f.cell_height; row++) {
            // Texture rows run from the glyph's top down, image rows from the bottom up: with y =
            // 0 and a cell height of 16, row 0 lands in image row 15.
            const int32_t ty = f.cell_y[g] + row, iy = y + f.cell_height - 1 - row;
            if (ty < 0 || ty >= t.height || iy < 0 || iy >= height) continue;
            for (int32_t column = 0; column < f.glyph_width[g]; column++) {
                const int32_t tx = f.cell_x[g] + column, ix = pen + column;
                if (tx < 0 || tx >= t.width || ix < 0 || ix >= width) continue;
                const uint8_t* texel = t.pixels + ((size_t)ty * t.width + tx) * bytes;
                uint8_t* pixel = image + ((size_t)iy * width + ix) * 2;
                pixel[0] = texel[0];
                pixel[1] = texel[bytes - 1];
            }
        }
        // Advances even when the glyph was cut away, so the returned width matches text_width.
        pen += f.glyph_width[g];
    }
    return pen - x;
}
