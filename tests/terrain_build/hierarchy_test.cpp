// Hierarchy layout, build state, cache file save/load.
#include <gtest/gtest.h>

#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fileio/files.h"
#include "platform/os.h"
#include "terrain_build/build.h"
#include "tests/support/temp_dir.h"
#include "tests/terrain_build/ready_hook.h"

namespace {

std::vector<uint8_t> random_heights(uint32_t side, uint32_t seed)
{
    std::vector<uint8_t> h((size_t)side * side);
    for (auto& v : h) v = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 24);
    return h;
}

// The eight root triangles as (p, i, a, q, b) with a, q, b as base-vertex
// numbers: the centre is 4, corner k is k, side midpoint 5 + k.
const uint32_t roots[8][5] = {{6, 21, 4, 6, 0}, {6, 18, 1, 6, 4}, {7, 18, 4, 7, 1},
                              {7, 15, 2, 7, 4}, {8, 15, 4, 8, 2}, {8, 12, 3, 8, 4},
                              {5, 12, 4, 5, 3}, {5, 21, 0, 5, 4}};

uint32_t base_grid(uint32_t side, uint32_t v)
{
    const uint32_t l = side - 1, h = side / 2;
    const uint32_t x[9] = {0, l, l, 0, h, 0, h, l, h}, y[9] = {0, 0, l, l, h, h, 0, h, l};
    return y[v] * side + x[v];
}

// Runs fill_triangle over the root table with `pass` as the bounds and
// `heights` as the grid into `records` (pre-filled by the caller).
void fill_roots(uint32_t side, const uint8_t* heights, VertexBounds* pass,
                std::vector<TerrainVertex>& records)
{
    terrain_side = side;
    terrain_levels = 2 * log2_exact(side - 1);
    terrain_heights = heights;
    bounds = pass;
    TerrainVertex* saved = terrain_vertices;
    terrain_vertices = records.data();
    for (const auto& r : roots)
        fill_triangle(r[0], r[1], base_grid(side, r[2]), base_grid(side, r[3]),
                      base_grid(side, r[4]), terrain_levels - 2);
    terrain_vertices = saved;
    bounds = nullptr;
    terrain_heights = nullptr;
}

size_t record_count(uint32_t side) { return (size_t)((double)side * side * 4 / 3.0 + 0.5); }

// Which hierarchy indices the fill writes: records start as a sentinel that
// no written record can equal (a written record of a flat grid has delta 0).
std::vector<bool> written_indices(uint32_t side)
{
    const size_t points = (size_t)side * side;
    std::vector<VertexBounds> pass(points, VertexBounds{0, 0, 0});
    std::vector<uint8_t> flat(points, 0);
    std::vector<TerrainVertex> records(record_count(side), TerrainVertex{-1, -1, 0xFF});
    fill_roots(side, flat.data(), pass.data(), records);
    std::vector<bool> written(records.size());
    for (size_t i = 0; i < records.size(); i++) written[i] = records[i].delta != -1;
    return written;
}

// Which grid point each hierarchy index holds (-1: none).  Raising one
// point P to 100 over a flat grid gives delta 100 exactly at P's record.
std::vector<int64_t> layout(uint32_t side)
{
    const size_t points = (size_t)side * side;
    std::vector<VertexBounds> pass(points, VertexBounds{0, 0, 0});
    std::vector<int64_t> grid(record_count(side), -1);
    for (size_t p = 0; p < points; p++) {
        std::vector<uint8_t> h(points, 0);
        h[p] = 100;
        std::vector<TerrainVertex> records(grid.size(), TerrainVertex{0, 0, 0});
        fill_roots(side, h.data(), pass.data(), records);
        for (size_t i = 0; i < records.size(); i++)
            if (records[i].delta == 100) {
                EXPECT_EQ(grid[i], -1) << "index " << i << " holds two points";
                grid[i] = (int64_t)p;
            }
    }
    return grid;
}

TEST(Layout, RecordCountAndHighestIndex)
{
    const struct {
        uint32_t side;
        size_t highest;
    } cases[] = {{5, 24}, {17, 0}, {2049, 5592408}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        auto written = written_indices(c.side);
        size_t count = 0, highest = 0;
        for (size_t i = 0; i < written.size(); i++)
            if (written[i]) count++, highest = i;
        EXPECT_EQ(count, (size_t)c.side * c.side - 9);
        for (size_t i = 0; i < 9; i++) EXPECT_FALSE(written[i]) << i;
        if (c.highest) {
            EXPECT_EQ(highest, c.highest);
        }
    }
}

