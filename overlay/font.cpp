// Bitmap font: one display list per character (a textured quad, then a move
// right by the glyph's width), drawn with a single glCallLists.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fileio/files.h"
#include "platform/gl.h"
#include "overlay/overlay.h"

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
    FontRecord* grown =
        static_cast<FontRecord*>(realloc(font_table, (font_count + 1) * sizeof(FontRecord)));
    if (!grown) {
        glDeleteLists(list_base, 128);
        return -1;
    }
    font_table = grown;

    const float step = static_cast<float>(font.cell_width) / 256.0f;
    const float h = static_cast<float>(font.cell_height);
    const float th = h / 256.0f;
    float u = 0.0f;
    float v = 0.0f;
    for (int32_t k = 32; k < 128; k++) {
        const float w = static_cast<float>(font.glyph_widths[k - 32]);
        const float tw = w / 256.0f;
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

    font_table[font_count] = FontRecord{texture, list_base};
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
