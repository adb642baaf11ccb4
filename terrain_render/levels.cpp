// The levels view's colours (levels.h).
#include "terrain_render/levels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "terrain_render/records.h"

// Works from k, the trailing zero bits both coordinates share. With 6 levels (n = 3), point (4, 2)
// has k = 1, and 4 / 2 is even, so its level is 2 * (3 - 1 - 1) + 1 = 3.
uint32_t level_of_point(uint32_t x, uint32_t y, uint32_t levels)
{
    const uint32_t n = levels / 2;
    const uint32_t zx = x == 0 ? n : std::min<uint32_t>(n, (uint32_t)std::countr_zero(x));
    const uint32_t zy = y == 0 ? n : std::min<uint32_t>(n, (uint32_t)std::countr_zero(y));
    const uint32_t k = std::min(zx, zy);
    // Must come before the formula below, where k = n would wrap the unsigned n - 1 - k.
    if (k >= n) return 0;  // a corner
    const bool diagonal = ((x >> k) & 1) && ((y >> k) & 1);
    return 2 * (n - 1 - k) + (diagonal ? 0 : 1);
}

uint32_t level_colour(uint32_t level, uint32_t levels, bool morphing)
{
    if (morphing) return 0xFFFFFFFFu;
    // Hue from 240 degrees (blue) at level 0 down to 0 (red) at the finest
    // level drawn, full saturation and value.
    const uint32_t finest = levels > 2 ? levels - 2 : 1;
    // The min keeps the hue from going negative for level levels - 1, which level_of_point can
    // return.
    const float hue = 4.0f * (1.0f - (float)std::min(level, finest) / (float)finest);  // 0..4
    // Level 0 gives hue 4, which the cap puts in sector 3 with f = 1: pure blue.
    const int sector = std::min(3, (int)hue);
    const float f = hue - (float)sector;
    float r = 0, g = 0, b = 0;
    switch (sector) {
    case 0: r = 1, g = f; break;       // red to yellow
    case 1: r = 1 - f, g = 1; break;   // yellow to green
    case 2: g = 1, b = f; break;       // green to cyan
    default: g = 1 - f, b = 1; break;  // cyan to blue
    }
    auto byte = [](float v) { return (uint32_t)(v * 255.0f + 0.5f); };
    return byte(r) | byte(g) << 8 | byte(b) << 16 | 0xFFu << 24;
}

namespace {

// The hierarchy walk of the fill, carrying the rest heights of the three
// corners as the refinement computes them, over either record format.
template <typename Record>
struct RestContext {
    const Record* records;
    uint16_t* rest;
};

// Triangle with hypotenuse a-b and apex q, as row-major grid indices; i is the record of its split
// and p that of its parent split. n counts the levels still to store, this one included.
template <typename Record>
void rest_node(const RestContext<Record>& c, uint32_t p, uint32_t i, uint32_t a, uint32_t q,
               uint32_t b, float za, float zq, float zb, uint32_t n)
{
    // Row-major indices are linear in x and y, so their mean is the midpoint: with side 9, 0 and
    // 80 give 40, the point (4, 4).
    const uint32_t m = (a + b) / 2;
    const float zm = (za + zb) * 0.5f + record_fields(c.records[i]).delta;
    // Only the stored copy is rounded and clamped; the children inherit the exact float zm.
    c.rest[m] = (uint16_t)std::lround(std::clamp(zm * 16.0f, 0.0f, 65535.0f));
    if (n == 1) return;
    rest_node(c, i, child_index(p, i, 0), q, m, b, zq, zm, zb, n - 1);
    rest_node(c, i, child_index(p, i, 1), a, m, q, za, zm, zq, n - 1);
}

template <typename Record>
void rest_walk(const Record* records, uint16_t* rest)
{
    const uint32_t side = terrain_side;
    uint32_t grid[9];
    float z[9];
    for (int v = 0; v < 9; v++) {
        grid[v] = (uint32_t)base_vertices[v].y * side + (uint32_t)base_vertices[v].x;
        z[v] = base_vertices[v].z;
        rest[grid[v]] = (uint16_t)std::lround(z[v] * 16.0f);
    }
    const RestContext<Record> c = {records, rest};
    // The nine base vertices hold levels 0 and 1, leaving terrain_levels - 2 levels for the walk.
    const uint32_t depth = terrain_levels - 2;
    for (uint32_t r = 0; r < 8; r++) {
        const RootTriangle t = root_triangle(r);
        rest_node(c, t.apex, t.split, grid[t.a], grid[t.apex], grid[t.b], z[t.a], z[t.apex], z[t.b],
                  depth);
    }
}

}  // namespace

uint16_t* level_rest_heights()
{
    if (terrain_levels == 0 || (!terrain_vertices && !fine_vertices)) return nullptr;
    const uint32_t side = terrain_side;
    uint16_t* rest = (uint16_t*)malloc((size_t)side * side * sizeof(uint16_t));
    if (!rest) return nullptr;
    // Fine records take precedence, as in refine_terrain, so the heights match the strip drawn.
    if (fine_vertices)
        rest_walk(fine_vertices, rest);
    else
        rest_walk(terrain_vertices, rest);
    return rest;
}

void colour_strip_levels(StripVertex* vertices, int32_t count, const uint16_t* rest, uint32_t side,
                         uint32_t levels)
{
    for (int32_t i = 0; i < count; i++) {
        StripVertex& v = vertices[i];
        const uint32_t x = (uint32_t)v.x, y = (uint32_t)v.y;
        const float at_rest = (float)rest[(size_t)y * side + x] * (1.0f / 16.0f);
        // Rounding to sixteenths moves a rest height by at most 1/32, so the 1/16 tolerance does
        // not mark a settled vertex as morphing.
        v.packed = level_colour(level_of_point(x, y, levels), levels,
                                std::fabs(v.z - at_rest) > 1.0f / 16.0f);
    }
}
