// Heightmaps written here (libpng), through the import and the build to the
// strip: at full detail every drawn vertex stands at the height the test
// works out from its own samples, and a cliff draws no wrapped spike.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "strip_tools.h"
#include "terrain_build/import.h"
#include "tools/make_heightmap/png_encode.h"

namespace {

// Imports `png` at its own side and builds it (no producer: the test owns
// the strip writer); the grid the build took in *grid.
void import_and_build(const std::vector<uint8_t>& png, uint32_t side, std::vector<uint8_t>* grid,
                      HeightmapReport* report)
{
    char error[200] = "";
    uint8_t* h = import_heightmap(png.data(), png.size(), HEIGHTMAP_PNG, side, 1.0f, report, error,
                                  sizeof error);
    ASSERT_NE(h, nullptr) << error;
    grid->assign(h, h + (size_t)side * side);
    terrain_ready_hook = nullptr;
    ASSERT_EQ(build_terrain(side, h), 0);
    free(h);
}

// Every vertex active and taken at its full height: the strip of the whole
// grid as stored.  A drawn height is the mean of its ends' drawn heights
// plus the offset, which is taken from the floored mean of the stored ones:
// each level can add half a step, so a vertex stands at most half a step
// per level above its byte, never 256 away.
Strip full_detail_strip(uint32_t side)
{
    for (int32_t i = 9; i < vertex_count; i++) terrain_vertices[i].error = 255;
    return refine_into(refine_terrain, eye_only_view(side / 2.0f, side / 2.0f, 300.0f));
}

void expect_heights(const Strip& s, uint32_t side, const std::vector<uint8_t>& expected)
{
    EXPECT_TRUE(s.stayed_inside);
    // Every grid point with x + y even is drawn (the finest level never is).
    EXPECT_GE(s.vertices.size(), (size_t)(side * side + 1) / 2);
    for (const StripVertex& v : s.vertices) {
        ASSERT_TRUE(v.x >= 0 && v.y >= 0 && v.x < side && v.y < side) << v.x << "," << v.y;
        const uint32_t x = (uint32_t)v.x, y = (uint32_t)v.y;
        ASSERT_EQ((float)x, v.x);
        const float h = expected[y * side + x];
        ASSERT_GE(v.z, h) << x << "," << y;
        ASSERT_LT(v.z, h + 0.5f * terrain_levels) << x << "," << y;
    }
    EXPECT_EQ(coverage_faults(strip_triangles(s), side), 0);
}

TEST(ImportToStrip, ACone16BitPngIsDrawnAtItsOwnHeights)
{
    // 33 x 33 samples of a cone: 60000 at the centre down to 0 at distance
    // 16 and beyond, rounded to whole samples.
    const uint32_t side = 33;
    PngPicture p;
    p.width = p.height = side;
    p.depth = 16;
    std::vector<double> v;
    for (uint32_t y = 0; y < side; y++)
        for (uint32_t x = 0; x < side; x++) {
            const double r = std::hypot(x - 16.0, y - 16.0) / 16.0;
            v.push_back(std::round(r < 1 ? 60000 * (1 - r) : 0));
            p.samples.push_back((uint16_t)v.back());
        }
    std::vector<uint8_t> expected;
    for (double s : v) expected.push_back((uint8_t)std::floor(s * 255.0 / 60000 + 0.5));
    std::vector<uint8_t> grid;
    HeightmapReport report;
    import_and_build(encode_png(p), side, &grid, &report);
    EXPECT_FALSE(report.resampled);
    EXPECT_EQ(report.fitted, 0u);  // a cone is gentle enough for every offset
    EXPECT_EQ(grid, expected);
    expect_heights(full_detail_strip(side), side, expected);
}

TEST(ImportToStrip, ACliffInAnEightBitPngDrawsNoWrappedSpike)
{
    // The west half at 0, the east half at 255, and a ramp down a column
    // for good measure: offsets of 255 would wrap to -1 in a signed byte.
    const uint32_t side = 17;
    PngPicture p;
    p.width = p.height = side;
    for (uint32_t y = 0; y < side; y++)
        for (uint32_t x = 0; x < side; x++) p.samples.push_back(x >= 9 ? 255 : x == 3 ? 15 * y : 0);
    std::vector<uint8_t> grid;
    HeightmapReport report;
    import_and_build(encode_png(p), side, &grid, &report);
    EXPECT_GT(report.fitted, 0u);
    EXPECT_LE(report.largest_change, 128);
    // The grid differs from the samples only where it was fitted.
    uint32_t differ = 0;
    for (size_t i = 0; i < grid.size(); i++) differ += grid[i] != p.samples[i];
    EXPECT_EQ(differ, report.fitted);
    expect_heights(full_detail_strip(side), side, grid);
}

}  // namespace
