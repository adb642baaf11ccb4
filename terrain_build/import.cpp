// Heightmap import: PNG (libpng), raw 16-bit and SRTM .hgt files to a
// HeightGrid, the offsets fitted to their byte, and the cache's name.
#include "terrain_build/import.h"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os.h"

int32_t (*import_interrupt_source)() = interrupt_received;

namespace {

bool import_interrupted() { return import_interrupt_source && import_interrupt_source(); }

// Raised whenever the rules that turn a file into heights change, so that
// caches made under the old rules are not taken for the new ones.
constexpr uint32_t import_rules_version = 1;
// The largest source side taken (a PNG's user limit, a raw file's side).
constexpr uint32_t source_side_max = 16384;
constexpr int16_t hgt_void = -32768;
constexpr double arc_second_metres = 30.87;

// MinGW-w64's printf family is the C99 one (%zu), which GCC checks as
// gnu_printf there; clang knows only printf.
#ifdef __MINGW32__
#define SAY_FORMAT gnu_printf
#else
#define SAY_FORMAT printf
#endif
void say(char* error, size_t error_size, const char* format, ...)
    __attribute__((format(SAY_FORMAT, 3, 4)));
void say(char* error, size_t error_size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(error, error_size, format, args);
    va_end(args);
}

bool ends_with(const char* name, const char* suffix)
{
    const size_t n = strlen(name), s = strlen(suffix);
    if (n < s) return false;
    for (size_t i = 0; i < s; i++) {
        char c = name[n - s + i];
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// --- PNG -----------------------------------------------------------------------
//
// libpng reports errors by longjmp back into png_decode: every resource that
// must be released after one is kept in PngRead, never in a local.

struct PngRead {
    const uint8_t* bytes;
    size_t size, position;
    char message[160];
    png_structp png;
    png_infop info;
    uint8_t* image;   // the decoded rows: all of them when interlaced, else one
    png_bytep* rows;  // row pointers into image (interlaced only)
    float* samples;   // the result, width x height
};

void png_fail(png_structp png, png_const_charp message)
{
    PngRead* r = (PngRead*)png_get_error_ptr(png);
    snprintf(r->message, sizeof r->message, "%s", message);
    png_longjmp(png, 1);
}

void png_ignore_warning(png_structp, png_const_charp) {}

void png_feed(png_structp png, png_bytep out, size_t length)
{
    PngRead* r = (PngRead*)png_get_io_ptr(png);
    if (length > r->size - r->position) png_error(png, "the file ends early (truncated)");
    memcpy(out, r->bytes + r->position, length);
    r->position += length;
}

void png_release(PngRead* r)
{
    if (r->png) png_destroy_read_struct(&r->png, r->info ? &r->info : nullptr, nullptr);
    free(r->image);
    free(r->rows);
    r->png = nullptr;
    r->info = nullptr;
    r->image = nullptr;
    r->rows = nullptr;
}

// What the header alone refuses, after png_read_info; fills info.
void png_check_header(PngRead* r, HeightmapInfo* info)
{
    png_structp png = r->png;
    const uint32_t width = png_get_image_width(png, r->info);
    const uint32_t height = png_get_image_height(png, r->info);
    const int depth = png_get_bit_depth(png, r->info);
    const int type = png_get_color_type(png, r->info);
    if (type & PNG_COLOR_MASK_PALETTE)
        png_error(png, "a palette PNG is not taken: save it as greyscale (8 or 16 bits)");
    if (width < 2 || height < 2) png_error(png, "the image is smaller than 2 x 2");
    // Deflate packs at most about 1032 bytes into one, so a file much shorter
    // than its declared rows cannot hold them: refused before anything is
    // allocated for them.
    const int channels = png_get_channels(png, r->info);
    const uint64_t row_bytes = ((uint64_t)width * channels * depth + 7) / 8;
    if ((row_bytes + 8) * height > 1100 * (uint64_t)r->size + 65536)
        png_error(png, "the file is too short for its image size (truncated or damaged)");
    const char* kind = (type & PNG_COLOR_MASK_COLOR)
                           ? (type & PNG_COLOR_MASK_ALPHA) ? "RGBA" : "RGB"
                       : (type & PNG_COLOR_MASK_ALPHA) ? "grey+alpha"
                                                       : "grey";
    snprintf(info->format, sizeof info->format, "PNG %d-bit %s", depth, kind);
    info->width = width;
    info->height = height;
    info->unit = "units";
    info->bits = depth == 16 ? 16 : 8;
}

int32_t png_decode(PngRead* r, HeightmapInfo* info, bool whole)
{
    r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r, png_fail, png_ignore_warning);
    if (!r->png) {
        snprintf(r->message, sizeof r->message, "out of memory");
        return -1;
    }
    r->info = png_create_info_struct(r->png);
    if (!r->info) {
        snprintf(r->message, sizeof r->message, "out of memory");
        png_release(r);
        return -1;
    }
    if (setjmp(png_jmpbuf(r->png))) {
        png_release(r);
        free(r->samples);
        r->samples = nullptr;
        return -1;
    }
    png_set_user_limits(r->png, source_side_max, source_side_max);
    png_set_chunk_cache_max(r->png, 256);
    png_set_chunk_malloc_max(r->png, 8u << 20);
    png_set_read_fn(r->png, r, png_feed);
    png_read_info(r->png, r->info);
    png_check_header(r, info);
    if (!whole) {
        png_release(r);
        return 0;
    }

    png_structp png = r->png;
    if (png_get_bit_depth(png, r->info) < 8) png_set_expand_gray_1_2_4_to_8(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, r->info);
    const size_t width = info->width, height = info->height;
    const size_t row_bytes = png_get_rowbytes(png, r->info);
    const int channels = png_get_channels(png, r->info);
    const bool wide = png_get_bit_depth(png, r->info) == 16;
    r->samples = (float*)malloc(width * height * sizeof(float));
    r->image = (uint8_t*)malloc(row_bytes * (passes > 1 ? height : 1));
    if (!r->samples || !r->image) png_error(png, "out of memory");
    if (passes > 1) {
        r->rows = (png_bytep*)malloc(height * sizeof(png_bytep));
        if (!r->rows) png_error(png, "out of memory");
        for (size_t y = 0; y < height; y++) r->rows[y] = r->image + y * row_bytes;
        png_read_image(png, r->rows);
    }
    for (size_t y = 0; y < height; y++) {
        if (import_interrupted()) png_error(png, "interrupted");
        uint8_t* row = passes > 1 ? r->rows[y] : r->image;
        if (passes == 1) png_read_row(png, row, nullptr);
        auto sample = [&](size_t i) -> double {
            return wide ? (double)(row[2 * i] << 8 | row[2 * i + 1]) : (double)row[i];
        };
        float* out = r->samples + y * width;
        for (size_t x = 0; x < width; x++) {
            const size_t s = x * channels;
            out[x] =
                channels >= 3
                    ? (float)(0.2126 * sample(s) + 0.7152 * sample(s + 1) + 0.0722 * sample(s + 2))
                    : (float)sample(s);
        }
    }
    // The rest of the file too: a cut-off or damaged end is not a heightmap.
    png_read_end(png, nullptr);
    png_release(r);
    return 0;
}

// --- raw and .hgt ----------------------------------------------------------------

int32_t raw_header(size_t size, HeightmapInfo* info, char* error, size_t error_size)
{
    const size_t n = (size_t)std::llround(std::sqrt((double)(size / 2)));
    if (size % 2 != 0 || n * n * 2 != size || n < 2 || n > source_side_max) {
        say(error, error_size,
            "%zu bytes are no square grid of 16-bit samples (2 x side x side bytes, side 2 to "
            "%u)",
            size, source_side_max);
        return -1;
    }
    info->width = info->height = (uint32_t)n;
    snprintf(info->format, sizeof info->format, "raw 16-bit");
    info->unit = "units";
    info->bits = 16;
    return 0;
}

int32_t hgt_header(size_t size, HeightmapInfo* info, char* error, size_t error_size)
{
    uint32_t n = 0;
    if (size == 2u * 1201 * 1201) n = 1201;
    if (size == 2u * 3601 * 3601) n = 3601;
    if (n == 0) {
        say(error, error_size,
            "an .hgt tile is 1201 x 1201 or 3601 x 3601 samples (2884802 or 25934402 bytes), "
            "not %zu bytes",
            size);
        return -1;
    }
    info->width = info->height = n;
    snprintf(info->format, sizeof info->format, "SRTM .hgt");
    info->unit = "m";
    info->bits = 16;
    // 3 arc-seconds (1201 samples a degree) or 1 (3601); one arc-second of
    // latitude is 30.87 m.  East-west the spacing shrinks with the latitude.
    info->grid_metres = (n == 1201 ? 3 : 1) * arc_second_metres;
    return 0;
}

// Voids (NaN) take the mean of the known samples among their eight
// neighbours, in rings outward from the known ground: a void is queued once
// a neighbour is known, and filled in queue order.  Returns the number
// filled, or -1 when nothing is known at all.
int64_t fill_voids(float* v, uint32_t width, uint32_t height)
{
    const size_t count = (size_t)width * height;
    size_t voids = 0;
    for (size_t i = 0; i < count; i++) voids += std::isnan(v[i]);
    if (voids == 0) return 0;
    if (voids == count) return -1;
    uint32_t* queue = (uint32_t*)malloc(voids * sizeof(uint32_t));
    uint8_t* queued = (uint8_t*)calloc(count, 1);
    if (!queue || !queued) {
        free(queue);
        free(queued);
        return -2;
    }
    size_t head = 0, tail = 0;
    auto each_neighbour = [&](size_t i, auto&& f) {
        const int64_t x = (int64_t)(i % width), y = (int64_t)(i / width);
        for (int64_t dy = -1; dy <= 1; dy++)
            for (int64_t dx = -1; dx <= 1; dx++) {
                if ((dx | dy) == 0) continue;
                const int64_t nx = x + dx, ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                f((size_t)(ny * width + nx));
            }
    };
    for (size_t i = 0; i < count; i++) {
        if (!std::isnan(v[i])) continue;
        bool beside_known = false;
        each_neighbour(i, [&](size_t n) { beside_known |= !std::isnan(v[n]); });
        if (beside_known) queue[tail++] = (uint32_t)i, queued[i] = 1;
    }
    while (head < tail) {
        const size_t i = queue[head++];
        double sum = 0;
        int known = 0;
        each_neighbour(i, [&](size_t n) {
            if (!std::isnan(v[n])) sum += v[n], known++;
        });
        v[i] = (float)(sum / known);  // queued beside a known one: known >= 1
        each_neighbour(i, [&](size_t n) {
            if (std::isnan(v[n]) && !queued[n]) queue[tail++] = (uint32_t)n, queued[n] = 1;
        });
    }
    free(queue);
    free(queued);
    return (int64_t)voids;
}

// The samples of a raw (little-endian unsigned) or .hgt (big-endian signed,
// voids NaN) file, width x height floats.
float* read_16bit_samples(const uint8_t* bytes, size_t count, bool hgt)
{
    float* v = (float*)malloc(count * sizeof(float));
    if (!v) return nullptr;
    for (size_t i = 0; i < count; i++) {
        if (hgt) {
            const int16_t s = (int16_t)(uint16_t)(bytes[2 * i] << 8 | bytes[2 * i + 1]);
            v[i] = s == hgt_void ? NAN : (float)s;
        } else {
            v[i] = (float)(bytes[2 * i] | bytes[2 * i + 1] << 8);
        }
    }
    return v;
}

// --- the hash ------------------------------------------------------------------------

constexpr uint64_t prime1 = 0x9E3779B185EBCA87ull, prime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t prime3 = 0x165667B19E3779F9ull, prime4 = 0x85EBCA77C2B2AE63ull;

inline uint64_t rotate(uint64_t v, int k) { return v << k | v >> (64 - k); }
inline uint64_t word(const uint8_t* p)
{
    uint64_t w = 0;
    for (int k = 7; k >= 0; k--) w = w << 8 | p[k];  // little-endian on every machine
    return w;
}
inline uint64_t round_in(uint64_t lane, uint64_t w)
{
    return rotate(lane + w * prime2, 31) * prime1;
}

// Four independent lanes over 32-byte blocks (fast on a large file), the
// tail word by word and byte by byte, then an avalanche.
uint64_t hash_bytes(const uint8_t* p, size_t size, uint64_t seed)
{
    uint64_t a = seed + prime1 + prime2, b = seed + prime2, c = seed, d = seed - prime1;
    size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        a = round_in(a, word(p + i));
        b = round_in(b, word(p + i + 8));
        c = round_in(c, word(p + i + 16));
        d = round_in(d, word(p + i + 24));
    }
    uint64_t h = rotate(a, 1) + rotate(b, 7) + rotate(c, 12) + rotate(d, 18) + (uint64_t)size;
    for (; i + 8 <= size; i += 8) h = rotate(h ^ round_in(0, word(p + i)), 27) * prime1 + prime4;
    for (; i < size; i++) h = rotate(h ^ (p[i] * prime3), 11) * prime1;
    h ^= h >> 33;
    h *= prime2;
    h ^= h >> 29;
    h *= prime3;
    h ^= h >> 32;
    return h;
}

}  // namespace

