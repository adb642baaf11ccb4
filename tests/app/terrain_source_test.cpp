// The choice of terrain with a heightmap whose cache is already there but
// proves unusable when start-up loads it: the import that prepare_terrain
// left for later runs then, and the cache written is the one a first start
// writes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/terrain_source.h"
#include "fileio/files.h"
#include "terrain_build/terrain.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The one cache file in data/, "" when there is none or more than one.
fs::path only_cache()
{
    std::vector<fs::path> caches;
    for (const auto& entry : fs::directory_iterator("data"))
        if (entry.path().extension() == ".pt") caches.push_back(entry.path());
    return caches.size() == 1 ? caches[0] : fs::path();
}

TEST(TerrainSource, AnUnusableCacheImportsAtStartUp)
{
    const TempWorkingDir dir("terrain_source");
    ASSERT_FALSE(dir.path.empty());
    fs::create_directory("data");
    ASSERT_EQ(add_search_root("data"), 0);
    {
        // A 17 x 17 raw grid: a slope with a bump, little-endian 16 bits.
        std::ofstream out("hill.r16", std::ios::binary);
        for (int y = 0; y < 17; y++)
            for (int x = 0; x < 17; x++) {
                const uint16_t h = uint16_t(100 * x + 40 * y + (x == 8 && y == 8 ? 900 : 0));
                out.put(char(h & 0xFF)).put(char(h >> 8));
            }
    }

    // A first start: imported before start-up, built and cached in it.
    testing::internal::CaptureStderr();
    ASSERT_EQ(prepare_terrain("hill.r16", 0, 1.0f), 0);
    load_or_build_terrain();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("heightmap hill.r16: "), std::string::npos) << said;
    EXPECT_NE(said.find("taken as it is: 17 x 17"), std::string::npos) << said;
    ASSERT_EQ(terrain_side, 17u);
    const fs::path cache = only_cache();
    ASSERT_FALSE(cache.empty());
    const std::string built = read_all(cache);
    ASSERT_FALSE(built.empty());

    // The cache damaged: prepare_terrain finds it there and defers the
    // import, which the terrain step then runs when the load fails.
    std::ofstream(cache, std::ios::binary | std::ios::trunc) << "not a terrain";
    testing::internal::CaptureStderr();
    ASSERT_EQ(prepare_terrain("hill.r16", 0, 1.0f), 0);
    said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("17 x 17 from data"), std::string::npos) << said;
    EXPECT_EQ(said.find("taken as it is"), std::string::npos) << said;  // not imported yet

    testing::internal::CaptureStderr();
    load_or_build_terrain();
    said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("taken as it is: 17 x 17"), std::string::npos) << said;
    EXPECT_EQ(terrain_side, 17u);
    EXPECT_EQ(only_cache(), cache);
    EXPECT_TRUE(read_all(cache) == built);  // the same bytes as the first start's
    file_cleanup();
}

// One line of what prepare_terrain said, and its cache's name.
std::string prepare_saying(const char* heightmap, float vscale)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(prepare_terrain(heightmap, 0, vscale), 0);
    return testing::internal::GetCapturedStderr();
}

