// Fractal height field: midpoint displacement on a float grid, smoothed,
// normalised and squared into bytes.  Single precision in a fixed order, so
// the landscape is the same on every machine.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "terrain_build/memory.h"
#include "terrain_build/terrain.h"

uint32_t height_seed = 1;

int32_t next_displacement()
{
    height_seed = height_seed * 214013u + 2531011u;
    return (int32_t)((height_seed >> 16) & 0x7FFF) - 16383;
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

uint8_t* generate_heights(uint32_t side)
{
    const size_t n = side;
    const uint32_t last = side - 1;
    float* v = (float*)calloc(n * n, sizeof(float));
    if (!v) return nullptr;
    advise_huge_pages(v, n * n * sizeof(float));

    float amplitude = float_from_bits(0x3B7001E0);  // 120 / 32767
    const float decay = (float)std::pow(2.0, (double)-0.7f);
    for (uint32_t s = last, e = 1; e < last; s /= 2, e *= 2) {
        const uint32_t h = s / 2;
        for (uint32_t y = 0; y < last; y += s)
            for (uint32_t x = 0; x < last; x += s) {
                float r = (float)next_displacement();
                v[(y + h) * n + x + h] =
                    0.25f * ((v[(y + s) * n + x] + v[y * n + x]) +
                             (v[(y + s) * n + x + s] + v[y * n + x + s])) +
                    r * amplitude;
            }
        for (uint32_t y = s; y < last; y += s)
            for (uint32_t x = s; x < last; x += s) {
                float r1 = (float)next_displacement();
                v[(y + h) * n + x] =
                    0.25f * ((v[(y + h) * n + x + h] + v[(y + s) * n + x]) +
                             (v[(y + h) * n + x - h] + v[y * n + x])) +
                    r1 * amplitude;
                float r2 = (float)next_displacement();
                v[y * n + x + h] =
                    0.25f * ((v[(y - h) * n + x + h] + v[y * n + x]) +
                             (v[(y + h) * n + x + h] + v[y * n + x + s])) +
                    r2 * amplitude;
            }
        amplitude = amplitude * decay;
    }

    smooth_rows(v, n);
    for (uint32_t y = 1; y <= last; y++) {
        float* row = v + y * n;
        const float* above = row - n;
        for (uint32_t x = 0; x < last; x++) row[x] = 0.3f * row[x] + 0.7f * above[x];
    }

    float maximum = 0.0f, minimum = 1000000.0f;
    for (size_t i = 0; i < n * n; i++) {
        if (v[i] > maximum) maximum = v[i];
        if (v[i] < minimum) minimum = v[i];
    }
    // A flat field has no range; it becomes all zeros instead of dividing by 0.
    const float scale = maximum > minimum ? 1.0f / (maximum - minimum) : 0.0f;
    uint8_t* bytes = (uint8_t*)v;
    // Byte i lies at or before float i, so the packing never overtakes the
    // floats still to be read.
    for (size_t i = 0; i < n * n; i++) {
        float t = (v[i] - minimum) * scale;
        float t2 = t * t;
        float level = std::ceil(255.0f * t2);
        // (max - min) * scale may round a hair above 1.
        bytes[i] = level >= 255.0f ? 255 : (uint8_t)level;
    }
    void* shrunk = realloc(v, n * n);
    return (uint8_t*)(shrunk ? shrunk : v);
}