uint32_t heightmap_side(uint32_t width, uint32_t height)
{
    const uint32_t need = width > height ? width : height;
    uint32_t side = TERRAIN_SIDE_MIN;
    while (side < need && side < TERRAIN_SIDE_MAX) side = 2 * side - 1;
    return side;
}

int32_t heightmap_kind(const char* name, const uint8_t* bytes, size_t size)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && memcmp(bytes, signature, 8) == 0) return HEIGHTMAP_PNG;
    if (!name) return -1;
    if (ends_with(name, ".png")) return HEIGHTMAP_PNG;  // damaged: the decoder says how
    if (ends_with(name, ".r16") || ends_with(name, ".raw")) return HEIGHTMAP_RAW16;
    if (ends_with(name, ".hgt")) return HEIGHTMAP_HGT;
    return -1;
}

int32_t read_heightmap_header(const uint8_t* bytes, size_t size, int32_t kind, HeightmapInfo* info,
                              char* error, size_t error_size)
{
    *info = HeightmapInfo{};
    switch (kind) {
    case HEIGHTMAP_RAW16: return raw_header(size, info, error, error_size);
    case HEIGHTMAP_HGT: return hgt_header(size, info, error, error_size);
    case HEIGHTMAP_PNG: {
        PngRead r{};
        r.bytes = bytes;
        r.size = size;
        if (png_decode(&r, info, false) < 0) {
            say(error, error_size, "not a usable PNG: %s", r.message);
            return -1;
        }
        return 0;
    }
    default:
        say(error, error_size, "unknown heightmap format (PNG, .r16, .raw or .hgt)");
        return -1;
    }
}

