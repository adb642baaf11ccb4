// The fine format: its records against the byte format's on the same
// heights, its own errors on fractional heights, the radius bound, and its
// cache file (round trip, every damaged or mismatched case refused).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fileio/files.h"
#include "platform/os.h"
#include "terrain_build/build.h"
#include "terrain_build/fine.h"
#include "tests/support/temp_dir.h"
#include "tests/terrain_build/ready_hook.h"

namespace {

// Heights below `top` from a fixed sequence.
std::vector<uint32_t> random_fine(uint32_t side, uint32_t seed, uint32_t top)
{
    // The seed is a by-value copy, so equal arguments give equal grids. The shift drops the
    // generator's low bits, which repeat with short periods, and leaves 24 bits for the remainder.
    std::vector<uint32_t> h((size_t)side * side);
    for (auto& v : h) v = ((seed = seed * 1103515245u + 12345u) >> 8) % top;
    return h;
}

// Each test starts with no hierarchy, a ready count of zero and a fresh directory that is also a
// search root. That is why the tests save to path(name) but load by the bare name.
class FineTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        file_cleanup();
        terrain_vertices = nullptr;
        fine_vertices = nullptr;
        terrain_levels = 0;
        terrain_ready_hook = count_ready;
        ready_calls = 0;
        dir = make_temp_dir("fine_test");
        ASSERT_FALSE(dir.empty());
        ASSERT_EQ(add_search_root(dir.c_str()), 0);
    }
    void TearDown() override
    {
        file_cleanup();
        terrain_vertices = nullptr;
        fine_vertices = nullptr;
        terrain_levels = 0;
        // The directory goes last, after file_cleanup, since a file still mapped could not be
        // removed on Windows.
        EXPECT_TRUE(remove_temp_dir(dir));
    }
    std::string path(const char* name) const { return dir + "/" + name; }
    // The whole file as bytes; a file that cannot be opened reads as empty, so callers check the
    // size.
    static std::vector<uint8_t> read(const std::string& p)
    {
        std::vector<uint8_t> bytes;
        FILE* f = fopen(p.c_str(), "rb");
        if (!f) return bytes;
        // An int, so that a byte of 255 stays distinct from EOF.
        int c;
        while ((c = fgetc(f)) != EOF) bytes.push_back((uint8_t)c);
        fclose(f);
        return bytes;
    }
    // Replaces any file already at `p`. The ASSERT only leaves this function, not the test that
    // called it.
    static void write(const std::string& p, const std::vector<uint8_t>& bytes)
    {
        FILE* f = fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
};

TEST_F(FineTest, WholeStepHeightsGiveTheByteRecordsBarTheFlooredHalfStep)
{
    // Heights 0 to 100 (no byte offset wraps), the same grid in both
    // formats: equal radii, and offsets and errors that differ only by the
    // half step the byte format's floored mean takes off.
    for (uint32_t side : {17u, 33u}) {
        SCOPED_TRACE(side);
        std::vector<uint8_t> bytes((size_t)side * side);
        std::vector<uint32_t> fine(bytes.size());
        uint32_t seed = side;
        for (size_t i = 0; i < bytes.size(); i++) {
            bytes[i] = (uint8_t)(((seed = seed * 1103515245u + 12345u) >> 16) % 101);
            fine[i] = bytes[i] * FINE_STEPS;
        }
        ASSERT_EQ(build_terrain(side, bytes.data()), 0);
        // Copied out because the fine build below sets terrain_vertices to null.
        const std::vector<TerrainVertex> byte(terrain_vertices, terrain_vertices + vertex_count);
        BaseVertex byte_base[9];
        memcpy(byte_base, base_vertices, sizeof byte_base);
        ASSERT_EQ(build_fine_terrain(side, fine.data()), 0);
        EXPECT_EQ(terrain_vertices, nullptr);  // one hierarchy at a time
        ASSERT_EQ((size_t)vertex_count, byte.size());
        EXPECT_EQ(memcmp(byte_base, base_vertices, sizeof byte_base), 0);
        // Records are compared from 9 on; the nine base vertices have just been compared from
        // their own array.
        for (size_t i = 9; i < byte.size(); i++) {
            const FineVertex f = fine_vertices[i];
            const TerrainVertex b = byte[i];
            if (b.radius == 0 && b.delta == 0 && b.error == 0) continue;  // a gap or flat
            ASSERT_EQ(f.radius, (uint16_t)b.radius) << i;
            // With height 10 between ends 3 and 4 the byte format floors the mean 3.5 to 3 and
            // stores 7, which is 3584 here; the fine offset is 6.5, or 3328, so the difference is
            // 256. An even sum of the ends gives 0.
            const int32_t half = b.delta * 512 - f.delta;  // in 1/512 units
            ASSERT_TRUE(half == 0 || half == 256) << i << ": " << f.delta << " vs " << +b.delta;
            // Fine errors count 1/32 of a height unit, so the half step is 16.
            ASSERT_LE(std::abs((int32_t)f.error - 32 * b.error), 16) << i;
        }
    }
}

