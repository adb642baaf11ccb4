// Raw textures: the shape comes from the file size, the pixels stay in the
// loaded file buffer, and the table is indexed by the OpenGL texture name.
#include <cstdlib>
#include <cstring>

#include "fileio/files.h"
#include "platform/gl.h"
#include "overlay/overlay.h"

TextureRecord* texture_table = nullptr;
uint32_t texture_table_capacity = 0;

static void free_texture_table()
{
    free(texture_table);
    texture_table = nullptr;
    texture_table_capacity = 0;
}

// Finds the one square power-of-two shape of 2, 3 or 4 bytes per pixel
// whose size is exactly `size`.  Sides are powers of two, so side * side is
// a power of four and at most one pixel size can fit.
static bool texture_shape(uint32_t size, int32_t* side_out, uint32_t* format_out)
{
    static const uint32_t formats[3] = {GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
    for (uint32_t bytes = 2; bytes <= 4; bytes++) {
        uint64_t pixels = size / bytes;
        uint64_t side = 1;
        while (side * side < pixels) side <<= 1;
        if (side * side * bytes == size) {
            *side_out = static_cast<int32_t>(side);
            *format_out = formats[bytes - 2];
            return true;
        }
    }
    return false;
}

// Grows the table to twice `name` (new records zero) when `name` is not
// below the capacity.  False when it cannot grow; the table is unchanged.
static bool reserve_record(uint32_t name)
{
    if (name < texture_table_capacity) return true;
    if (name > UINT32_MAX / 2) return false;
    uint32_t capacity = name * 2;
    void* grown = realloc(texture_table, static_cast<size_t>(capacity) * sizeof(TextureRecord));
    if (!grown) return false;
    texture_table = static_cast<TextureRecord*>(grown);
    memset(texture_table + texture_table_capacity, 0,
           static_cast<size_t>(capacity - texture_table_capacity) * sizeof(TextureRecord));
    texture_table_capacity = capacity;
    file_hooks.cleanup_texture_table = free_texture_table;
    return true;
}

uint32_t load_texture(const char* texture_file)
{
    uint32_t size = 0;
    const uint8_t* pixels = static_cast<const uint8_t*>(load_file(texture_file, &size));
    if (!pixels) return 0;
    int32_t side = 0;
    uint32_t format = 0;
    // Decided before a name is reserved, so a file of no shape costs nothing.
    if (!texture_shape(size, &side, &format)) {
        release_buffer(pixels);
        return 0;
    }
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0 || !reserve_record(name)) {
        if (name) glDeleteTextures(1, &name);
        release_buffer(pixels);
        return 0;
    }
    texture_table[name] = TextureRecord{side, side, format, pixels};
    return name;
}

void upload_texture(uint32_t texture, int32_t bind_only)
{
    // A name the loader never recorded lies outside the table: ignore it.
    if (texture >= texture_table_capacity) return;
    const TextureRecord& record = texture_table[texture];
    if (record.width != record.height || (record.width & (record.width - 1)) != 0) return;
    glBindTexture(GL_TEXTURE_2D, texture);
    if (bind_only) return;
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLfloat>(GL_NEAREST));
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLfloat>(GL_NEAREST));
    if (!record.pixels) return;  // an empty record has no image to give
    // Rows are tightly packed; the 2 x 2 RGB texture has 6-byte rows, which
    // the default alignment of 4 would overread.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(record.format), record.width, record.height,
                 0, record.format, GL_UNSIGNED_BYTE, record.pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}