uint32_t fit_offsets(uint8_t* heights, uint32_t side, int32_t* largest)
{
    const uint32_t last = side - 1;
    uint32_t changed = 0;
    int32_t most = 0;
    auto h = [&](uint32_t x, uint32_t y) -> int32_t { return heights[(size_t)y * side + x]; };
    // Level m: the points on the m lattice but not on the 2m one.  At m =
    // last / 2 those are the base vertices (centre, side midpoints), which
    // have no offset.
    for (uint32_t m = last / 4; m >= 1; m /= 2) {
        for (uint32_t y = 0; y <= last; y += m) {
            const bool odd_y = (y / m) & 1;
            for (uint32_t x = odd_y ? 0 : m; x <= last; x += odd_y ? m : 2 * m) {
                const bool odd_x = (x / m) & 1;
                int32_t ends;
                if (odd_x && odd_y) {
                    // Square centre: the diagonal alternates like a checkerboard.
                    const bool even = ((x / (2 * m) + y / (2 * m)) & 1) == 0;
                    ends = even ? h(x - m, y - m) + h(x + m, y + m)
                                : h(x + m, y - m) + h(x - m, y + m);
                } else if (odd_x) {
                    ends = h(x - m, y) + h(x + m, y);
                } else {
                    ends = h(x, y - m) + h(x, y + m);
                }
                const int32_t mean = ends >> 1;
                const int32_t v = h(x, y);
                const int32_t fitted = v < mean - 128   ? mean - 128
                                       : v > mean + 127 ? mean + 127
                                                        : v;
                if (fitted != v) {
                    heights[(size_t)y * side + x] = (uint8_t)fitted;
                    changed++;
                    const int32_t change = std::abs(fitted - v);
                    if (change > most) most = change;
                }
            }
        }
    }
    if (largest) *largest = most;
    return changed;
}

