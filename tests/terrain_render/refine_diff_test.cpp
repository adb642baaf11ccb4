// Both refinements against their literal models on random small hierarchies
// and random views: same indices, same vertices, bit-identical heights (and,
// for the processor-specific routine, the same packed grid positions).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "reference_refine.h"
#include "strip_tools.h"
#include "terrain_build/fine.h"

namespace {

// Fixed-seed generator, so that a failing case can be rerun.
struct Random {
    uint64_t state;
    uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (uint32_t)(state >> 33);
    }
    float unit() { return (float)(next() >> 8) * (1.0f / 16777216.0f); }  // [0, 1)
    float range(float lo, float hi) { return lo + (hi - lo) * unit(); }
    uint32_t below(uint32_t n) { return next() % n; }
};

// Height grids of several characters: rough noise (large deltas, wrapping
// ones included), gentle slopes, plateaus with spikes (often at height 0,
// where a morphed height shows every bit of the blend), low noise, and flat
// ground (errors 0, so every vertex that activates takes its full delta).
uint8_t* random_heights(Random& rng, uint32_t side, uint32_t kind)
{
    uint8_t* h = (uint8_t*)malloc((size_t)side * side);
    const float gx = rng.range(-4, 4), gy = rng.range(-4, 4);
    const float base = rng.below(2) ? 0.0f : rng.range(0, 255);
    for (uint32_t y = 0; y < side; y++)
        for (uint32_t x = 0; x < side; x++) {
            float v = 0;
            switch (kind) {
            case 0: v = (float)rng.below(256); break;
            case 1: v = base + gx * (float)x + gy * (float)y + rng.range(-3, 3); break;
            case 2: v = rng.below(10) == 0 ? (float)rng.below(256) : base; break;
            case 3: v = (float)rng.below(8); break;
            default: v = base; break;
            }
            h[y * side + x] = (uint8_t)std::lround(std::fmin(255.0f, std::fmax(0.0f, v)));
        }
    return h;
}

// A view of one of several kinds; the eye ranges from inside the ground and
// inside the square to far off it.
ViewState random_view(Random& rng, uint32_t side, const uint8_t* heights, uint32_t kind)
{
    const float s = (float)side;
    // Distances spread over four decades so that activation is mixed.
    const float reach = s * std::pow(10.0f, rng.range(-1, 3));
    float x = rng.range(-0.25f * s, 1.25f * s), y = rng.range(-0.25f * s, 1.25f * s);
    float z = rng.range(-20, 300);
    if (rng.below(4) == 0)
        x = std::floor(x), y = std::floor(y), z = std::floor(z);  // on grid points
    if (rng.below(3) == 0) {
        const float a = rng.range(0, 6.2831853f);
        x = 0.5f * s + reach * std::cos(a), y = 0.5f * s + reach * std::sin(a),
        z = rng.range(0, reach);
    }
    switch (kind) {
    case 0: return eye_only_view(x, y, z);
    case 1: return camera_view(x, y, z, rng.range(-3.2f, 3.2f), rng.range(-1.5f, 1.5f));
    case 3: {
        // Just above a grid point, looking along the ground or away from the
        // square: large spheres right behind the eye lie beyond the near
        // plane but within reach of the left and right planes.
        const uint32_t gx = rng.below(side), gy = rng.below(side);
        return camera_view((float)gx, (float)gy, heights[gy * side + gx] + rng.range(0.5f, 4),
                           rng.range(-3.2f, 3.2f), rng.range(-0.3f, 0.3f));
    }
    default: {
        // Arbitrary unit planes, some of them cutting through the square:
        // culling of whole subtrees, and inside bits set in any order.
        ViewState v = eye_only_view(x, y, z);
        for (auto& p : v.planes) {
            float n[3] = {rng.range(-1, 1), rng.range(-1, 1), rng.range(-1, 1)};
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) + 1e-6f;
            for (int i = 0; i < 3; i++) p[i] = n[i] / length;
            p[3] = rng.range(-1.5f * s, 0.5f * s);
        }
        return v;
    }
    }
}

// Index for index and vertex for vertex, bit for bit; `packed`: the fourth
// words too.
void expect_same_strip(const Strip& got, const ReferenceStrip& want, bool packed)
{
    EXPECT_TRUE(got.stayed_inside);
    EXPECT_EQ(got.refusals, want.refusals);
    EXPECT_EQ(got.drawn, want.drawn);
    ASSERT_EQ(got.vertices.size(), want.vertices.size()) << "vertices";
    for (size_t i = 0; i < want.vertices.size(); i++) {
        const StripVertex& a = got.vertices[i];
        const StripVertex& b = want.vertices[i];
        const bool same = std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
                          std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
                          std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z) &&
                          (!packed || a.packed == b.packed);
        ASSERT_TRUE(same) << "vertex " << i << ": (" << a.x << ", " << a.y << ", " << a.z << ", "
                          << std::hex << a.packed << std::dec << "), model (" << b.x << ", " << b.y
                          << ", " << b.z << ", " << std::hex << b.packed << std::dec << ")";
    }
}