TEST_F(FineTest, ErrorsCoverTheirOwnFractionalOffsetRoundedUp)
{
    const uint32_t side = 33;
    const auto h = random_fine(side, 7, 40 * FINE_STEPS);
    ASSERT_EQ(build_fine_terrain(side, h.data()), 0);
    uint32_t fractional = 0;
    for (int32_t i = 9; i < vertex_count; i++) {
        const FineVertex f = fine_vertices[i];
        if (f.radius == 0) continue;  // the finest level, or a gap
        // The offset is in 1/512 and the error in 1/32, hence the factor 16: an offset of 100
        // needs an error of 7 (112), as 6 would cover only 96.
        const uint32_t own = (uint32_t)std::abs(f.delta);
        // error / 32 >= |delta| / 512, and by less than one error step.
        ASSERT_GE(16u * f.error, own) << i;
        // Counts the offsets that are no whole number of error steps. At least one must occur, or
        // the rounding up would go untested.
        fractional += own % 16 != 0;
    }
    EXPECT_GT(fractional, 0u);
}

// The square centres of step 1 are done four to a row with a scalar end of
// row; each must be its literal bound: the own error rounded up, the
// largest distance to its four neighbours (the finest level has no bounds).
TEST_F(FineTest, FinestCentresAreTheirOwnErrorAndNeighbourDistance)
{
    struct Case {
        uint32_t side, seed, top;
    };
    // random_fine stays below its `top`, so FINE_STEP_MAX + 1 lets heights reach the maximum
    // itself; the last case keeps them under three units.
    for (const Case k : {Case{17, 3, FINE_STEP_MAX + 1}, Case{33, 11, FINE_STEP_MAX + 1},
                         Case{65, 5, 3 * FINE_STEPS}}) {
        const auto h = random_fine(k.side, k.seed, k.top);
        // Only vertices with an even grid index have bounds, stored at half that index: 145
        // entries for the 289 vertices of side 17. A square centre has x and y both odd and the
        // side is odd, so its index is even.
        std::vector<FineBounds> b(((size_t)k.side * k.side + 1) / 2, FineBounds{0, 0});
        ASSERT_TRUE(compute_fine_errors_and_radii(h.data(), k.side, b.data()));
        const uint32_t s = k.side;
        for (uint32_t y = 1; y < s - 1; y += 2)
            for (uint32_t x = 1; x < s - 1; x += 2) {
                const uint32_t v = y * s + x;
                // The diagonal alternates from square to square: centre (1,1) lies between (0,0)
                // and (2,2), centre (3,1) between (4,0) and (2,2).
                const bool falling = ((y / 2) ^ (x / 2)) & 1;
                const int64_t ends = falling ? (int64_t)h[v - s + 1] + h[v + s - 1]
                                             : (int64_t)h[v - s - 1] + h[v + s + 1];
                // Twice the offset from the mean of the ends, which keeps it whole: height 10
                // between 3 and 4 gives 20 - 7 = 13. The unit is 1/512, and adding 15 before
                // dividing by 16 rounds up to the next 1/32, here to 1.
                const int64_t twice = 2 * (int64_t)h[v] - ends;
                const uint32_t error = (uint32_t)((std::abs(twice) + 15) / 16);
                int32_t radius = 0;
                // The neighbours have no radius of their own to add, so the largest distance is
                // the whole result. The first argument is the squared ground distance; dividing by
                // 256 turns fine steps into height units, so a step difference of 2560 is a dz of
                // 10 and gives sqrt 101, rounded up to 11.
                for (const uint32_t c : {v - s, v - 1, v + s, v + 1})
                    radius = std::max(radius,
                                      sphere_distance(1.0f, ((float)h[v] - (float)h[c]) / 256.0f));
                ASSERT_EQ(b[v >> 1].error, error) << s << ": " << x << ", " << y;
                ASSERT_EQ(b[v >> 1].radius, radius) << s << ": " << x << ", " << y;
            }
    }
}