namespace {

// The samples of the whole file and their range: the decode shared by both
// formats.  Null with the reason in `error`.
float* decode_samples(const uint8_t* bytes, size_t size, int32_t kind, uint32_t side,
                      HeightmapReport* report, char* error, size_t error_size)
{
    *report = HeightmapReport{};
    HeightmapInfo& info = report->info;
    if (read_heightmap_header(bytes, size, kind, &info, error, error_size) < 0) return nullptr;
    if (!terrain_side_valid(side)) {
        say(error, error_size, "side %u is not 2^k + 1 from %u to %u", side, TERRAIN_SIDE_MIN,
            TERRAIN_SIDE_MAX);
        return nullptr;
    }
    const size_t width = info.width, height = info.height;
    float* v = nullptr;
    if (kind == HEIGHTMAP_PNG) {
        PngRead r{};
        r.bytes = bytes;
        r.size = size;
        if (png_decode(&r, &info, true) < 0) {
            if (import_interrupted())
                say(error, error_size, "interrupted");
            else
                say(error, error_size, "not a usable PNG: %s", r.message);
            return nullptr;
        }
        v = r.samples;
    } else {
        v = read_16bit_samples(bytes, width * height, kind == HEIGHTMAP_HGT);
        if (!v) {
            say(error, error_size, "out of memory");
            return nullptr;
        }
        const int64_t filled = fill_voids(v, (uint32_t)width, (uint32_t)height);
        if (filled < 0) {
            say(error, error_size, filled == -1 ? "every sample is void" : "out of memory");
            free(v);
            return nullptr;
        }
        report->voids_filled = (uint32_t)filled;
    }
    float lo = INFINITY, hi = -INFINITY;
    for (size_t i = 0; i < width * height; i++) {
        if (v[i] < lo) lo = v[i];
        if (v[i] > hi) hi = v[i];
    }
    report->minimum = lo;
    report->maximum = hi;
    report->side = side;
    report->resampled = !(width == side && height == side);
    return v;
}

// The height units the source's range spans, and the world scale, from the
// settings; -1 with the reason when true scale has no spacing to go by.
int32_t map_range(const HeightmapSettings& settings, HeightmapReport* report, char* error,
                  size_t error_size)
{
    const HeightmapInfo& info = report->info;
    const double range = report->maximum - report->minimum;
    const double sample_metres = settings.scale > 0 ? settings.scale : info.grid_metres;
    // The terrain's grid step in samples: the longer side spans the square.
    const uint32_t longer = info.width > info.height ? info.width : info.height;
    const double grid_samples = (double)(longer - 1) / (double)(report->side - 1);
    report->grid_metres = sample_metres * grid_samples;
    double span;
    if (settings.true_scale) {
        if (report->grid_metres <= 0) {
            say(error, error_size,
                "true scale needs the grid spacing: give it with --scale METRES (only an .hgt "
                "file knows its own)");
            return -1;
        }
        // Samples in metres; a height unit as long as a grid step.
        span = range / report->grid_metres * settings.vscale;
        report->unit_metres = report->grid_metres / settings.vscale;
    } else {
        span = 255.0 * settings.vscale;
        // Metres are known only when the samples are metres.
        if (info.unit[0] == 'm' && span > 0) report->unit_metres = range / span;
    }
    if (!(range > 0)) span = 0.0;
    report->top = span;
    report->step = span > 0 ? range / span : 0.0;
    return 0;
}

// Every grid point of the terrain from the samples: put(i, value) with the
// sample value at grid index i, resampled when the sizes differ (the
// source's minimum beyond the map).  False when an interrupt came between
// two rows (the rest is left).
template <class Put>
bool resample(const float* v, size_t width, size_t height, size_t side, double lo, Put put)
{
    if (width == side && height == side) {
        for (size_t y = 0; y < side; y++) {
            if (import_interrupted()) return false;
            for (size_t i = y * side; i < (y + 1) * side; i++) put(i, (double)v[i]);
        }
        return true;
    }
    // One scale for both axes: the longer side spans the square.
    const size_t longer = width > height ? width : height;
    const double s = (double)(longer - 1) / (double)(side - 1);
    const double slack = 1e-9 * (double)longer;
    for (size_t y = 0; y < side; y++) {
        if (import_interrupted()) return false;
        const double fy = (double)y * s;
        if (fy > (double)(height - 1) + slack) {
            for (size_t x = 0; x < side; x++) put(y * side + x, lo);  // beyond the map
            continue;
        }
        const size_t j = fy >= (double)(height - 1) ? height - 2 : (size_t)fy;
        const double ty = fy - (double)j;
        const float* r0 = v + j * width;
        const float* r1 = r0 + width;
        for (size_t x = 0; x < side; x++) {
            const double fx = (double)x * s;
            if (fx > (double)(width - 1) + slack) {
                put(y * side + x, lo);
                continue;
            }
            const size_t i = fx >= (double)(width - 1) ? width - 2 : (size_t)fx;
            const double tx = fx - (double)i;
            const double top = r0[i] + (r0[i + 1] - (double)r0[i]) * tx;
            const double bottom = r1[i] + (r1[i + 1] - (double)r1[i]) * tx;
            put(y * side + x, top + (bottom - top) * ty);
        }
    }
    return true;
}

// The samples decoded and their range mapped onto height units, for either
// format; null (with the reason said) when either fails.
float* decode_in_range(const uint8_t* bytes, size_t size, int32_t kind,
                       const HeightmapSettings& settings, HeightmapReport* report, char* error,
                       size_t error_size)
{
    float* v = decode_samples(bytes, size, kind, settings.side, report, error, error_size);
    if (v && map_range(settings, report, error, error_size) < 0) {
        free(v);
        return nullptr;
    }
    return v;
}

// Gives up an import on an interrupt: the grid freed, the reason said.
template <class T>
T* interrupted(T* grid, char* error, size_t error_size)
{
    free(grid);
    say(error, error_size, "interrupted");
    return nullptr;
}

}  // namespace