TEST(Layout, EveryNonBasePointGetsOneIndex)
{
    for (uint32_t side : {5u, 17u}) {
        SCOPED_TRACE(side);
        auto grid = layout(side);
        std::vector<int> seen((size_t)side * side, 0);
        for (int64_t g : grid)
            if (g >= 0) seen[(size_t)g]++;
        for (uint32_t v = 0; v < 9; v++) EXPECT_EQ(seen[base_grid(side, v)], 0) << "base " << v;
        size_t once = 0;
        for (int n : seen) once += n == 1;
        EXPECT_EQ(once, (size_t)side * side - 9);
    }
}

TEST(Layout, SideFiveIndices)
{
    auto grid = layout(5);
    for (size_t i = 0; i < grid.size(); i++)
        EXPECT_EQ(grid[i] >= 0, i >= 9 && i <= 24) << "index " << i;
    const struct {
        uint32_t index, x, y;
    } cases[] = {{13, 2, 1}, {14, 3, 0}, {16, 1, 0}, {21, 1, 1},
                 {18, 3, 1}, {15, 3, 3}, {12, 1, 3}};
    for (const auto& c : cases) EXPECT_EQ(grid[c.index], c.y * 5 + c.x) << "index " << c.index;
}

class TerrainTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        file_cleanup();
        terrain_vertices = nullptr;
        terrain_levels = 0;
        terrain_ready_hook = count_ready;
        ready_calls = 0;
        ready_result = 0;
        dir = make_temp_dir("terrain_test");
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(add_search_root(dir.c_str()), 0);
    }
    void TearDown() override
    {
        file_cleanup();
        terrain_vertices = nullptr;
        terrain_levels = 0;
        EXPECT_TRUE(remove_temp_dir(dir));
    }
    std::string path(const char* name) const { return dir + "/" + name; }
    // Temporary files a save left in the directory.
    int32_t leftovers() const
    {
        int32_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            n += entry.path().extension() == ".tmp";
        return n;
    }
    static std::vector<uint8_t> read(const std::string& p)
    {
        std::vector<uint8_t> bytes;
        FILE* f = fopen(p.c_str(), "rb");
        if (!f) return bytes;
        int c;
        while ((c = fgetc(f)) != EOF) bytes.push_back((uint8_t)c);
        fclose(f);
        return bytes;
    }
    static void write(const std::string& p, const std::vector<uint8_t>& bytes)
    {
        FILE* f = fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        fclose(f);
    }
};

TEST_F(TerrainTest, SideTest)
{
    for (uint32_t side = 0; side <= 66; side++) {
        SCOPED_TRACE(side);
        const bool accepted = side == 5 || side == 9 || side == 17 || side == 33 || side == 65;
        auto h = random_heights(side ? side : 1, side);
        const uint32_t levels_before = terrain_levels;
        const int32_t count_before = vertex_count;
        TerrainVertex* before = terrain_vertices;
        BaseVertex base_before[9];
        memcpy(base_before, base_vertices, sizeof base_before);
        const int32_t calls = ready_calls;
        ASSERT_EQ(build_terrain(side, h.data()), accepted ? 0 : -1);
        if (!accepted) {
            EXPECT_EQ(terrain_levels, levels_before);
            EXPECT_EQ(vertex_count, count_before);
            EXPECT_EQ(terrain_vertices, before);
            EXPECT_EQ(memcmp(base_vertices, base_before, sizeof base_before), 0);
            EXPECT_EQ(ready_calls, calls);
            continue;
        }
        EXPECT_EQ(terrain_side, side);
        EXPECT_EQ(terrain_levels, 2 * log2_exact(side - 1));
        EXPECT_EQ(ready_calls, calls + 1);
    }
    EXPECT_EQ(build_terrain(17, nullptr), -1);
}

