// Fractal height field: midpoint displacement on a float grid, smoothed,
// normalised and squared into bytes.  Single precision in a fixed order, so
// the landscape is the same on every machine.
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define TERRAIN_SSE2 1
#endif

#include "platform/os.h"
#include "terrain_build/build.h"

uint32_t height_seed = 1;

int32_t next_displacement()
{
    height_seed = height_seed * 214013u + 2531011u;
    return (int32_t)((height_seed >> 16) & 0x7FFF) - 16383;
}

// The next two draws at once: the second state is computed from the current
// one with the squared step (a^2, a*c + c), so the two multiplications do not
// wait for each other.  The values are those of two next_displacement calls.
static inline void next_two_displacements(int32_t r[2])
{
    const uint32_t a2 = 214013u * 214013u, c2 = 214013u * 2531011u + 2531011u;
    const uint32_t first = height_seed * 214013u + 2531011u;
    const uint32_t second = height_seed * a2 + c2;
    height_seed = second;
    r[0] = (int32_t)((first >> 16) & 0x7FFF) - 16383;
    r[1] = (int32_t)((second >> 16) & 0x7FFF) - 16383;
}

static float float_from_bits(uint32_t bits)
{
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// Each row is one long chain of dependent multiply-adds; eight rows side by
// side keep the processor busy.  Every value gets the same operations in the
// same order as one row at a time.
static void smooth_rows(float* v, size_t n)
{
    const size_t lanes = 8;
    size_t y = 0;
    for (; y + lanes <= n; y += lanes) {
        float* row[lanes];
        float previous[lanes];
        for (size_t k = 0; k < lanes; k++) {
            row[k] = v + (y + k) * n;
            previous[k] = row[k][0];
        }
        for (size_t x = 1; x < n; x++)
            for (size_t k = 0; k < lanes; k++) {
                float smoothed = 0.3f * row[k][x] + 0.7f * previous[k];
                row[k][x] = smoothed;
                previous[k] = smoothed;
            }
    }
    for (; y < n; y++)
        for (size_t x = 1; x < n; x++) v[y * n + x] = 0.3f * v[y * n + x] + 0.7f * v[y * n + x - 1];
}

// Column smoothing (every column but the last, row by row from the top),
// then the range of the finished field.  The range is taken per row right
// after the row is final; the minimum and the maximum of a set do not depend
// on the order it is visited in.
static void smooth_columns_and_range(float* v, size_t n, float* minimum, float* maximum)
{
    const size_t last = n - 1;
    float lo = *minimum, hi = *maximum;
    size_t x0 = 0;
#ifdef TERRAIN_SSE2
    __m128 lo4 = _mm_set1_ps(lo), hi4 = _mm_set1_ps(hi);
    const __m128 keep = _mm_set1_ps(0.3f), carry = _mm_set1_ps(0.7f);
    auto range4 = [&](__m128 value) {
        hi4 = _mm_max_ps(value, hi4);  // value > hi ? value : hi
        lo4 = _mm_min_ps(value, lo4);  // value < lo ? value : lo
    };
    x0 = last & ~(size_t)3;
    for (size_t x = 0; x < x0; x += 4) range4(_mm_loadu_ps(v + x));
    for (size_t y = 1; y < n; y++) {
        float* row = v + y * n;
        const float* above = row - n;
        for (size_t x = 0; x < x0; x += 4) {
            __m128 value = _mm_add_ps(_mm_mul_ps(keep, _mm_loadu_ps(row + x)),
                                      _mm_mul_ps(carry, _mm_loadu_ps(above + x)));
            _mm_storeu_ps(row + x, value);
            range4(value);
        }
    }
    float lanes_lo[4], lanes_hi[4];
    _mm_storeu_ps(lanes_lo, lo4);
    _mm_storeu_ps(lanes_hi, hi4);
    for (int k = 0; k < 4; k++) {
        if (lanes_hi[k] > hi) hi = lanes_hi[k];
        if (lanes_lo[k] < lo) lo = lanes_lo[k];
    }
#endif
    auto range = [&](float value) {
        if (value > hi) hi = value;
        if (value < lo) lo = value;
    };
    for (size_t x = x0; x < n; x++) range(v[x]);
    for (size_t y = 1; y < n; y++) {
        float* row = v + y * n;
        const float* above = row - n;
        for (size_t x = x0; x < last; x++) {
            row[x] = 0.3f * row[x] + 0.7f * above[x];
            range(row[x]);
        }
        range(row[last]);
    }
    *minimum = lo;
    *maximum = hi;
}

// t = (v - minimum) * scale, byte = ceil(255 t^2), written over the floats
// in place: byte i lies at or before float i, so the packing never
// overtakes the floats still to be read.  (max - min) * scale may round a
// hair above 1; such values stay 255.
static void to_bytes(float* v, size_t count, float minimum, float scale)
{
    uint8_t* bytes = (uint8_t*)v;
    size_t i = 0;
#ifdef TERRAIN_SSE2
    const __m128 lo = _mm_set1_ps(minimum), k = _mm_set1_ps(scale), full = _mm_set1_ps(255.0f);
    auto level4 = [&](const float* p) {
        __m128 t = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(p), lo), k);
        __m128 level = _mm_mul_ps(full, _mm_mul_ps(t, t));
        __m128i whole = _mm_cvttps_epi32(level);  // level >= 0: floor
        __m128 below = _mm_cmplt_ps(_mm_cvtepi32_ps(whole), level);
        return _mm_sub_epi32(whole, _mm_castps_si128(below));  // ceil
    };
    for (; i + 16 <= count; i += 16) {
        __m128i a = level4(v + i), b = level4(v + i + 4);
        __m128i c = level4(v + i + 8), d = level4(v + i + 12);
        // Saturating packs clamp to 255 like the scalar path.
        __m128i packed = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
        _mm_storeu_si128((__m128i*)(bytes + i), packed);
    }
