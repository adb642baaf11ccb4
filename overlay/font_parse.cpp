// Font description parser: no OpenGL, so that tests and the fuzzer take it
// alone.
#include <cstdint>
#include <cstring>

#include "overlay/overlay.h"

namespace {

// The description file's buffer has no terminator; the reader never looks
// at or past `end`.  A NUL byte ends the text, as it would for a C string.
struct TextReader {
    const char* at;
    const char* end;
};

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void skip_space(TextReader* reader)
{
    while (reader->at < reader->end && is_space(*reader->at)) reader->at++;
}

// One word of at most `capacity` - 1 characters into `word`.  A longer word
// is refused rather than cut into another name.
bool read_word(TextReader* reader, char* word, size_t capacity)
{
    skip_space(reader);
    size_t length = 0;
    while (reader->at < reader->end && !is_space(*reader->at)) {
        if (length + 1 >= capacity) return false;
        word[length++] = *reader->at++;
    }
    word[length] = '\0';
    return length > 0;
}

// A decimal integer with an optional sign, as "%d" reads it; one that does
// not fit 32 bits is refused.
bool read_int(TextReader* reader, int32_t* value)
{
    skip_space(reader);
    const char* at = reader->at;
    bool negative = false;
    if (at < reader->end && (*at == '+' || *at == '-')) negative = *at++ == '-';
    if (at >= reader->end || *at < '0' || *at > '9') return false;
    int64_t magnitude = 0;
    while (at < reader->end && *at >= '0' && *at <= '9') {
        magnitude = magnitude * 10 + (*at++ - '0');
        if (magnitude > INT64_C(2147483648)) return false;
    }
    if (!negative && magnitude > INT32_MAX) return false;
    *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    reader->at = at;
    return true;
}

}  // namespace

int32_t parse_font_description(const char* text, uint32_t size, FontDescription* font)
{
    if (!text) size = 0;
    const void* nul = size ? memchr(text, '\0', size) : nullptr;
    TextReader reader{text, nul ? static_cast<const char*>(nul) : text + size};
    if (!read_word(&reader, font->texture_name, sizeof font->texture_name) ||
        !read_int(&reader, &font->cell_width) || !read_int(&reader, &font->cell_height))
        return FONT_BAD_HEADER;
    for (int32_t& width : font->glyph_widths)
        if (!read_int(&reader, &width)) return FONT_BAD_WIDTHS;
    return FONT_PARSED;
}