uint8_t* import_heightmap_bytes(const uint8_t* bytes, size_t size, int32_t kind,
                                const HeightmapSettings& settings, HeightmapReport* report,
                                char* error, size_t error_size)
{
    float* v = decode_in_range(bytes, size, kind, settings, report, error, error_size);
    if (!v) return nullptr;
    // The top of the range is rounded like every height: up from 255.5.
    if (std::floor(report->top + 0.5) > 255.0) {
        say(error, error_size,
            "the heights reach %.1f steps and the byte format holds 0 to 255: import them "
            "fine (--heights fine) or lower --vscale",
            report->top);
        free(v);
        return nullptr;
    }
    const size_t side = settings.side;
    uint8_t* out = (uint8_t*)malloc(side * side);
    if (!out) {
        free(v);
        say(error, error_size, "out of memory");
        return nullptr;
    }
    // (v - min) * span / range in that order, so that a sample exactly
    // between two steps rounds up, as the formula says.
    const double lo = report->minimum;
    const double span = report->top, range = span > 0 ? report->maximum - lo : 1.0;
    const bool whole =
        resample(v, report->info.width, report->info.height, side, lo, [&](size_t i, double value) {
            const double l = std::floor((value - lo) * span / range + 0.5);
            out[i] = l <= 0.0 ? (uint8_t)0 : (uint8_t)l;
        });
    free(v);
    if (!whole || import_interrupted()) return interrupted(out, error, error_size);
    report->fitted = fit_offsets(out, settings.side, &report->largest_change);
    if (import_interrupted()) return interrupted(out, error, error_size);
    return out;
}