TEST_F(TerrainTest, SideFiveBuild)
{
    auto h = random_heights(5, 3);
    ASSERT_EQ(build_terrain(5, h.data()), 0);
    EXPECT_EQ(terrain_levels, 4u);
    EXPECT_EQ(vertex_count, 33);
    const struct {
        int16_t x, y;
    } expected[9] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 2}, {0, 2}, {2, 0}, {4, 2}, {2, 4}};
    for (int v = 0; v < 9; v++) {
        EXPECT_EQ(base_vertices[v].x, expected[v].x) << v;
        EXPECT_EQ(base_vertices[v].y, expected[v].y) << v;
        EXPECT_EQ(base_vertices[v].z, (float)h[expected[v].y * 5 + expected[v].x]) << v;
    }
    // Index 13 is (2,1) with hypotenuse (2,0)-(2,2); index 14 the border
    // vertex (3,0) with hypotenuse (2,0)-(4,0).
    EXPECT_EQ(terrain_vertices[13].delta, (int8_t)(uint8_t)(h[7] - ((h[2] + h[12]) >> 1)));
    EXPECT_EQ(terrain_vertices[14].delta, (int8_t)(uint8_t)(h[3] - ((h[2] + h[4]) >> 1)));
    EXPECT_EQ(terrain_vertices[13].error, 0);
    EXPECT_EQ(terrain_vertices[13].radius, 0);
}

TEST_F(TerrainTest, BuildEqualsPassPlusRootFill)
{
    // build_terrain = the error pass, then the fill over the root table.
    const uint32_t side = 33;
    auto h = random_heights(side, 99);
    ASSERT_EQ(build_terrain(side, h.data()), 0);
    std::vector<VertexBounds> pass((size_t)vertex_count, VertexBounds{0, 0, 0});
    terrain_heights = h.data();
    bounds = pass.data();
    compute_errors_and_radii();
    std::vector<TerrainVertex> expected((size_t)vertex_count, TerrainVertex{0, 0, 0});
    fill_roots(side, h.data(), pass.data(), expected);
    EXPECT_EQ(memcmp(terrain_vertices, expected.data(), expected.size() * 4), 0);
    EXPECT_EQ(bounds, nullptr);
}

TEST_F(TerrainTest, FailedAllocationLeavesNoHierarchy)
{
    auto h = random_heights(17, 5);
    ASSERT_EQ(build_terrain(17, h.data()), 0);
    // Fill the buffer table so the next allocation must grow it, then let
    // the growth fail.
    do release_buffer(alloc_buffer(1));
    while (file_buffer_count != file_buffer_capacity);
    file_hooks.table_realloc = [](void*, size_t) -> void* { return nullptr; };
    const int32_t calls = ready_calls;
    EXPECT_EQ(build_terrain(17, h.data()), -1);
    file_hooks.table_realloc = realloc;
    EXPECT_EQ(terrain_levels, 0u);
    EXPECT_EQ(terrain_vertices, nullptr);
    EXPECT_EQ(bounds, nullptr);
    EXPECT_EQ(ready_calls, calls);
    EXPECT_EQ(save_terrain(path("none.pt").c_str()), -1);
    struct stat info;
    EXPECT_NE(stat(path("none.pt").c_str(), &info), 0);
}

