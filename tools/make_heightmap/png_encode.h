// png_encode.h - PNG files written with libpng, for make_heightmap and the
// import tests (which make every PNG they read themselves).
#pragma once
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <vector>

struct PngPicture {
    uint32_t width = 0, height = 0;
    int depth = 8;                   // 8 or 16 (1, 2, 4 for grey or palette)
    int type = PNG_COLOR_TYPE_GRAY;  // any PNG colour type
    bool interlaced = false;
    std::vector<uint16_t> samples;  // width x height x channels, row by row
};

namespace png_encode_detail {

struct Writer {
    std::vector<uint8_t>* out;
    png_structp png;
    png_infop info;
    uint8_t* rows;
    png_bytep* pointers;
};

inline void put(png_structp png, png_bytep data, size_t length)
{
    Writer* w = (Writer*)png_get_io_ptr(png);
    w->out->insert(w->out->end(), data, data + length);
}
inline void flush(png_structp) {}

inline int channels_of(int type)
{
    switch (type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

// false when libpng refused; every resource lives in *w, so the longjmp
// skips no destructor.
inline bool encode(Writer* w, const PngPicture& p)
{
    w->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!w->png) return false;
    w->info = png_create_info_struct(w->png);
    if (!w->info || setjmp(png_jmpbuf(w->png))) {
        png_destroy_write_struct(&w->png, &w->info);
        free(w->rows);
        free(w->pointers);
        return false;
    }
    png_set_write_fn(w->png, w, put, flush);
    png_set_IHDR(w->png, w->info, p.width, p.height, p.depth, p.type,
                 p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (p.type == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[256];
        for (int i = 0; i < 256; i++)
            palette[i].red = palette[i].green = palette[i].blue = (png_byte)i;
        png_set_PLTE(w->png, w->info, palette, 1 << (p.depth < 8 ? p.depth : 8));
    }
    png_write_info(w->png, w->info);
    const size_t per_row = (size_t)p.width * channels_of(p.type);
    const size_t row_bytes = (per_row * p.depth + 7) / 8;
    w->rows = (uint8_t*)calloc(p.height, row_bytes);
    w->pointers = (png_bytep*)malloc(p.height * sizeof(png_bytep));
    if (!w->rows || !w->pointers) png_error(w->png, "out of memory");
    for (size_t y = 0; y < p.height; y++) {
        uint8_t* row = w->rows + y * row_bytes;
        w->pointers[y] = row;
        const uint16_t* s = p.samples.data() + y * per_row;
        for (size_t i = 0; i < per_row; i++) {
            if (p.depth == 16) {
                row[2 * i] = (uint8_t)(s[i] >> 8);
                row[2 * i + 1] = (uint8_t)s[i];
            } else if (p.depth == 8) {
                row[i] = (uint8_t)s[i];
            } else {  // packed, most significant bits first
                const size_t bit = i * p.depth;
                row[bit / 8] |= (uint8_t)(s[i] << (8 - p.depth - bit % 8));
            }
        }
    }
    png_write_image(w->png, w->pointers);
    png_write_end(w->png, nullptr);
    png_destroy_write_struct(&w->png, &w->info);
    free(w->rows);
    free(w->pointers);
    return true;
}

}  // namespace png_encode_detail

// The PNG file's bytes; empty when libpng refuses the picture.
inline std::vector<uint8_t> encode_png(const PngPicture& picture)
{
    std::vector<uint8_t> bytes;
    png_encode_detail::Writer w{&bytes, nullptr, nullptr, nullptr, nullptr};
    if (!png_encode_detail::encode(&w, picture)) bytes.clear();
    return bytes;
}
