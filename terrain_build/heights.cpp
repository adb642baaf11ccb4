// Fractal height field: midpoint displacement on a float grid, smoothed,
// normalised and squared into bytes.  Single precision in a fixed order, so
// the landscape is the same on every machine.
#include <cmath>
#include <cstdlib>
#include <cstring>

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

uint8_t* generate_heights(uint32_t side)
{
    const size_t n = side;
    const uint32_t last = side - 1;
    float* v = (float*)calloc(n * n, sizeof(float));
    if (!v) return nullptr;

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

    for (uint32_t y = 0; y <= last; y++)
        for (uint32_t x = 1; x <= last; x++)
            v[y * n + x] = 0.3f * v[y * n + x] + 0.7f * v[y * n + x - 1];
    for (uint32_t y = 1; y <= last; y++)
        for (uint32_t x = 0; x < last; x++)
            v[y * n + x] = 0.3f * v[y * n + x] + 0.7f * v[(y - 1) * n + x];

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