TEST_F(TerrainTest, SaveErrors)
{
    EXPECT_EQ(save_terrain(path("none.pt").c_str()), -1);  // no hierarchy
    struct stat info;
    EXPECT_NE(stat(path("none.pt").c_str(), &info), 0);
    auto h = random_heights(17, 6);
    ASSERT_EQ(build_terrain(17, h.data()), 0);
    EXPECT_EQ(save_terrain(path("missing/dir.pt").c_str()), ENOENT);
#ifdef __linux__
    EXPECT_EQ(save_terrain("/dev/full"), -1);  // a device is no cache
#endif
    // Neither written into nor replaced: a FIFO (which would block; Windows
    // has none) and a directory where the cache belongs.
    std::vector<const char*> others = {"dir.pt"};
    ASSERT_TRUE(std::filesystem::create_directory(path("dir.pt")));
#ifndef _WIN32
    ASSERT_EQ(mkfifo(path("fifo.pt").c_str(), 0600), 0);
    others.push_back("fifo.pt");
#endif
    for (const char* name : others) {
        EXPECT_EQ(save_terrain(path(name).c_str()), -1) << name;
        ASSERT_EQ(stat(path(name).c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode) || S_ISDIR(info.st_mode)) << name;
    }
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(TerrainTest, SaveReplacesTheCacheWholeAndLeavesALoadedOneAsItWas)
{
    auto first = random_heights(17, 21);
    ASSERT_EQ(build_terrain(17, first.data()), 0);
    ASSERT_EQ(save_terrain(path("c.pt").c_str()), 0);
    const std::vector<uint8_t> old_file = read(path("c.pt"));
    ASSERT_EQ(load_terrain("c.pt"), 0);  // as a running program has it
    const uint8_t* loaded = (const uint8_t*)terrain_vertices - 72;

    // Another instance regenerates the same cache meanwhile: the loaded
    // copy holds the file on no system, so it is replaced everywhere.
    auto second = random_heights(17, 22);
    ASSERT_EQ(build_terrain(17, second.data()), 0);
    ASSERT_EQ(save_terrain(path("c.pt").c_str()), 0);
    const std::vector<uint8_t> new_file = read(path("c.pt"));
    ASSERT_EQ(new_file.size(), old_file.size());
    EXPECT_NE(new_file, old_file);
    EXPECT_EQ(memcmp(new_file.data(), base_vertices, 72), 0);
    // The first one still reads the cache it loaded, every byte.
    EXPECT_EQ(memcmp(loaded, old_file.data(), old_file.size()), 0);
    EXPECT_EQ(leftovers(), 0);
}

// The temporary name is predictable (cache.PID.tmp): whatever is already
// there - a link planted to another file, a file - is neither followed nor
// written; the save fails and the cache stays as it was.
TEST_F(TerrainTest, SaveNeverWritesThroughALinkOrOverAFile)
{
    auto h = random_heights(17, 8);
    ASSERT_EQ(build_terrain(17, h.data()), 0);
    const std::string cache = path("c.pt");
    const std::string temporary = cache + "." + std::to_string(process_id()) + ".tmp";
    const std::vector<uint8_t> victim_bytes = {'k', 'e', 'e', 'p'};
    write(path("victim"), victim_bytes);
    write(cache, {'o', 'l', 'd'});
    const char* kinds[] = {"file", "link"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        if (strcmp(kind, "file") == 0) {
            write(temporary, victim_bytes);
        } else {
#ifdef _WIN32
            continue;  // links need privileges there
#else
            std::filesystem::remove(temporary);
            ASSERT_EQ(symlink(path("victim").c_str(), temporary.c_str()), 0);
#endif
        }
        EXPECT_NE(save_terrain(cache.c_str()), 0);
        EXPECT_EQ(read(path("victim")), victim_bytes);
        EXPECT_EQ(read(temporary), victim_bytes);  // through the link too
        EXPECT_EQ(read(cache), (std::vector<uint8_t>{'o', 'l', 'd'}));
    }
}

namespace {
// An interrupt after `interrupt_after` questions; counts them.
int32_t questions = 0, interrupt_after = 0;
int32_t scripted_interrupt() { return questions++ >= interrupt_after ? 15 : 0; }
}  // namespace

// An interrupt at any point of the generation, the build or the save: the
// step gives up and leaves nothing - no hierarchy (the renderer not
// started), no temporary file, the old cache as it was.
TEST_F(TerrainTest, AnInterruptedStepLeavesNothing)
{
    struct Restore {
        ~Restore() { terrain_interrupt_source = interrupt_received; }
    } restore;
    // How many questions each step asks when nothing interrupts it.
    terrain_interrupt_source = scripted_interrupt;
    interrupt_after = INT32_MAX;
    const uint32_t side = 1025;  // two pieces of the save
    questions = 0;
    uint8_t* heights = generate_heights(side);
    ASSERT_NE(heights, nullptr);
    const int32_t generate_questions = questions;
    questions = 0;
    ASSERT_EQ(build_terrain(side, heights), 0);
    const int32_t build_questions = questions;
    questions = 0;
    ASSERT_EQ(save_terrain(path("c.pt").c_str()), 0);
    const int32_t save_questions = questions;
    const std::vector<uint8_t> old_file = read(path("c.pt"));
    EXPECT_GT(generate_questions, 1000);  // a row at a time
    EXPECT_GE(build_questions, 8);
    EXPECT_GE(save_questions, 3);

    for (int32_t after = 0; after < generate_questions; after += generate_questions / 7 + 1) {
        SCOPED_TRACE("generate, after " + std::to_string(after));
        questions = 0, interrupt_after = after;
        EXPECT_EQ(generate_heights(side), nullptr);
    }
    for (int32_t after = 0; after < build_questions; after++) {
        SCOPED_TRACE("build, after " + std::to_string(after));
        questions = 0, interrupt_after = after;
        const int32_t calls = ready_calls;
        EXPECT_EQ(build_terrain(side, heights), -1);
        EXPECT_EQ(terrain_levels, 0u);
        EXPECT_EQ(terrain_vertices, nullptr);
        EXPECT_EQ(bounds, nullptr);
        EXPECT_EQ(ready_calls, calls);
    }
    interrupt_after = INT32_MAX;
    ASSERT_EQ(build_terrain(side, heights), 0);
    free(heights);
    for (int32_t after = 0; after < save_questions; after++) {
        SCOPED_TRACE("save, after " + std::to_string(after));
        questions = 0, interrupt_after = after;
        EXPECT_EQ(save_terrain(path("c.pt").c_str()), -1);
        EXPECT_EQ(leftovers(), 0);
        EXPECT_EQ(read(path("c.pt")), old_file);
    }
}

// What saves left behind goes at the next start when its writer is gone;
// a writer still at work, and every other file, stays.
TEST_F(TerrainTest, StaleTemporariesAreRemoved)
{
    // No process has this id: above any Linux pid_max, odd for Windows.
    const std::string gone = "1999999999";
    const std::string own = std::to_string(process_id());
    const struct {
        std::string name;
        bool removed;
    } cases[] = {
        {"a.pt." + gone + ".tmp", true},
        {"mpd_2k.pt." + own + ".tmp", true},  // an earlier process with this id
        {"a.pt." + gone + ".tmpx", false},
        {"a.pt.12x.tmp", false},
        {"a.png." + gone + ".tmp", false},
        {"a.pt..tmp", false},
        {"a.pt.99999999999.tmp", false},
        {"a.pt", false},
        {".tmp", false},
#ifndef _WIN32
        {"a.pt." + std::to_string(getppid()) + ".tmp", false},  // its writer runs
#endif
    };
    for (const auto& c : cases) write(path(c.name.c_str()), {'x'});
    // Open for writing (a writer of another namespace, a reused id): kept.
    const std::string busy = path(("b.pt." + gone + ".tmp").c_str());
    FILE* writer = create_new_file(busy.c_str());
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(std::filesystem::create_directory(path(("d.pt." + gone + ".tmp").c_str())));
#ifndef _WIN32
    // A link goes, not what it points to.
    write(path("target"), {'t'});
    ASSERT_EQ(symlink(path("target").c_str(), path(("l.pt." + gone + ".tmp").c_str()).c_str()), 0);
#endif
    EXPECT_GE(remove_stale_temporaries(dir.c_str()), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!std::filesystem::exists(path(c.name.c_str())), c.removed);
    }
    EXPECT_TRUE(std::filesystem::exists(busy));
    EXPECT_TRUE(std::filesystem::is_directory(path(("d.pt." + gone + ".tmp").c_str())));
#ifndef _WIN32
    EXPECT_FALSE(std::filesystem::is_symlink(path(("l.pt." + gone + ".tmp").c_str())));
    EXPECT_TRUE(std::filesystem::exists(path("target")));
#endif
    fclose(writer);
    EXPECT_EQ(remove_stale_temporaries(dir.c_str()), 1);  // its writer is done
    EXPECT_FALSE(std::filesystem::exists(busy));
    EXPECT_EQ(remove_stale_temporaries((dir + "/missing").c_str()), 0);
}

