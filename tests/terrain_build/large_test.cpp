// The 8193 terrain, the largest side the program takes: the cache file the
// benchmark wrote once (the shared fixture) loads in place where that side
// is asked for and nowhere else, and its records stay inside their fields.
#include <gtest/gtest.h>

#include <string>

#include "fileio/files.h"
#include "terrain_build/build.h"
#include "tests/terrain_build/ready_hook.h"

namespace {

TEST(LargeTerrain, LoadsInPlaceAsSide8193Only)
{
    std::string dir = LARGE_CACHE_PATH;
    const std::string name = dir.substr(dir.rfind('/') + 1);
    dir.resize(dir.rfind('/'));
    ASSERT_EQ(add_search_root(dir.c_str()), 0);
    terrain_ready_hook = count_ready;
    ready_calls = 0;
    EXPECT_EQ(load_terrain_of_side(name.c_str(), 2049), -1);
    EXPECT_EQ(ready_calls, 0);
    ASSERT_EQ(load_terrain_of_side(name.c_str(), 8193), 0);
    EXPECT_EQ(ready_calls, 1);
    EXPECT_EQ(terrain_side, 8193u);
    EXPECT_EQ(terrain_levels, 26u);
    EXPECT_EQ(vertex_count, 89500332);
    EXPECT_EQ(base_vertices[2].x, 8192);
    EXPECT_EQ(base_vertices[2].y, 8192);
    EXPECT_EQ(base_vertices[4].x, 4096);
    // Radii: within the bound of build.h (13855 at this side), errors within
    // a byte's offsets.
    int32_t largest = 0;
    for (int32_t i = 9; i < vertex_count; i++) {
        largest = std::max<int32_t>(largest, terrain_vertices[i].radius);
        ASSERT_GE(terrain_vertices[i].radius, 0) << i;
        ASSERT_LE(terrain_vertices[i].error, 128) << i;
    }
    EXPECT_LE(largest, 13855);
    EXPECT_GT(largest, 6356);  // larger than anything at 2049: the side's own spheres
}

TEST(LargeTerrain, TheRadiusBoundHoldsForEverySideTheBuildTakes)
{
    // The largest radius any grid can give: a height step of 255 to every
    // child at every level.
    for (uint32_t side = 5; side <= 16385; side = 2 * side - 1) {
        int32_t centre = 0, edge = 0;
        for (uint32_t m = 1; 2 * m < side - 1; m *= 2) {
            centre = sphere_distance((float)(m * m), 255) + edge;
            edge = sphere_distance((float)(2 * m * m), 255) + centre;
        }
        EXPECT_LE(edge, 32767) << side;
        if (side == 8193) {
            EXPECT_EQ(edge, 13855);
        }
    }
}

}  // namespace