// Refines `grids` random hierarchies from 10 random views each with `routine`
// and with `model`, both at the level of detail `detail`, and compares the
// strips, up to the first view that differs.  Returns how many views refined
// beyond the base vertices.
uint32_t compare_with_model(void (*routine)(),
                            ReferenceStrip (*model)(const ViewState&, float, ReferenceCapacity),
                            bool packed, const uint32_t* sides, uint32_t side_count, uint32_t grids,
                            uint32_t view_kinds, uint64_t seed, float detail = 1.0f,
                            bool fine = false)
{
    refine_detail = detail;
    Random rng{seed};
    uint32_t checked = 0;
    for (uint32_t grid = 0; grid < grids && !testing::Test::HasFailure(); grid++) {
        const uint32_t kind = grid % 5;
        const uint32_t side = sides[grid / 5 % side_count];
        uint8_t* heights = random_heights(rng, side, kind);
        if (fine) {
            // The same grid in fine steps, stretched up to 8 times (heights
            // beyond the bytes' 255) and with fractions of a unit.
            const uint32_t stretch = 1u << rng.below(4);
            std::vector<uint32_t> h((size_t)side * side);
            for (size_t i = 0; i < h.size(); i++)
                h[i] = std::min<uint32_t>(FINE_STEP_MAX,
                                          heights[i] * FINE_STEPS * stretch + rng.below(256));
            EXPECT_EQ(build_fine_terrain(side, h.data()), 0);
        } else {
            EXPECT_EQ(build_terrain(side, heights), 0);
        }
        for (uint32_t v = 0; v < 10 && !testing::Test::HasFailure(); v++) {
            const uint32_t view_kind = v % view_kinds;
            const ViewState view = random_view(rng, side, heights, view_kind);
            SCOPED_TRACE("grid " + std::to_string(grid) + " (side " + std::to_string(side) +
                         ", kind " + std::to_string(kind) + ") view " + std::to_string(v) +
                         " (kind " + std::to_string(view_kind) + ")");
            const ReferenceStrip want = model(view, detail, {});
            expect_same_strip(refine_into(routine, view, 16384, 32768), want, packed);
            checked += want.vertices.size() > 9;
        }
        free(heights);
    }
    refine_detail = 1.0f;
    return checked;
}

TEST(Strip, RandomHierarchiesAndViewsMatchTheLiteralRefinement)
{
    const uint32_t sides[] = {9, 17, 33, 65};
    for (const PlainBuild& b : plain_builds) {
        SCOPED_TRACE(b.name);
        const uint32_t checked =
            compare_with_model(b.run, reference_refine, false, sides, 4, 40, 3, 0x5eed1234u);
        if (HasFailure()) return;  // the first difference says it all
        // The views must refine somewhere, or the comparison shows nothing.
        EXPECT_GT(checked, 200u);
    }
}

// Other levels of detail: both factors times D, in the routine as in the
// model; the smallest and largest steps and two between (2^(-3/4), 2^(5/4)).
TEST(Strip, EveryLevelOfDetailMatchesTheLiteralRefinement)
{
    const uint32_t sides[] = {17, 33, 65};
    for (const PlainBuild& b : plain_builds)
        for (const float detail : {0.25f, 0.59460356f, 2.37841423f, 4.0f}) {
            SCOPED_TRACE(std::string(b.name) + " detail " + std::to_string(detail));
            compare_with_model(b.run, reference_refine, false, sides, 3, 15, 3, 0xd37a11u, detail);
            if (HasFailure()) return;
        }
}

// The fine records through the same walk: the same strips as the literal
// refinement reading them field by field.
TEST(Strip, FineHierarchiesMatchTheLiteralRefinement)
{
    const uint32_t sides[] = {17, 33, 65};
    for (const PlainBuild& b : plain_builds) {
        SCOPED_TRACE(b.name);
        const uint32_t checked = compare_with_model(b.run, reference_refine, false, sides, 3, 30, 3,
                                                    0xf1e5eedu, 1.0f, true);
        if (HasFailure()) return;
        EXPECT_GT(checked, 150u);
        EXPECT_NE(fine_vertices, nullptr);
    }
}