uint8_t* import_heightmap(const uint8_t* bytes, size_t size, int32_t kind, uint32_t side,
                          float vscale, HeightmapReport* report, char* error, size_t error_size)
{
    HeightmapSettings settings;
    settings.side = side;
    settings.vscale = vscale;
    return import_heightmap_bytes(bytes, size, kind, settings, report, error, error_size);
}

uint32_t* import_heightmap_fine(const uint8_t* bytes, size_t size, int32_t kind,
                                const HeightmapSettings& settings, HeightmapReport* report,
                                char* error, size_t error_size)
{
    float* v = decode_in_range(bytes, size, kind, settings, report, error, error_size);
    if (!v) return nullptr;
    const double steps = report->top * FINE_STEPS;
    if (std::floor(steps + 0.5) > (double)FINE_STEP_MAX) {
        say(error, error_size,
            "the heights reach %.1f units and the fine format holds 0 to %u: lower --vscale",
            report->top, FINE_HEIGHT_MAX);
        free(v);
        return nullptr;
    }
    const size_t side = settings.side;
    uint32_t* out = (uint32_t*)malloc(side * side * sizeof(uint32_t));
    if (!out) {
        free(v);
        say(error, error_size, "out of memory");
        return nullptr;
    }
    const double lo = report->minimum, range = steps > 0 ? report->maximum - lo : 1.0;
    const bool whole =
        resample(v, report->info.width, report->info.height, side, lo, [&](size_t i, double value) {
            const double l = std::floor((value - lo) * steps / range + 0.5);
            out[i] = l <= 0.0 ? 0u : (uint32_t)l;
        });
    free(v);
    if (!whole) return interrupted(out, error, error_size);
    return out;
}

