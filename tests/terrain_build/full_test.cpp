// The full-size terrain: the cache file the benchmark wrote (the shared
// fixture) against an in-process build, its pinned bytes, and a load.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/terrain/cache_file.h"
#include "fileio/files.h"
#include "terrain_build/build.h"
#include "tests/terrain_build/ready_hook.h"

namespace {

uint64_t fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

TEST(FullTerrain, CacheFileBytesArePinned)
{
    std::vector<uint8_t> fixture = read_whole_file(FULL_CACHE_PATH);
    ASSERT_EQ(fixture.size(), 22391544u);
    // Hash of the cache written by the first, unoptimised build: every
    // later change must leave these bytes alone.
    EXPECT_EQ(fnv1a(fixture), 0x290b1ee0f67d9f0bull);
}

TEST(FullTerrain, SecondRunGivesTheSameBytesAndTheDrawCount)
{
    height_seed = 1;
    uint8_t* heights = generate_heights(2049);
    ASSERT_NE(heights, nullptr);
    uint32_t expected_seed = 1;
    for (uint32_t i = 0; i < 4186137; i++) expected_seed = expected_seed * 214013u + 2531011u;
    EXPECT_EQ(height_seed, expected_seed);
    ASSERT_EQ(build_terrain(2049, heights), 0);
    free(heights);
    EXPECT_EQ(vertex_count, 5597868);
    EXPECT_EQ(terrain_levels, 22u);
    for (int32_t i = 0; i < vertex_count; i++) {
        ASSERT_GE(terrain_vertices[i].delta, -120) << i;  // well inside a byte
        ASSERT_LE(terrain_vertices[i].delta, 120) << i;
    }
    std::string path = std::string(FULL_CACHE_PATH) + ".again";
    ASSERT_EQ(save_terrain(path.c_str()), 0);
    std::vector<uint8_t> again = read_whole_file(path.c_str());
    remove(path.c_str());
    std::vector<uint8_t> fixture = read_whole_file(FULL_CACHE_PATH);
    ASSERT_EQ(again.size(), fixture.size());
    EXPECT_TRUE(again == fixture);
}

TEST(FullTerrain, LoadsInPlace)
{
    std::string dir = FULL_CACHE_PATH;
    dir.resize(dir.rfind('/'));
    ASSERT_EQ(add_search_root(dir.c_str()), 0);
    terrain_ready_hook = count_ready;
    ready_calls = 0;
    ASSERT_EQ(load_terrain("mpd_2k.pt"), 0);
    EXPECT_EQ(ready_calls, 1);
    EXPECT_EQ(terrain_side, 2049u);
    EXPECT_EQ(terrain_levels, 22u);
    EXPECT_EQ(base_vertices[2].x, 2048);
    EXPECT_EQ(base_vertices[4].y, 1024);
    std::vector<uint8_t> fixture = read_whole_file(FULL_CACHE_PATH);
    EXPECT_EQ(memcmp(terrain_vertices, fixture.data() + 72, fixture.size() - 72), 0);
}

}  // namespace