// A start from a heightmap's cache takes its hash from data/<name>-<side>.stamp
// while the file is the same version (its stamp) and the settings the same;
// any other version or setting, or a stamp naming no cache, hashes the bytes
// again.  A file changed within the last second is not remembered yet.
TEST(TerrainSource, TheStampSparesTheHashOfAnUnchangedFile)
{
    const TempWorkingDir dir("terrain_source");
    ASSERT_FALSE(dir.path.empty());
    fs::create_directory("data");
    const auto write_grid = [](int bump) {
        std::ofstream out("hill.r16", std::ios::binary);
        for (int i = 0; i < 17 * 17; i++) out.put(char(i == 144 ? bump : i & 0x3F)).put(1);
    };
    write_grid(90);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));

    ASSERT_EQ(add_search_root("data"), 0);
    std::string said = prepare_saying("hill.r16", 1.0f);
    ASSERT_NE(said.find("  cache data/hill-17-"), std::string::npos) << said;
    load_or_build_terrain();  // writes the cache
    const std::string first = read_all("data/hill.stamp");
    ASSERT_NE(first.find(" hash "), std::string::npos) << first;
    const std::string hash = first.substr(first.find(" hash ") + 6, 16);

    // A stamp that names another cache is believed: the bytes are not read.
    const std::string fake = "00000000000000aa";
    fs::copy_file("data/hill-17-" + hash + ".pt", "data/hill-17-" + fake + ".pt");
    std::ofstream("data/hill.stamp") << first.substr(0, first.find(" hash ") + 6) + fake + "\n";
    said = prepare_saying("hill.r16", 1.0f);
    EXPECT_EQ(said, "heightmap hill.r16: 17 x 17 from data/hill-17-" + fake + ".pt\n");

    // Not when its cache is gone (the true one is found and remembered), or
    // for other settings.
    fs::remove("data/hill-17-" + fake + ".pt");
    said = prepare_saying("hill.r16", 1.0f);
    EXPECT_EQ(said, "heightmap hill.r16: 17 x 17 from data/hill-17-" + hash + ".pt\n");
    EXPECT_EQ(read_all("data/hill.stamp"), first);

    // The cache the stamp names proves unusable: the file is read and
    // imported only then, and the cache written again.
    const std::string cache = "data/hill-17-" + hash + ".pt";
    const std::string built = read_all(cache);
    std::ofstream(cache, std::ios::binary | std::ios::trunc) << "not a terrain";
    said = prepare_saying("hill.r16", 1.0f);
    EXPECT_EQ(said, "heightmap hill.r16: 17 x 17 from " + cache + "\n");
    testing::internal::CaptureStderr();
    load_or_build_terrain();
    said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("taken as it is: 17 x 17"), std::string::npos) << said;
    EXPECT_TRUE(read_all(cache) == built);

    said = prepare_saying("hill.r16", 0.5f);
    EXPECT_NE(said.find("  cache data/hill-17-"), std::string::npos) << said;

    // Other bytes of the same size: imported again, and not remembered
    // while the change is recent.
    std::ofstream("data/hill.stamp") << first;
    write_grid(91);
    said = prepare_saying("hill.r16", 1.0f);
    EXPECT_NE(said.find("  cache data/hill-17-"), std::string::npos) << said;
    EXPECT_EQ(said.find(hash), std::string::npos) << said;
    EXPECT_EQ(read_all("data/hill.stamp"), first);
    file_cleanup();
}

// A cache that cannot be written (data/ is a file here) is said, after the
// import named it; the terrain is flown all the same.
TEST(TerrainSource, ACacheThatCannotBeWrittenIsSaid)
{
    const TempWorkingDir dir("terrain_source");
    ASSERT_FALSE(dir.path.empty());
    std::ofstream("data") << "a file where data/ belongs";
    {
        std::ofstream out("flat.r16", std::ios::binary);
        for (int i = 0; i < 17 * 17; i++) out.put(char(i & 0x7F)).put(0);
    }
    for (const char* heightmap : {(const char*)nullptr, "flat.r16"}) {
        SCOPED_TRACE(heightmap ? heightmap : "fractal");
        testing::internal::CaptureStderr();
        ASSERT_EQ(prepare_terrain(heightmap, 17, 1.0f), 0);
        load_or_build_terrain();
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string name = heightmap ? "data/flat-17-" : "data/mpd-17.pt";
        EXPECT_NE(said.find("flythrough: could not write the terrain cache " + name),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("the next start builds it again\n"), std::string::npos) << said;
        EXPECT_EQ(terrain_side, 17u);
    }
    EXPECT_TRUE(fs::is_regular_file("data"));
    file_cleanup();
}

}  // namespace