// Buffers too small for the whole strip: the routines refuse exactly the
// splits the literal refinement refuses (each split whose owed appends would
// not fit behind it), with the vertex bound, the index bound or both
// binding, and the strips still match bit for bit.
TEST(Strip, SmallBuffersRefuseTheSplitsOfTheLiteralRefinement)
{
    struct Routine {
        const char* name;
        void (*run)();
        ReferenceStrip (*model)(const ViewState&, float, ReferenceCapacity);
        bool packed;
    };
    const Routine routines[] = {
        {"plain", refine_terrain, reference_refine, false},
        {"plain baseline", refine_terrain_baseline, reference_refine, false},
#if defined(REFERENCE_REFINE_SSE) && !defined(TERRAIN_REFINE_SCALAR)
        {"sse", refine_terrain_3dnow, reference_refine_sse, true},
#endif
    };
    // Room beyond the reserve, in quarters of the whole strip's vertices:
    // vertices, index slots.
    struct Room {
        uint32_t vertices, indices;
    };
    const Room rooms[] = {{0, 0}, {1, 8}, {2, 8}, {3, 8}, {8, 2}, {8, 3}, {2, 3}};
    Random rng{0x5ba11b0fu};
    uint32_t refused = 0;
    for (uint32_t grid = 0; grid < 10 && !HasFailure(); grid++) {
        const uint32_t side = grid % 2 ? 33 : 65;
        uint8_t* heights = random_heights(rng, side, grid % 5);
        EXPECT_EQ(build_terrain(side, heights), 0);
        const uint32_t reserve = strip_reserve(terrain_levels);
        for (uint32_t v = 0; v < 4 && !HasFailure(); v++) {
            const ViewState view = random_view(rng, side, heights, v % 3);
            for (const Routine& r : routines) {
                const uint32_t whole = (uint32_t)r.model(view, 1.0f, {}).vertices.size();
                for (const Room& room : rooms) {
                    const uint32_t vertices = reserve + whole * room.vertices / 4;
                    const uint32_t indices = 2 * reserve + 1 + 2 * whole * room.indices / 4;
                    SCOPED_TRACE(std::string(r.name) + " grid " + std::to_string(grid) + " view " +
                                 std::to_string(v) + ": " + std::to_string(vertices) +
                                 " vertices, " + std::to_string(indices) + " index slots");
                    const ReferenceStrip want = r.model(view, 1.0f, {vertices, indices});
                    expect_same_strip(refine_into(r.run, view, vertices, indices), want, r.packed);
                    refused += want.refusals > 0;
                }
            }
        }
        free(heights);
    }
    // Most of these buffers are too small for their strip.
    EXPECT_GT(refused, 150u);
}

// Not in the build with the portable refinement compiled in: the
// processor-specific routine is the library's there, already checked here.
#if defined(REFERENCE_REFINE_SSE) && !defined(TERRAIN_REFINE_SCALAR)
// The processor-specific routine's own rules: culling at height 1 against two
// planes only, and the reciprocal estimate in the morph.  Pitched cameras give
// the left and right planes a height term, the low views put spheres beyond
// the near plane alone, and the random planes do both.
TEST(Strip, ProcessorSpecificRoutineMatchesItsLiteralModel)
{
    const uint32_t sides[] = {5, 9, 17, 33, 65};
    const uint32_t checked = compare_with_model(refine_terrain_3dnow, reference_refine_sse, true,
                                                sides, 5, 50, 4, 0x3d0e5eedu);
    if (HasFailure()) return;
    EXPECT_GT(checked, 300u);
}

TEST(Strip, ProcessorSpecificRoutineMatchesItsModelOnFineHierarchies)
{
    const uint32_t sides[] = {17, 33, 65};
    const uint32_t checked = compare_with_model(refine_terrain_3dnow, reference_refine_sse, true,
                                                sides, 3, 30, 4, 0x3df1e5eu, 1.0f, true);
    if (HasFailure()) return;
    EXPECT_GT(checked, 150u);
}

TEST(Strip, ProcessorSpecificRoutineMatchesItsModelAtEveryLevelOfDetail)
{
    const uint32_t sides[] = {17, 33, 65};
    for (const float detail : {0.25f, 0.59460356f, 2.37841423f, 4.0f}) {
        SCOPED_TRACE("detail " + std::to_string(detail));
        compare_with_model(refine_terrain_3dnow, reference_refine_sse, true, sides, 3, 15, 4,
                           0x3d0ed37au, detail);
        if (HasFailure()) return;
    }
}
#endif

}  // namespace
