// Fuzzes the font description parser.  libFuzzer hands over an exact-size
// block, so a read past the end is caught by the sanitizer.  A description
// that parses must have a usable texture name, and writing it out again must
// parse to the same description.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "overlay/overlay.h"

static void check(bool condition)
{
    if (!condition) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX) return 0;
    FontDescription font;
    const int32_t parsed =
        parse_font_description(reinterpret_cast<const char*>(data), uint32_t(size), &font);
    check(parsed == FONT_PARSED || parsed == FONT_BAD_HEADER || parsed == FONT_BAD_WIDTHS);
    if (parsed != FONT_PARSED) return 0;

    const size_t name_length = strnlen(font.texture_name, sizeof font.texture_name);
    check(name_length > 0 && name_length < sizeof font.texture_name);
    for (size_t i = 0; i < name_length; i++) check(!strchr(" \t\n\v\f\r", font.texture_name[i]));

    std::string text = std::string(font.texture_name) + "\n" + std::to_string(font.cell_width) +
                       " " + std::to_string(font.cell_height) + "\n";
    for (int32_t width : font.glyph_widths) text += std::to_string(width) + " ";
    FontDescription again;
    check(parse_font_description(text.data(), uint32_t(text.size()), &again) == FONT_PARSED);
    check(strcmp(again.texture_name, font.texture_name) == 0);
    check(again.cell_width == font.cell_width && again.cell_height == font.cell_height);
    check(memcmp(again.glyph_widths, font.glyph_widths, sizeof font.glyph_widths) == 0);
    return 0;
}
