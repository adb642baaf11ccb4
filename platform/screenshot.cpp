// Screenshots: the drawable read back and written as a numbered PNG.
#include "platform/screenshot.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "platform/gl.h"
#include "platform/os.h"

// Pixels travel from the GL read buffer through one malloc'd block of tightly packed RGB rows into
// libpng, which writes to a file already opened under an unused number. The file is created before
// encoding starts, so a failed encode or close has to delete it again. Errors pass upward as -1,
// with errno carrying the cause between the steps until it is turned into text in `why`. The
// encoder only borrows the FILE, and whoever created it closes it.
int32_t write_png(FILE* file, int32_t width, int32_t height, const uint8_t* rgb_bottom_up)
{
    if (!file || width <= 0 || height <= 0 || !rgb_bottom_up) return -1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return -1;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return -1;
    }
    // libpng reports its errors (a failed write among them) by a jump here;
    // nothing with a destructor lives between the two.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return -1;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t stride = (size_t)width * 3;
    // PNG stores the top row first, so the rows go out in reverse: for height 3, rows 2, 1, 0.
    for (int32_t row = height - 1; row >= 0; row--)
        png_write_row(png, rgb_bottom_up + (size_t)row * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}

FILE* create_numbered_file(const char* prefix, const char* suffix, char* name, size_t name_size)
{
    for (int32_t n = 1; n <= 9999; n++) {
        // snprintf returns the full length without the terminator, so equality already means a cut
        // name: "flythrough-0001.png" is 19 characters and needs 20 bytes.
        if (snprintf(name, name_size, "%s-%04d%s", prefix, (int)n, suffix) >= (int)name_size) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        // An existing file is skipped, never opened.
        errno = 0;
        if (FILE* file = create_new_file(name)) return file;
        // Only a taken number is worth another try; after 9999 of them errno is still EEXIST,
        // which the caller tests.
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

int32_t write_numbered_png(const char* prefix, int32_t width, int32_t height,
                           const uint8_t* rgb_bottom_up, char* name, size_t name_size, char* why,
                           size_t why_size)
{
    FILE* file = create_numbered_file(prefix, ".png", name, name_size);
    if (!file) {
        if (errno == EEXIST)
            snprintf(why, why_size, "%s-0001.png to %s-9999.png are all taken", prefix, prefix);
        else
            snprintf(why, why_size, "cannot create %s: %s", name, strerror(errno));
        return -1;
    }
    errno = 0;
    int32_t result = write_png(file, width, height, rgb_bottom_up);
    // Closing flushes buffered data, so a full disk may show up only here.
    if (fclose(file) != 0) result = -1;
    if (result != 0) {
        snprintf(why, why_size, "could not write %s: %s", name,
                 errno ? strerror(errno) : "the encoder failed");
        remove(name);
    }
    return result;
}

int32_t save_screenshot(int32_t width, int32_t height, char* name, size_t name_size, char* why,
                        size_t why_size)
{
    snprintf(why, why_size, "the drawable is empty");
    if (width <= 0 || height <= 0) return -1;
    uint8_t* pixels = (uint8_t*)malloc((size_t)width * height * 3);
    snprintf(why, why_size, "no memory for %d x %d pixels", (int)width, (int)height);
    if (!pixels) return -1;
    GLboolean double_buffered = GL_FALSE;
    glGetBooleanv(GL_DOUBLEBUFFER, &double_buffered);
    GLint read_buffer = 0, alignment = 4;
    glGetIntegerv(GL_READ_BUFFER, &read_buffer);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glReadBuffer(double_buffered ? GL_BACK : GL_FRONT);
    // Rows must be packed to match write_png's stride of width * 3: at width 5 a row is 15 bytes,
    // but alignment 4 would pad it to 16 and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glReadBuffer((GLenum)read_buffer);
    const int32_t result =
        write_numbered_png("flythrough", width, height, pixels, name, name_size, why, why_size);
    free(pixels);
    return result;
}
