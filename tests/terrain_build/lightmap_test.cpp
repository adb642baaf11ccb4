// The light map against a Lambert computed here in double precision, the
// sun's angles, the reduced map, the option's form; and the heights rebuilt
// from the records, which the map is made from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "terrain_build/fine.h"
#include "terrain_build/lightmap.h"
#include "terrain_build/terrain.h"

namespace {

using Heights = std::vector<uint8_t>;

Heights grid_of(uint32_t side, const std::function<int(int x, int y)>& height)
{
    Heights h((size_t)side * side);
    for (uint32_t y = 0; y < side; y++)
        for (uint32_t x = 0; x < side; x++) h[y * side + x] = (uint8_t)height((int)x, (int)y);
    return h;
}

// Lambert of a point's normal, written out again: central differences
// inside, one-sided on the first row and column.
double lambert(const Heights& h, uint32_t side, uint32_t x, uint32_t y, const float sun[3])
{
    auto at = [&](uint32_t i, uint32_t j) { return (double)h[j * side + i]; };
    const double dx = x == 0 ? at(1, y) - at(0, y) : (at(x + 1, y) - at(x - 1, y)) / 2;
    const double dy = y == 0 ? at(x, 1) - at(x, 0) : (at(x, y + 1) - at(x, y - 1)) / 2;
    const double n[3] = {-dx, -dy, 1.0};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    const double facing = (n[0] * sun[0] + n[1] * sun[1] + n[2] * sun[2]) / length;
    return 0.3 + 0.7 * std::max(0.0, facing);
}

LightMap build(const Heights& h, uint32_t side, SunAngles angles, uint32_t max_size = 16384)
{
    float sun[3];
    sun_direction(angles, sun);
    LightMap map;
    EXPECT_EQ(lightmap_build(h.data(), side, sun, max_size, &map), 0);
    return map;
}

// The mean texel of a map, 0 to 255.
double mean_texel(const LightMap& map)
{
    double sum = 0;
    for (uint32_t i = 0; i < map.size * map.size; i++) sum += map.texels[i];
    return sum / (map.size * map.size);
}

TEST(Sun, DirectionFollowsTheGrid)
{
    const struct {
        SunAngles sun;
        float x, y, z;
    } cases[] = {
        {{0, 0}, 0, -1, 0},    // toward the first row
        {{90, 0}, 1, 0, 0},    // toward the last column
        {{180, 0}, 0, 1, 0},   // toward the last row
        {{270, 0}, -1, 0, 0},  // toward the first column
        {{123, 90}, 0, 0, 1},  // overhead, whatever the azimuth
        {{315, 45}, -0.5f, -0.5f, 0.70710678f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sun.azimuth << "," << c.sun.elevation);
        float d[3];
        sun_direction(c.sun, d);
        EXPECT_NEAR(d[0], c.x, 1e-6);
        EXPECT_NEAR(d[1], c.y, 1e-6);
        EXPECT_NEAR(d[2], c.z, 1e-6);
    }
    EXPECT_EQ(SunAngles{}.azimuth, 315.0f);
    EXPECT_EQ(SunAngles{}.elevation, 45.0f);
}

TEST(Sun, ParseTakesTwoAnglesInRange)
{
    const struct {
        const char* text;
        bool ok;
        float azimuth, elevation;
    } cases[] = {
        {"315,45", true, 315, 45}, {"0,0", true, 0, 0},
        {"360,90", true, 360, 90}, {"90.5,10.25", true, 90.5f, 10.25f},
        {".5,1.", true, 0.5f, 1},  {"", false, 0, 0},
        {"315", false, 0, 0},      {"315,", false, 0, 0},
        {",45", false, 0, 0},      {"315,91", false, 0, 0},
        {"361,45", false, 0, 0},   {"-10,45", false, 0, 0},
        {"10,-5", false, 0, 0},    {" 315,45", false, 0, 0},
        {"315, 45", false, 0, 0},  {"315,45x", false, 0, 0},
        {"315,45,1", false, 0, 0}, {"nan,45", false, 0, 0},
        {"inf,45", false, 0, 0},   {"1e2,45", false, 0, 0},
        {"0x10,45", false, 0, 0},  {"+10,45", false, 0, 0},
        {"315;45", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SunAngles sun{1, 2};
        EXPECT_EQ(parse_sun(c.text, &sun), c.ok);
        EXPECT_EQ(sun.azimuth, c.ok ? c.azimuth : 1.0f);
        EXPECT_EQ(sun.elevation, c.ok ? c.elevation : 2.0f);
    }
    SunAngles sun;
    EXPECT_FALSE(parse_sun(nullptr, &sun));
}

TEST(LightMap, EveryTexelIsTheLambertOfItsPoint)
{
    // Hills and a valley with slopes every way, steep enough that some
    // ground faces away from the sun.
    const uint32_t side = 17;
    const Heights h = grid_of(side, [](int x, int y) {
        return (int)(120 + 90 * std::sin(x * 0.7) * std::cos(y * 0.45) + 3 * ((x * y) % 5));
    });
    for (SunAngles angles : {SunAngles{}, SunAngles{90, 20}, SunAngles{200, 70}}) {
        SCOPED_TRACE(angles.azimuth);
        float sun[3];
        sun_direction(angles, sun);
        LightMap map = build(h, side, angles);
        ASSERT_EQ(map.size, 16u);
        EXPECT_EQ(map.factor, 1u);
        bool ambient_seen = false;
        for (uint32_t y = 0; y < 16; y++)
            for (uint32_t x = 0; x < 16; x++) {
                const double expected = 255 * lambert(h, side, x, y, sun);
                EXPECT_NEAR(map.texels[y * 16 + x], expected, 0.51) << x << "," << y;
                ambient_seen |= map.texels[y * 16 + x] == 77;  // 0.3 * 255, rounded
            }
        EXPECT_TRUE(ambient_seen);
        lightmap_free(&map);
        EXPECT_EQ(map.texels, nullptr);
    }
}

TEST(LightMap, APlaneFacingTheSunIsBrightestOneFacingAwayDarkest)
{
    // Four planes, each falling toward one side; the sun low in the east
    // (toward the last column).
    const uint32_t side = 17;
    const struct {
        const char* facing;
        int dx, dy;  // height change per grid step
    } planes[] = {{"east", -3, 0}, {"north", 0, 3}, {"south", 0, -3}, {"west", 3, 0}};
    double light[4];
    for (int k = 0; k < 4; k++) {
        const Heights h =
            grid_of(side, [&](int x, int y) { return 100 + planes[k].dx * x + planes[k].dy * y; });
        LightMap map = build(h, side, SunAngles{90, 30});
        light[k] = mean_texel(map);
        // A plane is lit the same everywhere, the border included.
        for (uint32_t i = 0; i < map.size * map.size; i++)
            EXPECT_EQ(map.texels[i], map.texels[0]) << planes[k].facing;
        lightmap_free(&map);
    }
    EXPECT_GT(light[0], light[1]);
    EXPECT_NEAR(light[1], light[2], 0.01);  // north and south alike
    EXPECT_GT(light[2], light[3]);
    EXPECT_NEAR(light[3], 77, 0.01);  // steeper than the sun: ambient only
}

TEST(LightMap, AzimuthGoesRoundTheGridOnARamp)
{
    // A ramp rising toward the last row faces the first row.
    const uint32_t side = 17;
    const Heights h = grid_of(side, [](int, int y) { return 40 + 2 * y; });
    const struct {
        float azimuth;
        const char* toward;
    } suns[] = {{0, "first row"}, {90, "last column"}, {180, "last row"}, {270, "first column"}};
    double light[4];
    for (int k = 0; k < 4; k++) {
        LightMap map = build(h, side, SunAngles{suns[k].azimuth, 40});
        light[k] = mean_texel(map);
        lightmap_free(&map);
    }
    EXPECT_GT(light[0], light[1]) << "the ramp faces the first row";
    EXPECT_NEAR(light[1], light[3], 0.01) << "the sun beside the ramp, either side";
    EXPECT_GT(light[1], light[2]) << "the sun behind the ramp";
}

TEST(LightMap, ALargeTerrainGetsAReducedMapOfMeans)
{
    const uint32_t side = 33;
    const Heights h = grid_of(side, [](int x, int y) { return (x * 37 + y * y * 11) % 200; });
    const LightMap full = build(h, side, SunAngles{});
    ASSERT_EQ(full.size, 32u);
    const struct {
        uint32_t max_size, size, factor;
    } cases[] = {{32, 32, 1}, {100, 32, 1}, {31, 16, 2}, {16, 16, 2}, {5, 4, 8}, {1, 1, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.max_size);
        LightMap map = build(h, side, SunAngles{}, c.max_size);
        ASSERT_EQ(map.size, c.size);
        ASSERT_EQ(map.factor, c.factor);
        for (uint32_t j = 0; j < c.size; j++)
            for (uint32_t i = 0; i < c.size; i++) {
                double sum = 0;
                for (uint32_t y = j * c.factor; y < (j + 1) * c.factor; y++)
                    for (uint32_t x = i * c.factor; x < (i + 1) * c.factor; x++)
                        sum += full.texels[y * 32 + x];
                // The texel rounds the mean of unrounded lights, the sum
                // here rounded ones: half a step apart at most, each side.
                EXPECT_NEAR(map.texels[j * c.size + i], sum / (c.factor * c.factor), 1.0);
            }
        lightmap_free(&map);
    }
    LightMap done = full;
    lightmap_free(&done);
}

TEST(LightMap, HalvingTakesTheRoundedMeanOfEachBlockInPlace)
{
    uint8_t texels[16] = {0, 2, 10, 10, 4, 6, 10, 11, 255, 255, 1, 0, 255, 254, 0, 0};
    lightmap_halve(texels, 4);
    EXPECT_EQ(texels[0], 3);    // 12 / 4
    EXPECT_EQ(texels[1], 10);   // 41 / 4 = 10.25
    EXPECT_EQ(texels[2], 255);  // 1019 / 4 = 254.75
    EXPECT_EQ(texels[3], 0);    // 1 / 4
    lightmap_halve(texels, 2);
    EXPECT_EQ(texels[0], 67);  // 268 / 4
}

TEST(LightMap, BadInputGivesNoMap)
{
    const Heights h((size_t)17 * 17, 7);
    float sun[3];
    sun_direction(SunAngles{}, sun);
    const struct {
        const uint8_t* heights;
        uint32_t side, max_size;
    } cases[] = {{h.data(), 16, 64}, {h.data(), 2, 64}, {h.data(), 0, 64},
                 {nullptr, 17, 64},  {h.data(), 17, 0}, {h.data(), 18, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        LightMap map{(uint8_t*)&sun, 3, 3};
        EXPECT_EQ(lightmap_build(c.heights, c.side, sun, c.max_size, &map), -1);
        EXPECT_EQ(map.texels, nullptr);
        EXPECT_EQ(map.size, 0u);
    }
}

TEST(LightMap, AFineGridIsLitByTheSameRule)
{
    // The same heights in fine steps give the same map; half the steps, a
    // flatter ground and more light where the sun is high.
    const uint32_t side = 17;
    const Heights h = grid_of(side, [](int x, int y) { return (x * 29 + y * y * 7) % 220; });
    std::vector<uint32_t> fine(h.size()), flatter(h.size());
    for (size_t i = 0; i < h.size(); i++) fine[i] = h[i] * FINE_STEPS, flatter[i] = h[i] * 128;
    float sun[3];
    sun_direction(SunAngles{0, 90}, sun);
    LightMap bytes_map, fine_map, flat_map;
    ASSERT_EQ(lightmap_build(h.data(), side, sun, 64, &bytes_map), 0);
    ASSERT_EQ(lightmap_build_fine(fine.data(), side, sun, 64, &fine_map), 0);
    ASSERT_EQ(lightmap_build_fine(flatter.data(), side, sun, 64, &flat_map), 0);
    EXPECT_EQ(memcmp(bytes_map.texels, fine_map.texels, 16 * 16), 0);
    EXPECT_GT(mean_texel(flat_map), mean_texel(bytes_map));
    lightmap_free(&bytes_map), lightmap_free(&fine_map), lightmap_free(&flat_map);
}

TEST(TerrainHeightGrid, AFineHierarchyGivesBackItsFineGrid)
{
    const uint32_t side = 33;
    std::vector<uint32_t> h((size_t)side * side);
    uint32_t seed = 5;
    for (auto& v : h) v = ((seed = seed * 1103515245u + 12345u) >> 8) % (200 * FINE_STEPS);
    ASSERT_EQ(build_fine_terrain(side, h.data()), 0);
    uint32_t* grid = fine_height_grid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(memcmp(grid, h.data(), h.size() * sizeof(uint32_t)), 0);
    free(grid);
    EXPECT_EQ(terrain_height_grid(), nullptr);  // no byte records now
    release_fine_terrain();
    EXPECT_EQ(fine_height_grid(), nullptr);
}

TEST(TerrainHeightGrid, TheRecordsGiveBackTheGridTheyWereBuiltFrom)
{
    // Any bytes, cliffs whose offsets wrap in their byte included.
    for (uint32_t side : {5u, 17u, 65u}) {
        SCOPED_TRACE(side);
        uint32_t seed = side;
        Heights h((size_t)side * side);
        for (auto& v : h) v = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 24);
        ASSERT_EQ(build_terrain(side, h.data()), 0);
        uint8_t* grid = terrain_height_grid();
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(memcmp(grid, h.data(), h.size()), 0);
        free(grid);
    }
    const uint32_t levels = terrain_levels;
    terrain_levels = 0;
    EXPECT_EQ(terrain_height_grid(), nullptr);
    terrain_levels = levels;
}

}  // namespace