TEST_F(TerrainTest, ACacheOfAnotherSideIsRefusedWhereTheSideIsKnown)
{
    // A 2049 cache cut off at 1369 or 343 pages reads as side 1025 or 513.
    const struct {
        const char* name;
        size_t size;
        uint32_t read_as;
    } cut[] = {{"cut1369.pt", 1369 * 4096, 1025}, {"cut343.pt", 343 * 4096, 513}};
    for (const auto& c : cut) {
        SCOPED_TRACE(c.name);
        write(path(c.name), std::vector<uint8_t>(c.size));
        const int32_t calls = ready_calls;
        EXPECT_EQ(load_terrain_of_side(c.name, 2049), -1);
        EXPECT_EQ(ready_calls, calls);
        EXPECT_EQ(load_terrain(c.name), 0);  // without a side, any valid one
        EXPECT_EQ(terrain_side, c.read_as);
    }
    auto h = random_heights(17, 9);
    ASSERT_EQ(build_terrain(17, h.data()), 0);
    ASSERT_EQ(save_terrain(path("t17.pt").c_str()), 0);
    EXPECT_EQ(load_terrain_of_side("t17.pt", 33), -1);
    EXPECT_EQ(load_terrain_of_side("t17.pt", 17), 0);
    EXPECT_EQ(terrain_side, 17u);
}