TEST_F(FineTest, RadiiFitTheirFieldAtTheHighestHeightsAndTheLargestSide)
{
    // Radii are stored in 16 bits, so the bound for the largest side must stay below 65536.
    EXPECT_LT(fine_radius_bound(8193, (float)FINE_HEIGHT_MAX), 65536u);
    // A grid of the highest and lowest heights in a checkerboard reaches
    // the bound's order at a small side.
    const uint32_t side = 17;
    std::vector<uint32_t> h((size_t)side * side);
    // Every third vertex is at 0 and the others at the maximum. As 17 is not a multiple of 3, the
    // low ones shift by one column from row to row.
    for (uint32_t i = 0; i < h.size(); i++) h[i] = (i % 3) ? FINE_STEP_MAX : 0;
    ASSERT_EQ(build_fine_terrain(side, h.data()), 0);
    uint32_t largest = 0;
    for (int32_t i = 9; i < vertex_count; i++)
        largest = std::max<uint32_t>(largest, fine_vertices[i].radius);
    // Radii add up from level to level, so they must pass several times the height; without this
    // check, tiny radii would satisfy the upper bound too.
    EXPECT_GT(largest, 4 * FINE_HEIGHT_MAX);
    EXPECT_LE(largest, fine_radius_bound(side, (float)FINE_HEIGHT_MAX));
}

TEST_F(FineTest, RefusesWhatItCannotHold)
{
    auto h = random_fine(17, 3, 100);
    ASSERT_EQ(build_fine_terrain(17, h.data()), 0);
    FineVertex* built = fine_vertices;
    const int32_t calls = ready_calls;
    // A single height one step over the maximum is enough to refuse the grid.
    h[40] = FINE_STEP_MAX + 1;
    EXPECT_EQ(build_fine_terrain(17, h.data()), -1);
    EXPECT_EQ(build_fine_terrain(9, h.data()), -1);  // below the sides flown over
    EXPECT_EQ(build_fine_terrain(17, nullptr), -1);
    // A refused call leaves the earlier hierarchy in place and does not report a new one.
    EXPECT_EQ(fine_vertices, built);
    EXPECT_EQ(ready_calls, calls);
    // A byte build replaces the fine hierarchy.
    std::vector<uint8_t> bytes(17 * 17, 7);
    ASSERT_EQ(build_terrain(17, bytes.data()), 0);
    EXPECT_EQ(fine_vertices, nullptr);
    // With only a byte hierarchy present there are no fine records to save.
    EXPECT_EQ(save_fine_terrain(path("none.fine.pt").c_str(), FineCacheHeader{}), -1);
}

TEST_F(FineTest, AnInterruptLeavesNoHierarchyAndNoFile)
{
    const auto h = random_fine(33, 13, 100 * FINE_STEPS);
    ASSERT_EQ(build_fine_terrain(33, h.data()), 0);
    FineCacheHeader header{};
    header.vertical_scale = 1.0f;
    // From here on every poll reports an interrupt. The save is tried first, while there is still
    // a hierarchy to write; the interrupted build then drops that hierarchy, unlike a build
    // refused for its arguments.
    terrain_interrupt_source = [] { return (int32_t)1; };
    EXPECT_EQ(save_fine_terrain(path("t.fine.pt").c_str(), header), -1);
    const int32_t calls = ready_calls;
    EXPECT_EQ(build_fine_terrain(33, h.data()), -1);
    // Put back before the remaining checks, as later tests would otherwise be interrupted too. The
    // checks above are EXPECTs, so a failure there still reaches this line.
    terrain_interrupt_source = interrupt_received;
    EXPECT_EQ(terrain_levels, 0u);
    EXPECT_EQ(fine_vertices, nullptr);
    EXPECT_EQ(ready_calls, calls);
    EXPECT_TRUE(std::filesystem::is_empty(dir));  // neither the cache nor its temporary
}

// The header that the cache tests save with and expect on loading. height_scale stays 0 here; the
// round trip finds FINE_STEPS in the loaded header, so the save fills it in.
FineCacheHeader identity(uint32_t side)
{
    FineCacheHeader h{};
    h.side = side;
    h.vertical_scale = 1.5f;
    h.unit_metres = 2.0f;
    h.grid_metres = 30.0f;
    h.source_hash = 0x0123456789abcdefull;
    return h;
}

