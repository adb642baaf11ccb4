// The levels view's colours: the level of every grid point against a walk
// of the bintree, the colours a refined strip gets, and the mark of a
// morphing vertex.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "strip_tools.h"
#include "terrain_build/fine.h"
#include "terrain_render/levels.h"

namespace {

// Levels by the triangles themselves: the split point of a triangle of depth
// n lies at level L - n; the base vertices are the corners and the centre
// (0) and the edge midpoints (1).
std::vector<int32_t> walked_levels(uint32_t side)
{
    // Two levels for each halving of the side's cells: side 5 has 4 cells and 4 levels, side 17
    // has 16 cells and 8 levels.
    const uint32_t levels = 2 * (uint32_t)std::lround(std::log2(side - 1));
    // -1 marks a point the walk has not reached; the first test checks that none is left.
    std::vector<int32_t> level((size_t)side * side, -1);
    const uint32_t l = side - 1, h = side / 2;
    // Corners 0 to 3 run round the square from (0, 0), 4 is the centre, and 5 + j is the midpoint
    // of the edge that ends at corner j: 6 lies between corners 0 and 1. The loop over k below
    // relies on this order.
    const uint32_t xs[9] = {0, l, l, 0, h, 0, h, l, h}, ys[9] = {0, 0, l, l, h, h, 0, h, l};
    uint32_t g[9];
    for (int v = 0; v < 9; v++) {
        g[v] = ys[v] * side + xs[v];
        level[g[v]] = v < 5 ? 0 : 1;
    }
    struct Walk {
        std::vector<int32_t>& level;
        uint32_t levels;
        void operator()(uint32_t a, uint32_t q, uint32_t b, uint32_t n) const
        {
            // A grid index is linear in x and y, so the mean of two indices is the index of the
            // midpoint. At side 5 the centre 12 and corner 0 give 6, the point (1, 1).
            const uint32_t m = (a + b) / 2;
            level[m] = (int32_t)(levels - n);
            // The last split is at level L - 1; its halves have legs one cell long, with no grid
            // point between their ends.
            if (n == 1) return;
            (*this)(q, m, b, n - 1);
            (*this)(a, m, q, n - 1);
        }
    } walk{level, levels};
    // Each edge of the square carries two triangles with their right angle at its midpoint and the
    // long side from the centre to a corner, eight in all. Their first split is at level 2, after
    // the base vertices' 0 and 1.
    for (uint32_t k = 0; k < 4; k++) {
        const uint32_t j = (k + 1) % 4;
        walk(g[4], g[5 + j], g[k], levels - 2);
        walk(g[j], g[5 + j], g[4], levels - 2);
    }
    return level;
}

TEST(Levels, EveryGridPointHasTheLevelOfTheTriangleThatSplitsIt)
{
    for (uint32_t side : {5u, 17u, 65u, 257u}) {
        SCOPED_TRACE(side);
        const uint32_t levels = 2 * (uint32_t)std::lround(std::log2(side - 1));
        const std::vector<int32_t> walked = walked_levels(side);
        for (uint32_t y = 0; y < side; y++)
            for (uint32_t x = 0; x < side; x++) {
                ASSERT_GE(walked[y * side + x], 0) << x << "," << y;
                ASSERT_EQ((int32_t)level_of_point(x, y, levels), walked[y * side + x])
                    << x << "," << y;
            }
    }
}

TEST(Levels, ColoursRunFromBlueToRedAndMarkMorphingWhite)
{
    const uint32_t levels = 22;
    auto rgb = [](uint32_t c) {
        return std::vector<uint32_t>{c & 255, c >> 8 & 255, c >> 16 & 255};
    };
    EXPECT_EQ(rgb(level_colour(0, levels, false)), (std::vector<uint32_t>{0, 0, 255}));
    // Level 20 is L - 2, the finest level a strip draws, so red belongs there and not at 21.
    EXPECT_EQ(rgb(level_colour(20, levels, false)), (std::vector<uint32_t>{255, 0, 0}));
    EXPECT_EQ(level_colour(7, levels, true), 0xFFFFFFFFu);
    std::set<uint32_t> distinct;
    for (uint32_t level = 0; level <= 20; level++) {
        const uint32_t c = level_colour(level, levels, false);
        EXPECT_EQ(c >> 24, 255u);
        // White is kept for morphing vertices, so a resting level must not share it.
        EXPECT_NE(c, 0xFFFFFFFFu);
        distinct.insert(c);
    }
    EXPECT_EQ(distinct.size(), 21u);
}

TEST(Levels, AStripOfARealHierarchyGetsTheColoursOfItsLevels)
{
    const uint32_t side = 17;
    build_real_hierarchy(side);
    const std::vector<int32_t> walked = walked_levels(side);
    // Taken once, since the hierarchy stays the same for all the views; the caller frees it.
    uint16_t* rest = level_rest_heights();
    ASSERT_NE(rest, nullptr);
    std::set<int32_t> seen;
    for (const ViewState& view :
         {eye_only_view(8, 8, 40), eye_only_view(2, 14, 20), eye_only_view(30, -10, 90)})
        for (void (*routine)() : {refine_terrain, refine_terrain_3dnow}) {
            Strip s = refine_into(routine, view);
            colour_strip_levels(s.vertices.data(), (int32_t)s.vertices.size(), rest, side,
                                terrain_levels);
            for (const StripVertex& v : s.vertices) {
                const int32_t level = walked[(size_t)v.y * side + (size_t)v.x];
                // A morphing vertex hides its level's colour, so the levels seen are gathered over
                // all views and both routines.
                if (v.packed == 0xFFFFFFFFu) continue;  // morphing
                seen.insert(level);
                ASSERT_EQ(v.packed, level_colour((uint32_t)level, terrain_levels, false))
                    << v.x << "," << v.y;
            }
        }
    // Every level the strip can hold, 0 to L - 2.
    EXPECT_EQ(seen.size(), (size_t)terrain_levels - 1);
    free(rest);
}

TEST(Levels, AFineHierarchyRestsAtItsOwnHeights)
{
    const uint32_t side = 17;
    std::vector<uint32_t> h((size_t)side * side);
    uint32_t seed = 9;
    for (auto& v : h) v = ((seed = seed * 1103515245u + 12345u) >> 8) % (150 * FINE_STEPS);
    ASSERT_EQ(build_fine_terrain(side, h.data()), 0);
    uint16_t* rest = level_rest_heights();
    ASSERT_NE(rest, nullptr);
    // The rest heights are in sixteenths of a unit, rounded to nearest with halves upward: 24 fine
    // steps make 1.5 and must rest at 2.
    for (size_t i = 0; i < h.size(); i++)
        ASSERT_EQ(rest[i], (uint16_t)std::lround(h[i] / 16.0)) << i;
    free(rest);
    release_fine_terrain();
}

TEST(Levels, OnlyAVertexBetweenItsSpheresIsMarked)
{
    // Side 5: the split at (1, 1), index 21, with error 2 and radius 3.
    const float error = 2, radius = 3;
    // The spheres of the refinement: outside s_out the vertex is not split, inside s_in it stands
    // at its full offset, and between them its height is blended.
    const float s_out = activation_factor * error + radius,
                s_in = full_morph_factor * error + radius;
    const float base_z[9] = {20, 20, 20, 20, 20, 20, 20, 20, 20};
    // Halfway is meant in squared distance, as the blend is: there t_out equals t_in and the
    // vertex stands at 20 + 40 / 2 = 40, short of its rest height 60.
    const struct {
        const char* what;
        float distance;
        bool marked;
    } cases[] = {{"inside the inner sphere", s_in * 0.5f, false},
                 {"halfway", std::sqrt((s_in * s_in + s_out * s_out) * 0.5f), true},
                 {"just inside the outer sphere", s_out * 0.999f, true}};
    for (const auto& c : cases)
        for (void (*routine)() : {refine_terrain, refine_terrain_3dnow}) {
            SCOPED_TRACE(c.what);
            // Records of all zeros have a sphere of radius 0 and never activate, so only the
            // record set next can split.
            make_uniform_hierarchy(5, TerrainVertex{0, 0, 0}, base_z);
            test_records()[21] = TerrainVertex{(int16_t)radius, 40, (uint8_t)error};
            // Must follow the change to record 21, whose offset the rest heights include.
            uint16_t* rest = level_rest_heights();
            ASSERT_NE(rest, nullptr);
            EXPECT_EQ(rest[1 * 5 + 1], (20 + 40) * 16);
            // The eye is at the height of the unmorphed midpoint, 20, and on its row, so its
            // distance from the split is exactly c.distance.
            Strip s = refine_into(routine, eye_only_view(1.0f + c.distance, 1, 20));
            colour_strip_levels(s.vertices.data(), (int32_t)s.vertices.size(), rest, 5,
                                terrain_levels);
            bool found = false;
            for (const StripVertex& v : s.vertices) {
                const bool split = v.x == 1 && v.y == 1;
                found |= split;
                EXPECT_EQ(v.packed == 0xFFFFFFFFu, split && c.marked) << v.x << "," << v.y;
            }
            // Without this, a split that never activated would pass the unmarked case.
            EXPECT_TRUE(found);
            free(rest);
        }
}

}  // namespace
