/*
 * Loads raw image files into texture_table and uploads them to a real OpenGL context, checking
 * both the records and what OpenGL holds afterwards. load_texture returns a texture name that is
 * also the index of its record, with 0 for failure; upload_texture then takes that name. Each test
 * gets a new context and directory, but the table lives on in the process, so a test that depends
 * on its size must empty it first through file_hooks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gl_test_context.h"
#include "platform/gl.h"
#include "overlay/overlay.h"
#include "overlay_fixture.h"

namespace {

// GoogleTest builds a new fixture for each test, so root exists before SetUp and is removed after
// TearDown.
class TextureTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no OpenGL call runs without a
    // context.
    void SetUp() override { ASSERT_TRUE(gl_test_context_create(64, 64)); }
    void TearDown() override { gl_test_context_destroy(); }
    SearchRootDir root;
};

TEST_F(TextureTest, ShapeFollowsFromTheFileSizeAlone)
{
    struct Case {
        uint32_t size;
        int32_t side;  // 0: refused
        uint32_t format;
    };
    // A size is accepted when it equals side * side * bytes per pixel with a power-of-two side:
    // 131072 = 256 * 256 * 2, 196608 = 256 * 256 * 3. Such sizes never clash between formats: two
    // bytes give an odd power of two, four bytes an even one, and three bytes bring in a factor of
    // 3. 24 gives 12, 8 or 6 pixels, none of them a square.
    const Case cases[] = {
        {131072, 256, GL_LUMINANCE_ALPHA},
        {196608, 256, GL_RGB},
        {262144, 256, GL_RGBA},
        {2, 1, GL_LUMINANCE_ALPHA},
        {3, 1, GL_RGB},
        {8, 2, GL_LUMINANCE_ALPHA},
        {12, 2, GL_RGB},
        {16, 2, GL_RGBA},
        {24, 0, 0},
        {1000, 0, 0},
        // Square but not a power of two: 3 x 3 x 2 and 6 x 6 x 4.
        {18, 0, 0},
        {144, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string name = "shape" + std::to_string(c.size) + ".raw";
        root.write(name, std::string(c.size, '\x7f'));
        uint32_t texture = load_texture(name.c_str());
        if (c.side == 0) {
            EXPECT_EQ(texture, 0u);
            continue;
        }
        ASSERT_NE(texture, 0u);
        // The name indexes the table below, so it must be in range before the record is read.
        ASSERT_LT(texture, texture_table_capacity);
        const TextureRecord& record = texture_table[texture];
        EXPECT_EQ(record.width, c.side);
        EXPECT_EQ(record.height, c.side);
        EXPECT_EQ(record.format, c.format);
        ASSERT_NE(record.pixels, nullptr);
        // The last byte shows that the pixels reach to the end of the file.
        EXPECT_EQ(record.pixels[c.size - 1], 0x7f);
    }
    EXPECT_EQ(load_texture("no such file.raw"), 0u);
}

TEST_F(TextureTest, TableGrowsToTwiceTheNewestNameAndIsFreedByTheFileCleanup)
{
    // Start from an empty table even when earlier tests in this process filled one.
    if (file_hooks.cleanup_texture_table) file_hooks.cleanup_texture_table();
    // The capacities expected below hold only when growth starts from zero.
    ASSERT_EQ(texture_table_capacity, 0u);
    root.write("grow.raw", std::string(8, '\x01'));
    // The fresh context hands out names 1, 2, 3.
    const uint32_t capacities[3] = {2, 4, 4};
    // Name 1 does not fit in 0 records, so the table grows to 2 * 1 = 2. Name 2 is not below 2, so
    // it grows to 4. Name 3 fits and leaves it at 4.
    for (uint32_t name = 1; name <= 3; name++) {
        ASSERT_EQ(load_texture("grow.raw"), name);
        EXPECT_EQ(texture_table_capacity, capacities[name - 1]) << "name " << name;
        // Records filled before a growth survive it.
        for (uint32_t filled = 1; filled <= name; filled++)
            EXPECT_EQ(texture_table[filled].width, 2) << filled;
    }
    // Records never filled read as zero.
    TextureRecord zero{};
    // Index 0 is never filled, because OpenGL never hands out 0 as a texture name.
    EXPECT_EQ(std::memcmp(&texture_table[0], &zero, sizeof zero), 0);

    ASSERT_NE(file_hooks.cleanup_texture_table, nullptr);
    // Pointer and capacity must be reset together, or a later load would take the freed table for
    // a usable one.
    file_hooks.cleanup_texture_table();
    EXPECT_EQ(texture_table, nullptr);
    EXPECT_EQ(texture_table_capacity, 0u);
}

// Reads level 0 of `texture` back in its own format, tightly packed.
std::string read_image(uint32_t texture, uint32_t format, size_t size)
{
    // The size must match the image exactly, since glGetTexImage writes without knowing the
    // buffer's length. The texture stays bound and the pack alignment stays 1 on return.
    std::string image(size, '\0');
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, format, GL_UNSIGNED_BYTE, image.data());
    return image;
}

TEST_F(TextureTest, UploadGivesTheFileBytesWithNearestFiltering)
{
    // 2 x 2 RGB has rows of 6 bytes: read with the default alignment of 4,
    // the second row would start at byte 8 and run past the 12 bytes.
    const std::string rgb = "\x10\x11\x12\x20\x21\x22\x30\x31\x32\x40\x41\x42";
    std::string atlas(131072, '\0');
    // A row is 512 bytes, and 7 * 512 is a multiple of 256, so i * 7 alone would make all rows
    // equal. Adding i / 512 shifts each row by one, so a swapped or repeated neighbour shows.
    for (size_t i = 0; i < atlas.size(); i++) atlas[i] = static_cast<char>(i * 7 + i / 512);
    root.write("rgb.raw", rgb);
    root.write("atlas.raw", atlas);
    struct Case {
        const char* name;
        // Held by reference, so the strings must outlive the table of cases.
        const std::string& bytes;
        uint32_t format;
        int32_t side;
    };
    const Case cases[] = {{"rgb.raw", rgb, GL_RGB, 2},
                          {"atlas.raw", atlas, GL_LUMINANCE_ALPHA, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t texture = load_texture(c.name);
        ASSERT_NE(texture, 0u);
        upload_texture(texture, 0);
        GLint bound = 0, width = 0, internal = 0;
        GLfloat mag = 0, min = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ(static_cast<uint32_t>(bound), texture);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
        glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
        EXPECT_EQ(width, c.side);
        EXPECT_EQ(static_cast<uint32_t>(internal), c.format);
        EXPECT_EQ(mag, static_cast<GLfloat>(GL_NEAREST));
        EXPECT_EQ(min, static_cast<GLfloat>(GL_NEAREST));
        // Compared inside EXPECT_TRUE so that a mismatch does not print 131072 bytes.
        EXPECT_TRUE(read_image(texture, c.format, c.bytes.size()) == c.bytes);
        GLint alignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 4) << "the caller's unpack alignment is restored";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(TextureTest, BindOnlyLeavesFiltersAndImageAlone)
{
    root.write("bind.raw", std::string(16, '\x55'));
    uint32_t texture = load_texture("bind.raw");
    ASSERT_NE(texture, 0u);
    upload_texture(texture, 0);
    // GL_LINEAR serves as a marker: an upload with 0 sets GL_NEAREST, so a second full upload
    // would wipe it out. Unbinding next makes sure the binding found later comes from
    // upload_texture.
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(GL_LINEAR));
    glBindTexture(GL_TEXTURE_2D, 0);

    upload_texture(texture, 1);
    GLint bound = 0;
    GLfloat mag = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag);
    EXPECT_EQ(static_cast<uint32_t>(bound), texture);
    EXPECT_EQ(mag, static_cast<GLfloat>(GL_LINEAR));
    EXPECT_EQ(read_image(texture, GL_RGBA, 16), std::string(16, '\x55'));

    // A name the loader never gave out is ignored, not looked up past the table.
    glBindTexture(GL_TEXTURE_2D, 0);
    // With texture 0 bound beforehand, a binding still at 0 and no OpenGL error show that the call
    // did nothing.
    upload_texture(texture_table_capacity + 1000, 0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
