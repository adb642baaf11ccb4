// The light map: Lambert of each grid point's normal against the sun, plus
// the ambient term, row by row into a luminance image (lightmap.h).
#include "terrain_build/lightmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

void sun_direction(SunAngles sun, float direction[3])
{
    const double pi = 3.14159265358979323846;
    const double azimuth = sun.azimuth * (pi / 180.0), elevation = sun.elevation * (pi / 180.0);
    // Azimuth 0 toward y = 0 (the first row), 90 toward +x (the last column).
    direction[0] = (float)(std::sin(azimuth) * std::cos(elevation));
    direction[1] = (float)(-std::cos(azimuth) * std::cos(elevation));
    direction[2] = (float)std::sin(elevation);
}

static bool read_degrees(const char* text, const char** end, double lo, double hi, double* value)
{
    // strtod alone would take spaces, signs, "inf", "nan" and hex.
    if (!((*text >= '0' && *text <= '9') || *text == '.')) return false;
    char* stop = nullptr;
    const double v = strtod(text, &stop);
    if (stop == text || !std::isfinite(v) || v < lo || v > hi) return false;
    for (const char* c = text; c < stop; c++)
        if (!((*c >= '0' && *c <= '9') || *c == '.')) return false;
    *end = stop;
    *value = v;
    return true;
}

bool parse_sun(const char* text, SunAngles* sun)
{
    if (!text) return false;
    double azimuth = 0, elevation = 0;
    const char* rest = nullptr;
    if (!read_degrees(text, &rest, 0.0, 360.0, &azimuth) || *rest != ',') return false;
    if (!read_degrees(rest + 1, &rest, 0.0, 90.0, &elevation) || *rest != 0) return false;
    sun->azimuth = (float)azimuth;
    sun->elevation = (float)elevation;
    return true;
}

namespace {

struct Sun {
    float x, y, z;
};

// Light of one point from its two slopes (height units per grid unit).
inline float light_of(float slope_x, float slope_y, Sun sun)
{
    // n = (-slope_x, -slope_y, 1) / |...|
    const float facing = sun.z - slope_x * sun.x - slope_y * sun.y;
    const float length = std::sqrt(slope_x * slope_x + slope_y * slope_y + 1.0f);
    const float lit = std::max(facing, 0.0f) / length;
    return LIGHTMAP_AMBIENT + (1.0f - LIGHTMAP_AMBIENT) * lit;
}

inline uint8_t to_byte(float light) { return (uint8_t)(light * 255.0f + 0.5f); }
// A row of lights as floats (to be summed), or straight as texels.
inline float store(float light, const float*) { return light; }
inline uint8_t store(float light, const uint8_t*) { return to_byte(light); }

// The light of the points x in [0, count) of row y (count = side - 1: the
// last column is not in the map).  Central differences inside, one-sided on
// the first column and row; the loop over the inner points vectorises.
// `unit`: height units per height step (1 for bytes, 1 / FINE_STEPS fine);
// the steps are exact in single precision either way.
template <typename Height, typename Out>
void light_row(const Height* heights, uint32_t side, uint32_t y, float unit, Sun sun, Out* out)
{
    const Height* row = heights + (size_t)y * side;
    const Height* below = heights + (size_t)(y + 1) * side;
    const Height* above = y > 0 ? row - side : row;
    const float x_scale = 0.5f * unit, y_scale = (y > 0 ? 0.5f : 1.0f) * unit;
    const uint32_t count = side - 1;
    out[0] = store(light_of(((float)row[1] - (float)row[0]) * unit,
                            ((float)below[0] - (float)above[0]) * y_scale, sun),
                   out);
    for (uint32_t x = 1; x < count; x++) {
        const float slope_x = ((float)row[x + 1] - (float)row[x - 1]) * x_scale;
        const float slope_y = ((float)below[x] - (float)above[x]) * y_scale;
        out[x] = store(light_of(slope_x, slope_y, sun), out);
    }
}

template <typename Height>
int32_t build_map(const Height* heights, uint32_t side, float unit, const float sun_vector[3],
                  uint32_t max_size, LightMap* map)
{
    *map = LightMap{};
    if (!heights || side < 3 || ((side - 1) & (side - 2)) != 0 || max_size == 0) return -1;
    const uint32_t points = side - 1;
    uint32_t factor = 1;
    while (points / factor > max_size) factor *= 2;
    const uint32_t size = points / factor;
    const Sun sun = {sun_vector[0], sun_vector[1], sun_vector[2]};

    uint8_t* texels = (uint8_t*)malloc((size_t)size * size);
    float* light = (float*)malloc(points * sizeof(float));
    float* sums = (float*)calloc(size, sizeof(float));
    if (!texels || !light || !sums) {
        free(texels), free(light), free(sums);
        return -1;
    }
    const float mean = 1.0f / (float)(factor * factor);
    for (uint32_t y = 0; y < points; y++) {
        uint8_t* out = texels + (size_t)(y / factor) * size;
        if (factor == 1) {
            light_row(heights, side, y, unit, sun, out);
            continue;
        }
        light_row(heights, side, y, unit, sun, light);
        for (uint32_t i = 0; i < size; i++) {
            float sum = 0.0f;
            for (uint32_t k = 0; k < factor; k++) sum += light[i * factor + k];
            sums[i] += sum;
        }
        if (y % factor == factor - 1) {
            for (uint32_t i = 0; i < size; i++) out[i] = to_byte(sums[i] * mean);
            memset(sums, 0, size * sizeof(float));
        }
    }
    free(light);
    free(sums);
    *map = {texels, size, factor};
    return 0;
}

}  // namespace

int32_t lightmap_build(const uint8_t* heights, uint32_t side, const float sun[3], uint32_t max_size,
                       LightMap* map)
{
    return build_map(heights, side, 1.0f, sun, max_size, map);
}

int32_t lightmap_build_fine(const uint32_t* heights, uint32_t side, const float sun[3],
                            uint32_t max_size, LightMap* map)
{
    return build_map(heights, side, 1.0f / 256.0f, sun, max_size, map);
}

void lightmap_free(LightMap* map)
{
    free(map->texels);
    *map = LightMap{};
}

void lightmap_halve(uint8_t* texels, uint32_t size)
{
    // In place: the texel written never lies past the first of its block.
    const uint32_t half = size / 2;
    for (uint32_t j = 0; j < half; j++) {
        const uint8_t* a = texels + (size_t)2 * j * size;
        const uint8_t* b = a + size;
        uint8_t* out = texels + (size_t)j * half;
        for (uint32_t i = 0; i < half; i++)
            out[i] = (uint8_t)((a[2 * i] + a[2 * i + 1] + b[2 * i] + b[2 * i + 1] + 2) >> 2);
    }
}
