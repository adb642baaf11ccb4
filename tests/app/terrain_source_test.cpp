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
#include "platform/os.h"
#include "terrain_build/fine.h"
#include "terrain_build/terrain.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A path as the program's messages write it (the system's separator).
std::string shown(std::string path)
{
    std::replace(path.begin(), path.end(), '/', PATH_SEPARATOR);
    return path;
}

// The one cache file in data/, "" when there is none or more than one.
fs::path only_cache()
{
    std::vector<fs::path> caches;
    for (const auto& entry : fs::directory_iterator("data"))
        if (entry.path().extension() == ".pt") caches.push_back(entry.path());
    return caches.size() == 1 ? caches[0] : fs::path();
}

// A raw 16-bit square grid of side n, little-endian, from height(x, y).
template <class Height>
void write_raw(const char* name, int n, Height height)
{
    std::ofstream out(name, std::ios::binary);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            const uint16_t h = height(x, y);
            out.put(char(h & 0xFF)).put(char(h >> 8));
        }
}

uint16_t hill(int x, int y) { return uint16_t(100 * x + 40 * y + (x == 8 && y == 8 ? 900 : 0)); }
uint16_t slope(int x, int y) { return uint16_t(3000 * x + 977 * y + (x * y * 7919) % 5000); }

uint64_t fnv(const std::string& bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (const char c : bytes) h = (h ^ (uint8_t)c) * 1099511628211ull;
    return h;
}

// A start with `choice` over `file`: what it said, after the terrain step.
std::string start(const char* file, const HeightmapChoice& choice)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(prepare_terrain(file, 0, choice), 0);
    load_or_build_terrain();
    return testing::internal::GetCapturedStderr();
}

const HeightmapChoice byte_heights{1.0f, HEIGHTS_BYTE};

TEST(TerrainSource, AnUnusableCacheImportsAtStartUp)
{
    const TempWorkingDir dir("terrain_source");
    ASSERT_FALSE(dir.path.empty());
    fs::create_directory("data");
    ASSERT_EQ(add_search_root("data"), 0);
    {
        // A 17 x 17 raw grid: a slope with a bump, little-endian 16 bits.
        write_raw("hill.r16", 17, hill);
    }

    // A first start: imported before start-up, built and cached in it.
    testing::internal::CaptureStderr();
    ASSERT_EQ(prepare_terrain("hill.r16", 0, byte_heights), 0);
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
    ASSERT_EQ(prepare_terrain("hill.r16", 0, byte_heights), 0);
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
    EXPECT_EQ(prepare_terrain(heightmap, 0, HeightmapChoice{vscale, HEIGHTS_BYTE}), 0);
    return testing::internal::GetCapturedStderr();
}

// A start from a heightmap's cache takes its hash from data/<name>.stamp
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
    ASSERT_NE(said.find(shown("  cache data/hill-17-")), std::string::npos) << said;
    load_or_build_terrain();  // writes the cache
    const std::string first = read_all("data/hill.stamp");
    ASSERT_NE(first.find(" hash "), std::string::npos) << first;
    const std::string hash = first.substr(first.find(" hash ") + 6, 16);

    // A stamp that names another cache is believed: the bytes are not read.
    const std::string fake = "00000000000000aa";
    fs::copy_file("data/hill-17-" + hash + ".pt", "data/hill-17-" + fake + ".pt");
    std::ofstream("data/hill.stamp", std::ios::binary)
        << first.substr(0, first.find(" hash ") + 6) + fake + "\n";
    said = prepare_saying("hill.r16", 1.0f);
    EXPECT_EQ(said, "heightmap hill.r16: 17 x 17 from " + shown("data/hill-17-" + fake + ".pt\n"));

    // Not when its cache is gone (the true one is found and remembered), or
    // for other settings.
    fs::remove("data/hill-17-" + fake + ".pt");
    said = prepare_saying("hill.r16", 1.0f);
    EXPECT_EQ(said, "heightmap hill.r16: 17 x 17 from " + shown("data/hill-17-" + hash + ".pt\n"));
    EXPECT_EQ(read_all("data/hill.stamp"), first);

    // The cache the stamp names proves unusable: the file is read and
    // imported only then, and the cache written again.
    const std::string cache = "data/hill-17-" + hash + ".pt";
    const std::string built = read_all(cache);
    std::ofstream(cache, std::ios::binary | std::ios::trunc) << "not a terrain";
    said = prepare_saying("hill.r16", 1.0f);
    EXPECT_EQ(said, "heightmap hill.r16: 17 x 17 from " + shown(cache) + "\n");
    testing::internal::CaptureStderr();
    load_or_build_terrain();
    said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("taken as it is: 17 x 17"), std::string::npos) << said;
    EXPECT_TRUE(read_all(cache) == built);

    said = prepare_saying("hill.r16", 0.5f);
    EXPECT_NE(said.find(shown("  cache data/hill-17-")), std::string::npos) << said;

    // The format is part of what the stamp remembers: the fine cache the
    // default choice makes for this 16-bit file is found without a read.
    testing::internal::CaptureStderr();
    ASSERT_EQ(prepare_terrain("hill.r16", 0), 0);
    load_or_build_terrain();
    said = testing::internal::GetCapturedStderr();
    ASSERT_NE(said.find(".fine.pt\n"), std::string::npos) << said;
    const std::string fine_cache = said.substr(said.find("  cache ") + 8);
    testing::internal::CaptureStderr();
    ASSERT_EQ(prepare_terrain("hill.r16", 0), 0);
    said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "heightmap hill.r16: 17 x 17 from " + fine_cache) << said;

    // Other bytes of the same size: imported again, and not remembered
    // while the change is recent.
    std::ofstream("data/hill.stamp", std::ios::binary) << first;
    write_grid(91);
    said = prepare_saying("hill.r16", 1.0f);
    EXPECT_NE(said.find(shown("  cache data/hill-17-")), std::string::npos) << said;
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
        ASSERT_EQ(prepare_terrain(heightmap, 17, byte_heights), 0);
        load_or_build_terrain();
        const std::string said = testing::internal::GetCapturedStderr();
        const std::string name = heightmap ? "data/flat-17-" : "data/mpd-17.pt";
        EXPECT_NE(said.find("flythrough: could not write the terrain cache " + shown(name)),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("the next start builds it again\n"), std::string::npos) << said;
        EXPECT_EQ(terrain_side, 17u);
    }
    EXPECT_TRUE(fs::is_regular_file("data"));
    file_cleanup();
}

