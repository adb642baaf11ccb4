// The 2049 terrain of the shared cache file: strips over a spread of views
// stay closed, clockwise and well inside the buffer, and the two routines
// agree where culling does not separate them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "bench/terrain/cache_file.h"
#include "reference_refine.h"
#include "strip_tools.h"

namespace {

class Full : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(install_cache_file(FULL_CACHE_PATH)); }
};

TEST_F(Full, FlightViewsGiveClosedClockwiseTilingsBelowTheCapacityBound)
{
    struct View {
        float x, y, z, yaw, pitch;
    };
    std::vector<View> views = {{0, 0, 150, 0, 0},
                               {400, 1300, 90, 0.15f, -0.08f},
                               {1024, 1024, 1800, 0.5f, -1.3f},
                               {1024, 1024, 260, 0.8f, 0.02f},
                               {-5000, -5000, 3000, 0.785f, -0.35f}};
    // A low flight across the square, turning.
    for (int i = 0; i < 12; i++)
        views.push_back(
            {100.0f + 160 * i, 200.0f + 130 * i, 120.0f + 10 * (i % 4), 0.5f * i, -0.1f});
    for (int r = 0; r < 2; r++)
        for (const View& v : views) {
            SCOPED_TRACE(std::to_string(v.x) + "," + std::to_string(v.y) + " " +
                         (r ? "sse" : "plain"));
            const Strip s = refine_into(r ? refine_terrain_3dnow : refine_terrain,
                                        camera_view(v.x, v.y, v.z, v.yaw, v.pitch));
            expect_whole_square(s, 2049);
        }
}

TEST_F(Full, PlainRoutineMatchesTheLiteralRefinementBitForBit)
{
    struct View {
        float x, y, z, yaw, pitch;
    };
    const View views[] = {{0, 0, 150, 0, 0},
                          {400, 1300, 90, 0.15f, -0.08f},
                          {1024, 1024, 1800, 0.5f, -1.3f},
                          {1024, 1024, 260, 0.8f, 0.02f},
                          {1500, 300, 60, 2.5f, -0.3f}};
    for (const View& v : views) {
        const ViewState view = camera_view(v.x, v.y, v.z, v.yaw, v.pitch);
        const ReferenceStrip expected = reference_refine(view);
        for (const PlainBuild& b : plain_builds) {
            const Strip s = refine_into(b.run, view);
            const char* name = b.name;
            ASSERT_EQ(s.drawn, expected.drawn) << name << " " << v.x << "," << v.y;
            ASSERT_EQ(s.vertices.size(), expected.vertices.size()) << name;
            for (size_t n = 0; n < s.vertices.size(); n++) {
                ASSERT_EQ(s.vertices[n].x, expected.vertices[n].x) << name << " " << n;
                ASSERT_EQ(s.vertices[n].y, expected.vertices[n].y) << name << " " << n;
                ASSERT_EQ(s.vertices[n].z, expected.vertices[n].z) << name << " " << n;
            }
        }
    }
}

TEST_F(Full, WithoutCullingBothRoutinesBuildTheSameStrip)
{
    const float eyes[][3] = {{1024, 1024, 200}, {10, 30, 120}, {1800, 400, 600}};
    for (const auto& e : eyes) {
        const Strip plain = refine_into(refine_terrain, eye_only_view(e[0], e[1], e[2]));
        const Strip sse = refine_into(refine_terrain_3dnow, eye_only_view(e[0], e[1], e[2]));
        ASSERT_EQ(sse.drawn, plain.drawn) << e[0] << "," << e[1];
        float worst = 0;
        for (size_t n = 0; n < plain.vertices.size(); n++) {
            ASSERT_EQ(sse.vertices[n].x, plain.vertices[n].x);
            ASSERT_EQ(sse.vertices[n].y, plain.vertices[n].y);
            worst = std::max(worst, std::fabs(sse.vertices[n].z - plain.vertices[n].z));
        }
        EXPECT_LT(worst, 0.25f);
        EXPECT_GT(plain.vertices.size(), 1000u);
    }
}

// FNV-1a over the drawn indices and the bits of every vertex's x, y and z.
uint64_t strip_hash(const Strip& s)
{
    uint64_t h = 14695981039346656037ull;
    auto mix = [&](uint32_t word) {
        for (int i = 0; i < 4; i++) h = (h ^ (word >> 8 * i & 0xFF)) * 1099511628211ull;
    };
    for (uint32_t i : s.drawn) mix(i);
    for (const StripVertex& v : s.vertices)
        mix(std::bit_cast<uint32_t>(v.x)), mix(std::bit_cast<uint32_t>(v.y)),
            mix(std::bit_cast<uint32_t>(v.z));
    return h;
}

// The strips of the plain routine as the program drew them before the level
// of detail could be changed, recorded once: the default detail must keep
// them bit for bit.  (The processor-specific routine's heights depend on the
// processor's reciprocal estimate, so only its model can pin it.)
TEST_F(Full, DefaultDetailKeepsTheRecordedStrips)
{
    struct View {
        float x, y, z, yaw, pitch;
        size_t vertices;
        uint64_t hash;
    };
    const View views[] = {
        {0, 0, 150, 0, 0, 9162, 0xe16f56cf77ffe146ull},
        {400, 1300, 90, 0.15f, -0.08f, 11351, 0xdcf67f649b34d8e0ull},
        {1024, 1024, 1800, 0.5f, -1.3f, 2003, 0xa7a795e9c0701c86ull},
        {1024, 1024, 260, 0.8f, 0.02f, 3206, 0x1a9ef8639c4326d9ull},
        {1500, 300, 60, 2.5f, -0.3f, 10347, 0x033744afb056f63bull},
    };
    for (const PlainBuild& b : plain_builds)
        for (const View& v : views) {
            const char* name = b.name;
            const Strip s = refine_into(b.run, camera_view(v.x, v.y, v.z, v.yaw, v.pitch));
            EXPECT_EQ(s.vertices.size(), v.vertices) << name << " " << v.x << "," << v.y;
            EXPECT_EQ(strip_hash(s), v.hash) << name << " " << v.x << "," << v.y;
        }
}

}  // namespace
