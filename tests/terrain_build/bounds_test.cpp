// Error and radius pass on hand-worked small grids.
#include <gtest/gtest.h>

#include <vector>

#include "terrain_build/build.h"

namespace {

// Runs the pass alone over `heights` and returns the bounds by grid index
// (the finest level, which the pass keeps no bounds for, as zeros).
std::vector<VertexBounds> run_pass(uint32_t side, const std::vector<uint8_t>& heights)
{
    std::vector<VertexBounds> half((side * side + 1) / 2, VertexBounds{0, 0, 0});
    terrain_heights = heights.data();
    terrain_side = side;
    terrain_levels = 2 * log2_exact(side - 1);
    bounds = half.data();
    compute_errors_and_radii();
    bounds = nullptr;
    terrain_heights = nullptr;
    std::vector<VertexBounds> out(side * side, VertexBounds{0, 0, 0});
    for (uint32_t g = 0; g < side * side; g += 2) out[g] = half[g / 2];
    return out;
}

TEST(SphereDistance, RoundsUpExceptAtExactRoots)
{
    const struct {
        float d;
        float dz;
        int32_t expected;
    } cases[] = {{1, 0, 1},    {2, 0, 2},     {4, 3, 4},     {16, 3, 5}, {1024, 255, 258},
                 {961, 0, 31}, {1024, 0, 32}, {1089, 0, 34},  // odd root >= 32 goes to even
                 {0, -7, 7},   {2, 1, 2},     {1, 10, 11},   {8, 0, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(sphere_distance(c.d, c.dz), c.expected) << "D " << c.d << " dz " << c.dz;
}

TEST(Log2Exact, PowersOfTwo)
{
    const struct {
        uint32_t n, k;
    } cases[] = {{1, 0}, {2, 1}, {4, 2}, {2048, 11}, {1u << 31, 31}};
    for (const auto& c : cases) EXPECT_EQ(log2_exact(c.n), c.k) << c.n;
}

TEST(ErrorsAndRadii, SideFiveWorkedByHand)
{
    // All zero but h(1,1) = 10 and h(2,1) = 4.
    const uint32_t side = 5;
    std::vector<uint8_t> h(side * side, 0);
    h[1 * side + 1] = 10;
    h[1 * side + 2] = 4;
    auto b = run_pass(side, h);
    auto at = [&](uint32_t x, uint32_t y) { return b[y * side + x]; };
    const struct {
        uint32_t x, y;
        int16_t radius;
        uint8_t error;
    } cases[] = {
        // Centre (1,1): own error 10 against (0,0)-(2,2); sphere to the
        // children at dz 10 (sqrt 101 -> 11) and dz 6 (sqrt 37 -> 7).
        {1, 1, 11, 10},
        // Centre (3,1): diagonal (4,0)-(2,2), own 0; child (2,1) at dz -4.
        {3, 1, 5, 0},
        {1, 3, 1, 0},
        {3, 3, 1, 0},
        // Side midpoints: two children at D = 2; (2,0) over (1,1): sqrt 102
        // -> 11, plus 11.
        {2, 0, 22, 10},
        {0, 2, 22, 10},
        {2, 4, 3, 0},
        {4, 2, 7, 0},  // child (3,1): 2 + 5
        // Finest level, corners and centre stay zero.
        {2, 1, 0, 0},
        {1, 0, 0, 0},
        {0, 0, 0, 0},
        {4, 4, 0, 0},
        {2, 2, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(at(c.x, c.y).radius, c.radius) << "(" << c.x << "," << c.y << ")";
        EXPECT_EQ(at(c.x, c.y).error, c.error) << "(" << c.x << "," << c.y << ")";
    }
}

TEST(ErrorsAndRadii, CentreDiagonalsFollowTheCheckerboard)
{
    // Raising one diagonal end shows which diagonal each centre uses: a
    // centre on that diagonal gets own error floor(h/2) = 50.
    const uint32_t side = 5;
    const struct {
        uint32_t end_x, end_y, cx, cy;
    } cases[] = {
        {0, 0, 1, 1},  // (1,1): (0,0)-(2,2)
        {4, 0, 3, 1},  // (3,1): (4,0)-(2,2)
        {0, 4, 1, 3},  // (1,3): (2,2)-(0,4)
        {4, 4, 3, 3},  // (3,3): (2,2)-(4,4)
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> h(side * side, 0);
        h[c.end_y * side + c.end_x] = 100;
        auto b = run_pass(side, h);
        EXPECT_EQ(b[c.cy * side + c.cx].error, 50) << "centre " << c.cx << "," << c.cy;
        // The mirror-image centre does not touch this corner.
        uint32_t ox = 4 - c.cx;
        EXPECT_EQ(b[c.cy * side + ox].error, 0) << "centre " << ox << "," << c.cy;
    }
}

TEST(ErrorsAndRadii, FlatGridRadiiGrowWithDistanceOnly)
{
    const uint32_t side = 17;
    auto b = run_pass(side, std::vector<uint8_t>(side * side, 77));
    auto at = [&](uint32_t x, uint32_t y) { return b[y * side + x]; };
    for (const auto& v : b) EXPECT_EQ(v.error, 0);
    const struct {
        uint32_t x, y;
        int16_t radius;
    } cases[] = {
        {1, 1, 1},  {15, 13, 1},                          // centres of step 1
        {2, 4, 3},  {4, 2, 3},   {2, 0, 3},   {0, 6, 3},  // edge midpoints of step 2: 2 + 1
        {2, 2, 5},  {14, 6, 5},                           // centres of step 2: 2 + 3
        {4, 8, 8},  {4, 0, 8},                            // edge of step 4: sqrt 8 -> 3, + 5
        {4, 4, 12},                                       // centre of step 4: 4 + 8
        {8, 0, 18},                                       // side midpoint: sqrt 32 -> 6, + 12
        {1, 0, 0},  {8, 8, 0},   {16, 16, 0},             // finest level, centre, corner
    };
    for (const auto& c : cases)
        EXPECT_EQ(at(c.x, c.y).radius, c.radius) << "(" << c.x << "," << c.y << ")";
}

TEST(ErrorsAndRadii, ErrorsAndSpheresNestOnARandomGrid)
{
    // Every parent's error covers its children and its sphere contains
    // theirs, for the edge midpoints of step 2 over their centres.
    const uint32_t side = 33;
    std::vector<uint8_t> h(side * side);
    uint32_t s = 12345;
    for (auto& v : h) v = (uint8_t)((s = s * 1103515245u + 12345u) >> 24);
    auto b = run_pass(side, h);
    const uint32_t m = 1;
    for (uint32_t y = 2; y < side - 1; y += 2)
        for (uint32_t x = (y / 2) % 2 ? 4 : 2; x < side - 1; x += 4) {
            const VertexBounds& parent = b[y * side + x];
            const uint32_t kids[4][2] = {
                {x - m, y - m}, {x + m, y - m}, {x - m, y + m}, {x + m, y + m}};
            for (const auto& k : kids) {
                const VertexBounds& child = b[k[1] * side + k[0]];
                EXPECT_GE(parent.error, child.error);
                EXPECT_GT(parent.radius, child.radius);
            }
        }
}

}  // namespace