// The byte format chosen for a 16-bit source: the cache's name and every
// byte as the import made them before the fine format existed (taken as it
// is, and resampled).
TEST(TerrainSource, HeightsByteWritesTheCacheOfBefore)
{
    const TempWorkingDir dir("terrain_source");
    ASSERT_FALSE(dir.path.empty());
    fs::create_directory("data");
    ASSERT_EQ(add_search_root("data"), 0);
    write_raw("hill.r16", 17, hill);
    write_raw("slope.r16", 20, slope);
    const struct {
        const char* file;
        const char* cache;
        size_t size;
        uint64_t fnv;
    } cases[] = {{"hill.r16", "data/hill-17-9ebbb26c985ae55b.pt", 1612, 0xef4a0828357249b3ull},
                 {"slope.r16", "data/slope-33-c5bad033a61dd27c.pt", 5880, 0x676df7df2ddc223cull}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string said = start(c.file, byte_heights);
        std::string shown = c.cache;  // as the system writes the path
        shown[4] = PATH_SEPARATOR;
        EXPECT_NE(said.find("cache " + shown), std::string::npos) << said;
        const std::string bytes = read_all(c.cache);
        EXPECT_EQ(bytes.size(), c.size);
        EXPECT_EQ(fnv(bytes), c.fnv);
        EXPECT_EQ(fine_vertices, nullptr);
    }
    file_cleanup();
}

// A 16-bit source imports fine by default: its own cache name, loaded at the
// next start, and a damaged or foreign one rebuilt to the same bytes.
TEST(TerrainSource, SixteenBitSourcesImportFineAndTheirCacheIsRebuiltWhenDamaged)
{
    const TempWorkingDir dir("terrain_source");
    ASSERT_FALSE(dir.path.empty());
    fs::create_directory("data");
    ASSERT_EQ(add_search_root("data"), 0);
    write_raw("hill.r16", 17, hill);
    std::string said = start("hill.r16", {});
    EXPECT_NE(said.find("fine heights: 0 to 255.0 units"), std::string::npos) << said;
    const fs::path cache = only_cache();
    ASSERT_EQ(cache.string().substr(cache.string().size() - 8), ".fine.pt") << cache;
    ASSERT_NE(fine_vertices, nullptr);
    EXPECT_EQ(terrain_side, 17u);
    const std::string built = read_all(cache);
    EXPECT_EQ(built.size(), fine_cache_size(17));

    said = start("hill.r16", {});
    EXPECT_NE(said.find("17 x 17 from data"), std::string::npos) << said;
    EXPECT_EQ(said.find("taken as it is"), std::string::npos) << said;  // loaded
    ASSERT_NE(fine_vertices, nullptr);

    const struct {
        const char* what;
        std::string bytes;
    } damaged[] = {
        {"short", built.substr(0, built.size() - 8)},
        {"wrong magic", "X" + built.substr(1)},
        {"wrong side", built.substr(0, 12) + char(33) + built.substr(13)},
        {"another source", built.substr(0, 32) + char(built[32] ^ 1) + built.substr(33)},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.what);
        std::ofstream(cache, std::ios::binary | std::ios::trunc) << d.bytes;
        said = start("hill.r16", {});
        EXPECT_NE(said.find("taken as it is: 17 x 17"), std::string::npos) << said;  // imported
        EXPECT_TRUE(read_all(cache) == built);
    }
    // --vscale 2 without a cut: the top at 510 units.
    said = start("hill.r16", {2.0f});
    EXPECT_NE(said.find("fine heights: 0 to 510.0 units"), std::string::npos) << said;
    file_cleanup();
}

}  // namespace
