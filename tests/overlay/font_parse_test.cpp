/*
 * Parses font descriptions from memory and, unless FONT_PARSER_ONLY is defined, loads them from
 * files through load_font. Valid texts in different white-space layouts must give the same fields.
 * Damaged ones must give FONT_BAD_HEADER when the name or cell size fails and FONT_BAD_WIDTHS when
 * the header is good but the 96 widths are not. The load_font test then ties these two results to
 * the printed messages and to a handle of -1.
 */
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "overlay/overlay.h"
#include "overlay_fixture.h"

namespace {

// Counts up from 1, so a skipped, repeated or swapped width shows as a wrong value at its index.
std::vector<int> widths(int count)
{
    std::vector<int> w(count);
    std::iota(w.begin(), w.end(), 1);
    return w;
}

// Parses `text` from a heap block of exactly its size, so a read past the
// end is caught by AddressSanitizer.
int32_t parse_exact(const std::string& text, FontDescription* font)
{
    // Empty text still gets a one-byte block, though the size passed on is 0. No NUL follows the
    // text, so the parser has to stop by the size alone.
    std::unique_ptr<char[]> block(new char[text.size() ? text.size() : 1]);
    std::copy(text.begin(), text.end(), block.get());
    return parse_font_description(block.get(), static_cast<uint32_t>(text.size()), font);
}

TEST(FontParse, ReadsNameCellSizeAndWidthsWhateverTheWhiteSpace)
{
    std::string ninety_six;
    // Every seventh number is followed by a mixed line break, the others by a tab. Since 96 is not
    // a multiple of 7, the text ends in a single tab, which the last layout cuts off to end right
    // on "96".
    for (int i = 1; i <= 96; i++) ninety_six += std::to_string(i) + (i % 7 ? "\t" : "\r\n\n");
    const std::string layouts[] = {
        font_description("glyphs.raw", 16, 16, widths(96)),
        "glyphs.raw 16\n\n16 " + ninety_six,
        "\n  glyphs.raw\t16\t16\n" + ninety_six + "  trailing words ignored 1 2 3",
        // The last width runs to the very end of the buffer.
        "glyphs.raw 16 16 " + ninety_six.substr(0, ninety_six.size() - 1),
    };
    for (const std::string& text : layouts) {
        SCOPED_TRACE(text);
        FontDescription font{};
        ASSERT_EQ(parse_exact(text, &font), FONT_PARSED);
        EXPECT_STREQ(font.texture_name, "glyphs.raw");
        EXPECT_EQ(font.cell_width, 16);
        EXPECT_EQ(font.cell_height, 16);
        for (int i = 0; i < 96; i++) EXPECT_EQ(font.glyph_widths[i], i + 1) << i;
    }
}

TEST(FontParse, RefusesMalformedTruncatedAndOversizedDescriptions)
{
    const std::string full = font_description("glyphs.raw", 16, 16, widths(96));
    struct Case {
        const char* what;
        std::string text;
        int32_t result;
    };
    // 4294967312 is 2^32 + 16, so a parser that dropped the high bits would read a plausible 16.
    // The NUL case passes its length because a plain C string would end at the NUL, and its
    // literal is split so that the 6 does not join the octal escape. Half of the full text, 148 of
    // 297 characters, ends after width 47.
    const Case cases[] = {
        {"empty", "", FONT_BAD_HEADER},
        {"white space only", " \n\t ", FONT_BAD_HEADER},
        {"name and one number", "glyphs.raw 16", FONT_BAD_HEADER},
        {"cell size not a number", "glyphs.raw 16 x16 " + std::string(200, '1'), FONT_BAD_HEADER},
        {"cell size beyond 32 bits", "glyphs.raw 16 4294967312 1", FONT_BAD_HEADER},
        {"name of 256 characters", std::string(256, 'n') + " 16 16", FONT_BAD_HEADER},
        {"huge name", std::string(100000, 'n') + " 16 16", FONT_BAD_HEADER},
        {"NUL inside the header",
         std::string("glyphs.raw 1\0"
                     "6 16 1",
                     18),
         FONT_BAD_HEADER},
        {"95 widths", font_description("glyphs.raw", 16, 16, widths(95)), FONT_BAD_WIDTHS},
        {"a width that is a word", font_description("g", 16, 16, widths(50)) + "w 1",
         FONT_BAD_WIDTHS},
        {"a lone sign", font_description("g", 16, 16, widths(95)) + "-", FONT_BAD_WIDTHS},
        {"a width beyond 32 bits", font_description("g", 16, 16, widths(95)) + "99999999999",
         FONT_BAD_WIDTHS},
        {"cut in the widths", full.substr(0, full.size() / 2), FONT_BAD_WIDTHS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontDescription font{};
        EXPECT_EQ(parse_exact(c.text, &font), c.result);
    }
    // A name of exactly 255 characters still fits.
    FontDescription font{};
    EXPECT_EQ(parse_exact(font_description(std::string(255, 'n'), 16, 16, widths(96)), &font),
              FONT_PARSED);
    EXPECT_EQ(std::string(font.texture_name), std::string(255, 'n'));
    // The extremes of 32 bits are numbers like any other.
    EXPECT_EQ(parse_exact(font_description("g", INT32_MIN, INT32_MAX, widths(96)), &font),
              FONT_PARSED);
    // The same struct held 16 for both sizes after the parse before, so these values can only come
    // from this one.
    EXPECT_EQ(font.cell_width, INT32_MIN);
    EXPECT_EQ(font.cell_height, INT32_MAX);
}

// load_font reports a bad description on standard output, without a line
// break, and before it needs any OpenGL context.  It belongs to the OpenGL
// overlay library, which builds without SDL only as its parser.
#ifndef FONT_PARSER_ONLY
TEST(FontParse, LoadFontPrintsTheMessageOfTheFault)
{
    SearchRootDir root;
    struct Case {
        const char* file;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"short.fnt", font_description("glyphs.raw", 16, 16, widths(95)),
         "Problem loading \"short.fnt\": glyph width array is invalid"},
        {"one number.fnt", "glyphs.raw 16\n",
         "Problem loading \"one number.fnt\": header is invalid"},
        {"long name.fnt", font_description(std::string(300, 'n'), 16, 16, widths(96)),
         "Problem loading \"long name.fnt\": header is invalid"},
    };
    for (const Case& c : cases) {
        root.write(c.file, c.text);
        // Capture spans just the load and must end before the next one starts, as GoogleTest
        // allows one stdout capture at a time.
        testing::internal::CaptureStdout();
        int32_t handle = load_font(c.file);
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(handle, -1) << c.file;
        EXPECT_EQ(printed, c.message);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_font("missing.fnt"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // No failed load may add a record. The count belongs to the whole process, so this also needs
    // that no earlier test in it loaded a font.
    EXPECT_EQ(font_count, 0u);
}
#endif

}  // namespace