#endif
    for (; i < count; i++) {
        float t = (v[i] - minimum) * scale;
        float t2 = t * t;
        float level = std::ceil(255.0f * t2);
        bytes[i] = level >= 255.0f ? 255 : (uint8_t)level;
    }
}

uint8_t* generate_heights(uint32_t side)
{
    // Another form would make the subdivision step outside the grid.
    if (side < 3 || ((side - 1) & (side - 2)) != 0) return nullptr;
    const size_t n = side;
    const uint32_t last = side - 1;
    float* v = (float*)calloc(n * n, sizeof(float));
    if (!v) return nullptr;
    advise_huge_pages(v, n * n * sizeof(float));

    float amplitude = float_from_bits(0x3B7001E0);  // 120 / 32767
    const float decay = (float)std::pow(2.0, (double)-0.7f);
    for (uint32_t s = last, e = 1; e < last; s /= 2, e *= 2) {
        const uint32_t h = s / 2;
        auto centre = [&](uint32_t x, uint32_t y, int32_t r) {
            v[(y + h) * n + x + h] = 0.25f * ((v[(y + s) * n + x] + v[y * n + x]) +
                                              (v[(y + s) * n + x + s] + v[y * n + x + s])) +
                                     (float)r * amplitude;
        };
        for (uint32_t y = 0; y < last; y += s) {
            if (terrain_interrupted()) {
                free(v);
                return nullptr;
            }
            uint32_t x = 0;
            for (; x + s < last; x += 2 * s) {
                int32_t r[2];
                next_two_displacements(r);
                centre(x, y, r[0]);
                centre(x + s, y, r[1]);
            }
            if (x < last) centre(x, y, next_displacement());
        }
        for (uint32_t y = s; y < last; y += s) {
            if (terrain_interrupted()) {
                free(v);
                return nullptr;
            }
            for (uint32_t x = s; x < last; x += s) {
                int32_t r[2];
                next_two_displacements(r);
                v[(y + h) * n + x] = 0.25f * ((v[(y + h) * n + x + h] + v[(y + s) * n + x]) +
                                              (v[(y + h) * n + x - h] + v[y * n + x])) +
                                     (float)r[0] * amplitude;
                v[y * n + x + h] = 0.25f * ((v[(y - h) * n + x + h] + v[y * n + x]) +
                                            (v[(y + h) * n + x + h] + v[y * n + x + s])) +
                                   (float)r[1] * amplitude;
            }
        }
        amplitude = amplitude * decay;
    }

    // Between the passes too (an interrupt, once come, stays).
    float maximum = 0.0f, minimum = 1000000.0f;
    if (!terrain_interrupted()) smooth_rows(v, n);
    if (!terrain_interrupted()) smooth_columns_and_range(v, n, &minimum, &maximum);
    if (terrain_interrupted()) {
        free(v);
        return nullptr;
    }
    // A flat field has no range; it becomes all zeros instead of dividing by 0.
    const float scale = maximum > minimum ? 1.0f / (maximum - minimum) : 0.0f;
    to_bytes(v, n * n, minimum, scale);
    void* shrunk = realloc(v, n * n);
    return (uint8_t*)(shrunk ? shrunk : v);
}
