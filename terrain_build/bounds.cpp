// Nested error and bounding-sphere radius of every vertex, finest level
// first, so that a vertex's error covers its subtree and its sphere contains
// its children's spheres.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "terrain_build/build.h"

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

// Within one pass every child lies at the same squared distance D and the
// height difference is a byte difference, so the distances are looked up:
// distance[|dz|] = sphere_distance(D, dz).
struct Pass {
    const uint8_t* h;
    VertexBounds* b;
    uint32_t side;
    int32_t distance[256];

    Pass(const uint8_t* heights, VertexBounds* out, uint32_t n, float d)
        : h(heights), b(out), side(n)
    {
        for (int dz = 0; dz < 256; dz++) distance[dz] = sphere_distance(d, (float)dz);
    }
};

// Folds the child at grid index c into the error and radius of a vertex of
// height hv.
inline void take_child(const Pass& pass, int32_t hv, uint32_t c, int32_t& error, int32_t& radius)
{
    const VertexBounds child = pass.b[c >> 1];
    if (child.error > error) error = child.error;
    int32_t r = pass.distance[std::abs(hv - (int32_t)pass.h[c])] + child.radius;
    if (r > radius) radius = r;
}

// Vertex v with hypotenuse ends a and b and children c0..c3 (count 2 or 4),
// all as grid indices.
inline void bound_vertex(const Pass& pass, uint32_t v, uint32_t a, uint32_t b, const uint32_t* c,
                         int count)
{
    const int32_t hv = pass.h[v];
    int32_t error = std::abs(hv - (((int32_t)pass.h[a] + pass.h[b]) >> 1));
    int32_t radius = 0;
    for (int k = 0; k < count; k++) take_child(pass, hv, c[k], error, radius);
    pass.b[v >> 1].error = (uint8_t)error;
    pass.b[v >> 1].radius = (int16_t)radius;
}

// Square centres of step 1, half of all the vertices the pass computes.
// Their children are the finest level, which stays zero, so only the own
// error and the distances to the children count.
void finest_centres(const Pass& pass)
{
    const uint32_t side = pass.side, last = side - 1;
    const uint8_t* h = pass.h;
    const int32_t* distance = pass.distance;
    for (uint32_t y = 1; y < last; y += 2) {
        const uint8_t* up = h + (y - 1) * side;
        const uint8_t* row = h + y * side;
        const uint8_t* down = h + (y + 1) * side;
        VertexBounds* out = pass.b;
        const uint32_t row_start = y * side;
        uint32_t parity = (y / 2) & 1;
        for (uint32_t x = 1; x < last; x += 2, parity ^= 1) {
            const int32_t hv = row[x];
            const int32_t ends = parity == 0 ? up[x - 1] + down[x + 1] : up[x + 1] + down[x - 1];
            const int32_t error = std::abs(hv - (ends >> 1));
            int32_t radius = distance[std::abs(hv - up[x])];
            radius = std::max(radius, distance[std::abs(hv - row[x - 1])]);
            radius = std::max(radius, distance[std::abs(hv - down[x])]);
            radius = std::max(radius, distance[std::abs(hv - row[x + 1])]);
            out[(row_start + x) >> 1].error = (uint8_t)error;
            out[(row_start + x) >> 1].radius = (int16_t)radius;
        }
    }
}

// Square centres of step m: both coordinates odd multiples of m.  The
// diagonal alternates along a row with x / 2m.
void square_centres(const Pass& pass, uint32_t m)
{
    const uint32_t side = pass.side, last = side - 1, up = m * side;
    for (uint32_t y = m; y <= last - m; y += 2 * m) {
        uint32_t parity = (y / (2 * m)) & 1;
        for (uint32_t x = m; x <= last - m; x += 2 * m, parity ^= 1) {
            const uint32_t v = y * side + x;
            const uint32_t c[4] = {v - up, v - m, v + up, v + m};
            if (parity == 0)
                bound_vertex(pass, v, v - up - m, v + up + m, c, 4);
            else
                bound_vertex(pass, v, v - up + m, v + up - m, c, 4);
        }
    }
}

// Edge midpoints of step M = 2m on the border: two children each.
void border_midpoints(const Pass& pass, uint32_t m)
{
    const uint32_t side = pass.side, last = side - 1, big = 2 * m;
    auto at = [side](uint32_t x, uint32_t y) { return y * side + x; };
    for (uint32_t x = big; x <= last - big; x += 2 * big) {
        const uint32_t top[2] = {at(x - m, m), at(x + m, m)};
        bound_vertex(pass, at(x, 0), at(x - big, 0), at(x + big, 0), top, 2);
        const uint32_t bottom[2] = {at(x - m, last - m), at(x + m, last - m)};
        bound_vertex(pass, at(x, last), at(x - big, last), at(x + big, last), bottom, 2);
        const uint32_t left[2] = {at(m, x - m), at(m, x + m)};
        bound_vertex(pass, at(0, x), at(0, x - big), at(0, x + big), left, 2);
        const uint32_t right[2] = {at(last - m, x - m), at(last - m, x + m)};
        bound_vertex(pass, at(last, x), at(last, x - big), at(last, x + big), right, 2);
    }
}

// Edge midpoints of step M = 2m inside the grid: vertical edges on the odd
// rows (of M), horizontal edges on the even rows; four children each.
void inside_midpoints(const Pass& pass, uint32_t m)
{
    const uint32_t side = pass.side, last = side - 1, big = 2 * m;
    const uint32_t up = m * side, edge_up = big * side;
    for (uint32_t y = big; y <= last - big; y += big) {
        const bool odd_row = ((y / big) & 1) != 0;
        for (uint32_t x = odd_row ? 2 * big : big; x <= last - big; x += 2 * big) {
            const uint32_t v = y * side + x;
            const uint32_t c[4] = {v - up - m, v - up + m, v + up - m, v + up + m};
            if (odd_row)
                bound_vertex(pass, v, v - edge_up, v + edge_up, c, 4);
            else
                bound_vertex(pass, v, v - big, v + big, c, 4);
        }
    }
}

}  // namespace

bool compute_errors_and_radii()
{
    const uint32_t k = terrain_levels / 2;
    for (uint32_t j = 0; j + 2 <= k; j++) {
        if (terrain_interrupted()) return false;
        const uint32_t m = 1u << j;
        const Pass centres(terrain_heights, bounds, terrain_side, (float)(m * m));
        if (m == 1)
            finest_centres(centres);
        else
            square_centres(centres, m);
        const Pass edges(terrain_heights, bounds, terrain_side, (float)(2 * m * m));
        border_midpoints(edges, m);
        inside_midpoints(edges, m);
    }
    return true;
}
