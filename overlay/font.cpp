// Bitmap font: one display list per character (a textured quad, then a move
// right by the glyph's width), drawn with a single glCallLists.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fileio/files.h"
#include "platform/gl.h"
#include "overlay/overlay.h"

FontRecord* font_table = nullptr;
uint32_t font_count = 0;

// The ink box of one glyph cell at (u, v) of the texture.  A cell that is
// not inside the texture, or a texture without alpha, is all ink.
static void find_ink(const TextureRecord& t, float u, float v, int32_t width, int32_t height,
                     FontRecord* record, int32_t g)
{
    const int32_t x0 = static_cast<int32_t>(u * 256.0f), y0 = static_cast<int32_t>(v * 256.0f);
    const int32_t w = width > 0 ? std::min(width, 255) : 0, h = std::min(height, 255);
    int32_t bytes = 0, alpha = 0;
    if (t.format == GL_LUMINANCE_ALPHA) bytes = 2, alpha = 1;
    if (t.format == GL_RGBA) bytes = 4, alpha = 3;
    int32_t left = 0, right = w, top = 0, bottom = h;
    if (bytes && t.pixels && x0 + w <= t.width && y0 + h <= t.height) {
        left = w, right = 0, top = h, bottom = 0;
        for (int32_t y = 0; y < h; y++)
            for (int32_t x = 0; x < w; x++) {
                if (t.pixels[((size_t)(y0 + y) * t.width + x0 + x) * bytes + alpha] < 128) continue;
                left = std::min(left, x), right = std::max(right, x + 1);
                top = std::min(top, y), bottom = std::max(bottom, y + 1);
            }
        if (left >= right) left = right = top = bottom = 0;
    }
    record->ink_left[g] = static_cast<uint8_t>(left);
    record->ink_right[g] = static_cast<uint8_t>(right);
    record->ink_top[g] = static_cast<uint8_t>(top);
    record->ink_bottom[g] = static_cast<uint8_t>(bottom);
}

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

    const float step = static_cast<float>(font.cell_width) / 256.0f;
    const float h = static_cast<float>(font.cell_height);
    const float th = h / 256.0f;
    float u = 0.0f;
    float v = 0.0f;
    for (int32_t k = 32; k < 128; k++) {
        const float w = static_cast<float>(font.glyph_widths[k - 32]);
        const float tw = w / 256.0f;
        record.glyph_s[k - 32] = u;
        record.glyph_t[k - 32] = v;
        record.glyph_width[k - 32] = w;
        find_ink(texture_table[texture], u, v, font.glyph_widths[k - 32], font.cell_height, &record,
                 k - 32);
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
        glTranslatef(w, 0.0f, 0.0f);
        glEndList();
        u += step;
        if (u + step > 1.0f) {
            u = 0.0f;
            v += th;
        }
    }

    record.height = h;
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
    glCallLists(static_cast<GLsizei>(strlen(text)), GL_UNSIGNED_BYTE, text);
}

float text_width(int32_t font, const char* text)
{
    if (static_cast<uint32_t>(font) >= font_count) return 0.0f;
    float width = 0.0f, line = 0.0f;
    for (const char* c = text; *c; c++) {
        const uint8_t code = static_cast<uint8_t>(*c);
        if (code == '\n') line = 0.0f;
        if (code >= 32 && code < 128) line += font_table[font].glyph_width[code - 32];
        width = std::max(width, line);
    }
    return width;
}

float draw_text(int32_t font, float x, float y, float line_step, const char* text)
{
    if (static_cast<uint32_t>(font) >= font_count) return 0.0f;
    const FontRecord& f = font_table[font];
    glBindTexture(GL_TEXTURE_2D, f.texture);
    float pen = x, width = 0.0f;
    glBegin(GL_QUADS);
    for (const char* c = text; *c; c++) {
        const uint8_t code = static_cast<uint8_t>(*c);
        if (code == '\n') pen = x, y -= line_step;
        if (code < 32 || code >= 128) continue;
        const int32_t g = code - 32;
        // The ink box of the list's quad: the cell's rows run down from its
        // top at v, its bottom row at the pen's height.
        const float left = f.ink_left[g], right = f.ink_right[g];
        const float top = f.ink_top[g], bottom = f.ink_bottom[g];
        if (left < right) {
            const float s0 = f.glyph_s[g] + left / 256.0f, s1 = f.glyph_s[g] + right / 256.0f;
            const float t0 = f.glyph_t[g] + top / 256.0f, t1 = f.glyph_t[g] + bottom / 256.0f;
            const float y0 = y + f.height - bottom, y1 = y + f.height - top;
            glTexCoord2f(s0, t1);
            glVertex2f(pen + left, y0);
            glTexCoord2f(s1, t1);
            glVertex2f(pen + right, y0);
            glTexCoord2f(s1, t0);
            glVertex2f(pen + right, y1);
            glTexCoord2f(s0, t0);
            glVertex2f(pen + left, y1);
        }
        pen += f.glyph_width[g];
        width = std::max(width, pen - x);
    }
    glEnd();
    return width;
}
