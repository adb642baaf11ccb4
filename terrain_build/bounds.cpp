// Nested error and bounding-sphere radius of every vertex, finest level
// first, so that a vertex's error covers its subtree and its sphere contains
// its children's spheres.
#include <cmath>
#include <cstdlib>

#include "terrain_build/terrain.h"

int32_t sphere_distance(float squared_horizontal, float dz)
{
    float s = std::sqrt(squared_horizontal + dz * dz);
    s = s + 0.499999f;
    return (int32_t)std::nearbyint(s);  // ties to even
}

uint32_t log2_exact(uint32_t n)
{
    uint32_t k = 0;
    for (uint32_t p = 1; p < n; p *= 2) k++;
    return k;
}

namespace {

struct Pass {
    const uint8_t* h;
    uint32_t side;
    float d;  // squared horizontal distance to each child
};

int32_t height_at(const Pass& pass, uint32_t x, uint32_t y) { return pass.h[y * pass.side + x]; }

// Vertex (x, y) with hypotenuse ends (ax, ay), (bx, by) and `count` children.
void bound_vertex(const Pass& pass, uint32_t x, uint32_t y, uint32_t ax, uint32_t ay,
                  uint32_t bx, uint32_t by, const uint32_t (*children)[2], int count)
{
    int32_t hv = height_at(pass, x, y);
    int32_t mean = (height_at(pass, ax, ay) + height_at(pass, bx, by)) >> 1;
    int32_t error = std::abs(hv - mean);
    int32_t radius = 0;
    for (int c = 0; c < count; c++) {
        const VertexBounds& child = bounds[children[c][1] * pass.side + children[c][0]];
        if (child.error > error) error = child.error;
        int32_t dz = hv - height_at(pass, children[c][0], children[c][1]);
        int32_t r = sphere_distance(pass.d, (float)dz) + child.radius;
        if (r > radius) radius = r;
    }
    VertexBounds& out = bounds[y * pass.side + x];
    out.error = (uint8_t)error;
    out.radius = (int16_t)radius;
}

}  // namespace

void compute_errors_and_radii()
{
    const uint32_t side = terrain_side, last = side - 1;
    const uint32_t k = terrain_levels / 2;
    for (uint32_t j = 0; j + 2 <= k; j++) {
        const uint32_t m = 1u << j, big = 2 * m;
        Pass pass = {terrain_heights, side, (float)(m * m)};
        for (uint32_t y = m; y <= last - m; y += 2 * m)
            for (uint32_t x = m; x <= last - m; x += 2 * m) {
                const uint32_t kids[4][2] = {{x, y - m}, {x - m, y}, {x, y + m}, {x + m, y}};
                if (((x / big + y / big) & 1) == 0)
                    bound_vertex(pass, x, y, x - m, y - m, x + m, y + m, kids, 4);
                else
                    bound_vertex(pass, x, y, x + m, y - m, x - m, y + m, kids, 4);
            }

        pass.d = (float)(2 * m * m);
        for (uint32_t x = big; x <= last - big; x += 2 * big) {
            const uint32_t top[2][2] = {{x - m, m}, {x + m, m}};
            bound_vertex(pass, x, 0, x - big, 0, x + big, 0, top, 2);
            const uint32_t bottom[2][2] = {{x - m, last - m}, {x + m, last - m}};
            bound_vertex(pass, x, last, x - big, last, x + big, last, bottom, 2);
            const uint32_t left[2][2] = {{m, x - m}, {m, x + m}};
            bound_vertex(pass, 0, x, 0, x - big, 0, x + big, left, 2);
            const uint32_t right[2][2] = {{last - m, x - m}, {last - m, x + m}};
            bound_vertex(pass, last, x, last, x - big, last, x + big, right, 2);
        }

        for (uint32_t y = big; y <= last - big; y += big) {
            const bool odd_row = ((y / big) & 1) != 0;
            for (uint32_t x = odd_row ? 2 * big : big; x <= last - big; x += 2 * big) {
                const uint32_t kids[4][2] = {
                    {x - m, y - m}, {x + m, y - m}, {x - m, y + m}, {x + m, y + m}};
                if (odd_row)
                    bound_vertex(pass, x, y, x, y - big, x, y + big, kids, 4);
                else
                    bound_vertex(pass, x, y, x - big, y, x + big, y, kids, 4);
            }
        }
    }
}