TEST_F(FineTest, CacheRoundTripKeepsEveryByte)
{
    const auto h = random_fine(33, 11, 300 * FINE_STEPS);
    ASSERT_EQ(build_fine_terrain(33, h.data()), 0);
    const std::vector<FineVertex> built(fine_vertices, fine_vertices + vertex_count);
    BaseVertex base[9];
    memcpy(base, base_vertices, sizeof base);
    ASSERT_EQ(save_fine_terrain(path("t.fine.pt").c_str(), identity(33)), 0);
    EXPECT_EQ(read(path("t.fine.pt")).size(), fine_cache_size(33));

    // Cleared so that the 10 levels checked below can only come from the load: side 33 has 32 =
    // 2^5 steps, and there are two levels for each doubling.
    terrain_levels = 0;
    FineCacheHeader found{};
    const int32_t calls = ready_calls;
    ASSERT_EQ(load_fine_terrain("t.fine.pt", identity(33), &found), 0);
    EXPECT_EQ(ready_calls, calls + 1);
    EXPECT_EQ(terrain_side, 33u);
    EXPECT_EQ(terrain_levels, 10u);
    EXPECT_EQ(memcmp(base, base_vertices, sizeof base), 0);
    // Compares raw bytes, so unused gap records must survive as well.
    EXPECT_EQ(memcmp(built.data(), fine_vertices, built.size() * sizeof(FineVertex)), 0);
    EXPECT_EQ(found.unit_metres, 2.0f);
    EXPECT_EQ(found.grid_metres, 30.0f);
    EXPECT_EQ(found.height_scale, FINE_STEPS);
}

TEST_F(FineTest, DamagedOrMismatchedCachesAreRefused)
{
    const auto h = random_fine(17, 5, 50 * FINE_STEPS);
    ASSERT_EQ(build_fine_terrain(17, h.data()), 0);
    ASSERT_EQ(save_fine_terrain(path("good.fine.pt").c_str(), identity(17)), 0);
    const std::vector<uint8_t> good = read(path("good.fine.pt"));
    ASSERT_EQ(good.size(), fine_cache_size(17));

    // A copy of the good file with one byte replaced, so such a case has a single cause for its
    // refusal.
    auto changed = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = good;
        b[at] = value;
        return b;
    };
    // Each differs from the saved header in one field, the hash in just its lowest bit, and is
    // paired with the undamaged file.
    FineCacheHeader other_vscale = identity(17), other_hash = identity(17);
    other_vscale.vertical_scale = 2.0f;
    other_hash.source_hash ^= 1;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        FineCacheHeader expected;
    } cases[] = {
        {"empty", {}, identity(17)},
        {"short", std::vector<uint8_t>(good.begin(), good.end() - 1), identity(17)},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 40), identity(17)},
        {"long",
         [&] {
             auto b = good;
             b.push_back(0);
             return b;
         }(),
         identity(17)},
        {"wrong magic", changed(0, 'X'), identity(17)},
        {"wrong version", changed(8, 2), identity(17)},
        {"wrong side", changed(12, 33), identity(17)},
        {"wrong height scale", changed(16, 255), identity(17)},
        {"expected another side", good, identity(33)},
        {"another vertical scale", good, other_vscale},
        {"another source", good, other_hash},
        {"a byte cache", std::vector<uint8_t>(72 + 4 * 385), identity(17)},
    };
    // A hierarchy in place, which a refused file must leave alone.
    ASSERT_EQ(build_fine_terrain(17, h.data()), 0);
    FineVertex* before = fine_vertices;
    const int32_t calls = ready_calls;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(path("bad.fine.pt"), c.bytes);
        EXPECT_EQ(load_fine_terrain("bad.fine.pt", c.expected, nullptr), -1);
        // The pointer must stay the same: a file has to be refused before the hierarchy in place
        // is let go.
        EXPECT_EQ(fine_vertices, before);
        EXPECT_EQ(terrain_side, 17u);
    }
    EXPECT_EQ(ready_calls, calls);
    EXPECT_EQ(load_fine_terrain("missing.fine.pt", identity(17), nullptr), -1);
    // The undamaged bytes load under the very name that was refused above, so the refusals came
    // from the contents and not from the name or the search.
    write(path("bad.fine.pt"), good);
    EXPECT_EQ(load_fine_terrain("bad.fine.pt", identity(17), nullptr), 0);
}

}  // namespace