TEST_F(TerrainTest, SaveLoadRoundTripUsesTheFileInPlace)
{
    for (uint32_t side : {17u, 65u}) {
        SCOPED_TRACE(side);
        auto h = random_heights(side, side);
        ASSERT_EQ(build_terrain(side, h.data()), 0);
        std::string name = "t" + std::to_string(side) + ".pt";
        ASSERT_EQ(save_terrain(path(name.c_str()).c_str()), 0);
        const int32_t count = vertex_count;
        std::vector<uint8_t> file = read(path(name.c_str()));
        ASSERT_EQ(file.size(), 72 + 4 * (size_t)count);
        EXPECT_EQ(memcmp(file.data(), base_vertices, 72), 0);
        EXPECT_EQ(memcmp(file.data() + 72, terrain_vertices, 4 * (size_t)count), 0);

        memset(base_vertices, 0, sizeof base_vertices);
        terrain_levels = 0;
        const int32_t calls = ready_calls;
        ASSERT_EQ(load_terrain(name.c_str()), 0);
        EXPECT_EQ(ready_calls, calls + 1);
        EXPECT_EQ(terrain_side, side);
        EXPECT_EQ(terrain_levels, 2 * log2_exact(side - 1));
        EXPECT_EQ(vertex_count, count);
        EXPECT_EQ(memcmp(base_vertices, file.data(), 72), 0);
        const FileBuffer& entry = file_buffers[file_buffer_count - 1];
        EXPECT_EQ(entry.kind, BUFFER_READ);
        EXPECT_EQ((uint8_t*)terrain_vertices, (uint8_t*)entry.data + 72);
        EXPECT_EQ(memcmp(terrain_vertices, file.data() + 72, 4 * (size_t)count), 0);
    }
    // The renderer's result is the load's result.
    ready_result = -1;
    EXPECT_EQ(load_terrain("t17.pt"), -1);
    EXPECT_EQ(load_terrain("absent.pt"), -1);
}

TEST_F(TerrainTest, TruncatedAndOddSizedFilesAreRefused)
{
    auto h = random_heights(17, 8);
    ASSERT_EQ(build_terrain(17, h.data()), 0);
    ASSERT_EQ(save_terrain(path("full.pt").c_str()), 0);
    std::vector<uint8_t> good = read(path("full.pt"));
    ASSERT_EQ(good.size(), 1612u);
    auto h5 = random_heights(5, 8);
    ASSERT_EQ(build_terrain(5, h5.data()), 0);
    ASSERT_EQ(save_terrain(path("side5.pt").c_str()), 0);
    auto h9 = random_heights(9, 8);
    ASSERT_EQ(build_terrain(9, h9.data()), 0);
    ASSERT_EQ(save_terrain(path("side9.pt").c_str()), 0);

    const struct {
        const char* name;
        size_t size;
        int32_t result;
    } cases[] = {
        {"side5.pt", 0, -1},  // 204 bytes read as side 6
        {"side9.pt", 0, -1},  // 504 bytes read as side 10
        {"tiny.pt", 8, -1},      {"header.pt", 71, -1},
        {"bare.pt", 72, -1},     {"short.pt", 1611, -1},  // sized like side 17 but one byte short
        {"short2.pt", 1456, -1},                          // near the smallest size read as side 17
        {"odd.pt", 1636, -1},                             // read as side 18
        {"exact.pt", 1612, 0},   {"longer.pt", 1632, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.size) {
            std::vector<uint8_t> bytes(c.size);
            for (size_t i = 0; i < c.size; i++) bytes[i] = i < good.size() ? good[i] : 0;
            write(path(c.name), bytes);
        }
        const uint32_t side = terrain_side, levels = terrain_levels;
        TerrainVertex* before = terrain_vertices;
        BaseVertex base_before[9];
        memcpy(base_before, base_vertices, sizeof base_before);
        const uint32_t entries = file_buffer_count;
        const int32_t calls = ready_calls;
        EXPECT_EQ(load_terrain(c.name), c.result);
        if (c.result == 0) {
            EXPECT_EQ(terrain_side, 17u);
            continue;
        }
        EXPECT_EQ(terrain_side, side);
        EXPECT_EQ(terrain_levels, levels);
        EXPECT_EQ(terrain_vertices, before);
        EXPECT_EQ(memcmp(base_vertices, base_before, sizeof base_before), 0);
        EXPECT_EQ(ready_calls, calls);
        // The refused file is not kept mapped.
        for (uint32_t i = entries; i < file_buffer_count; i++)
            EXPECT_EQ(file_buffers[i].data, nullptr);
    }
}

}  // namespace
