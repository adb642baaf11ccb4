// Heightmaps written here (libpng), through the import and the build to the
// strip: at full detail every drawn vertex stands at the height the test
// works out from its own samples, and a cliff draws no wrapped spike.
#include <gtest/gtest.h>

#include <algorithm>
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

// A 16-bit cone (60000 at the centre down to 0 at distance 16) or a ramp
// (0 to 65535 across, one sample apart from the next by 4095.9...): the
// height each sample stands for, exactly, in height units.
struct Source {
    const char* what;
    std::vector<uint16_t> samples;
    double top;  // the largest sample
};

Source cone(uint32_t side)
{
    Source s{"cone", {}, 60000};
    for (uint32_t y = 0; y < side; y++)
        for (uint32_t x = 0; x < side; x++) {
            const double r = std::hypot(x - 16.0, y - 16.0) / 16.0;
            s.samples.push_back((uint16_t)std::round(r < 1 ? 60000 * (1 - r) : 0));
        }
    return s;
}

Source ramp(uint32_t side)
{
    Source s{"ramp", {}, 65535};
    for (uint32_t y = 0; y < side; y++)
        for (uint32_t x = 0; x < side; x++)
            s.samples.push_back((uint16_t)((x * 65535u + y * 977u) / (side - 1 + 30)));
    s.top = *std::max_element(s.samples.begin(), s.samples.end());
    return s;
}

TEST(ImportToStrip, SixteenBitSourcesImportedFineAreDrawnAtTheirSourceHeights)
{
    const uint32_t side = 33;
    for (const Source& src : {cone(side), ramp(side)}) {
        SCOPED_TRACE(src.what);
        PngPicture p;
        p.width = p.height = side;
        p.depth = 16;
        p.samples = src.samples;
        const std::vector<uint8_t> png = encode_png(p);
        // The exact height of every sample: the range onto 0 .. 255.
        auto exact = [&](uint32_t x, uint32_t y) {
            return src.samples[y * side + x] * 255.0 / src.top;
        };
        HeightmapSettings settings;
        settings.side = side;
        HeightmapReport report;
        char error[200] = "";
        uint32_t* fine = import_heightmap_fine(png.data(), png.size(), HEIGHTMAP_PNG, settings,
                                               &report, error, sizeof error);
        ASSERT_NE(fine, nullptr) << error;
        terrain_ready_hook = nullptr;
        ASSERT_EQ(build_fine_terrain(side, fine), 0);
        free(fine);
        // Every vertex active at its full offset.
        for (int32_t i = 9; i < vertex_count; i++) fine_vertices[i].error = 0xFFFF;
        const Strip s = refine_into(refine_terrain, eye_only_view(side / 2.0f, side / 2.0f, 300));
        EXPECT_TRUE(s.stayed_inside);
        EXPECT_GE(s.vertices.size(), (size_t)(side * side + 1) / 2);
        double worst = 0;
        for (const StripVertex& v : s.vertices)
            worst = std::max(worst, std::abs(v.z - exact((uint32_t)v.x, (uint32_t)v.y)));
        EXPECT_LE(worst, 1.0 / 256);
        EXPECT_EQ(coverage_faults(strip_triangles(s), side), 0);

        // The byte import of the same file: each height within half a step.
        uint8_t* bytes = import_heightmap(png.data(), png.size(), HEIGHTMAP_PNG, side, 1.0f,
                                          &report, error, sizeof error);
        ASSERT_NE(bytes, nullptr) << error;
        EXPECT_EQ(report.fitted, 0u);
        for (uint32_t y = 0; y < side; y++)
            for (uint32_t x = 0; x < side; x++)
                ASSERT_LE(std::abs(bytes[y * side + x] - exact(x, y)), 0.5) << x << "," << y;
        free(bytes);
    }
}

}  // namespace