uint64_t heightmap_hash(const uint8_t* bytes, size_t size, uint32_t side, float vscale)
{
    uint32_t scale_bits;
    memcpy(&scale_bits, &vscale, 4);
    uint8_t settings[12];
    const uint32_t fields[3] = {import_rules_version, side, scale_bits};
    for (int f = 0; f < 3; f++)
        for (int k = 0; k < 4; k++) settings[4 * f + k] = (uint8_t)(fields[f] >> (8 * k));
    return hash_bytes(bytes, size, hash_bytes(settings, sizeof settings, 0));
}

uint64_t heightmap_settings_hash(const uint8_t* bytes, size_t size,
                                 const HeightmapSettings& settings, bool fine)
{
    if (!fine && !settings.true_scale)
        return heightmap_hash(bytes, size, settings.side, settings.vscale);
    uint32_t scale_bits;
    memcpy(&scale_bits, &settings.vscale, 4);
    uint64_t spacing_bits;
    memcpy(&spacing_bits, &settings.scale, 8);
    uint8_t fields[28];
    const uint32_t words[5] = {import_rules_version, settings.side, scale_bits, fine ? 1u : 0u,
                               settings.true_scale ? 1u : 0u};
    for (int f = 0; f < 5; f++)
        for (int k = 0; k < 4; k++) fields[4 * f + k] = (uint8_t)(words[f] >> (8 * k));
    // The spacing changes the heights only with true scale, but it is in
    // the fine cache's header either way.
    for (int k = 0; k < 8; k++) fields[20 + k] = (uint8_t)(spacing_bits >> (8 * k));
    return hash_bytes(bytes, size, hash_bytes(fields, sizeof fields, 0x46494e45));
}

void heightmap_stem(const char* path, char out[HEIGHTMAP_STEM_SIZE])
{
    const char* base = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\') base = p + 1;
    size_t length = strlen(base);
    const char* dot = strrchr(base, '.');
    if (dot && dot != base) length = (size_t)(dot - base);
    size_t n = 0;
    for (size_t i = 0; i < length && n < HEIGHTMAP_STEM_SIZE - 1; i++) {
        const char c = base[i];
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        out[n++] = plain ? c : '_';
    }
    out[n] = 0;
    if (n == 0) snprintf(out, HEIGHTMAP_STEM_SIZE, "heightmap");
}

namespace {

int32_t cache_name(const char* path, uint32_t side, uint64_t hash, const char* suffix, char* out,
                   size_t out_size)
{
    char name[HEIGHTMAP_STEM_SIZE];
    heightmap_stem(path, name);
    const int written =
        snprintf(out, out_size, "%s-%u-%016llx%s", name, side, (unsigned long long)hash, suffix);
    return written < 0 || (size_t)written >= out_size ? -1 : 0;
}

}  // namespace

int32_t heightmap_cache_name(const char* path, uint32_t side, uint64_t hash, char* out,
                             size_t out_size)
{
    return cache_name(path, side, hash, ".pt", out, out_size);
}

int32_t heightmap_fine_cache_name(const char* path, uint32_t side, uint64_t hash, char* out,
                                  size_t out_size)
{
    return cache_name(path, side, hash, ".fine.pt", out, out_size);
}
