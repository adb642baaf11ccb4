// The 8193 terrain of the shared cache file: the level word, indices and
// grid coordinates of both routines hold at the largest side; strips stay
// closed, clockwise and inside the buffer, and the plain routine is the
// literal refinement there too.
#include <gtest/gtest.h>

#include <cmath>

#include "bench/terrain/cache_file.h"
#include "reference_refine.h"
#include "strip_tools.h"

namespace {

class Large : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(install_cache_file(LARGE_CACHE_PATH)); }
};

struct View {
    float x, y, z, yaw, pitch;
};
// Over the far corner, where the coordinates are largest, and the 2049
// views scaled by 4 across.
const View views[] = {{8100, 8150, 200, 3.9f, -0.2f},  {0, 0, 150, 0, 0},
                      {1600, 5200, 90, 0.15f, -0.08f}, {4096, 4096, 1800, 0.5f, -1.3f},
                      {4096, 4096, 260, 0.8f, 0.02f},  {-5000, -5000, 3000, 0.785f, -0.35f},
                      {7000, 1200, 120, 2.5f, -0.1f}};

TEST_F(Large, StripsAreClosedClockwiseTilingsBelowTheCapacityBound)
{
    ASSERT_EQ(terrain_side, 8193u);
    for (int r = 0; r < 2; r++)
        for (const View& v : views) {
            SCOPED_TRACE(std::to_string(v.x) + "," + std::to_string(v.y) + (r ? " sse" : " plain"));
            const Strip s = refine_into(r ? refine_terrain_3dnow : refine_terrain,
                                        camera_view(v.x, v.y, v.z, v.yaw, v.pitch));
            expect_whole_square(s, 8193);
            for (const StripVertex& sv : s.vertices) {
                ASSERT_TRUE(sv.x >= 0 && sv.x <= 8192 && sv.y >= 0 && sv.y <= 8192);
                // The SSE routine's packed position: x low, y high, unsaturated.
                if (r) {
                    ASSERT_EQ(sv.packed, (uint32_t)sv.x | (uint32_t)sv.y << 16);
                }
            }
        }
}

TEST_F(Large, PlainRoutineMatchesTheLiteralRefinementBitForBit)
{
    for (const View& v : views) {
        const ViewState view = camera_view(v.x, v.y, v.z, v.yaw, v.pitch);
        const ReferenceStrip expected = reference_refine(view);
        const Strip s = refine_into(refine_terrain, view);
        ASSERT_EQ(s.drawn, expected.drawn) << v.x << "," << v.y;
        for (size_t n = 0; n < s.vertices.size(); n++) {
            ASSERT_EQ(s.vertices[n].x, expected.vertices[n].x) << n;
            ASSERT_EQ(s.vertices[n].y, expected.vertices[n].y) << n;
            ASSERT_EQ(s.vertices[n].z, expected.vertices[n].z) << n;
        }
    }
}

}  // namespace
