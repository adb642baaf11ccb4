// The plain refinement against the literal one on random small hierarchies
// and random views: same indices, same vertices, bit-identical heights.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>

#include "reference_refine.h"
#include "strip_tools.h"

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
ViewState random_view(Random& rng, uint32_t side, uint32_t kind)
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

TEST(Strip, RandomHierarchiesAndViewsMatchTheLiteralRefinement)
{
    Random rng{0x5eed1234u};
    const uint32_t sides[] = {9, 17, 33, 65};
    uint32_t checked = 0;
    for (uint32_t grid = 0; grid < 40; grid++) {
        const uint32_t kind = grid % 5;
        const uint32_t side = sides[grid / 5 % 4];
        uint8_t* heights = random_heights(rng, side, kind);
        ASSERT_EQ(build_terrain(side, heights), 0);
        free(heights);
        for (uint32_t v = 0; v < 10; v++) {
            const ViewState view = random_view(rng, side, v % 3);
            const std::string what = "grid " + std::to_string(grid) + " (side " +
                                     std::to_string(side) + ", kind " + std::to_string(kind) +
                                     ") view " + std::to_string(v);
            SCOPED_TRACE(what);
            const Strip got = refine_into(refine_terrain, view, 16384, 32768);
            const ReferenceStrip want = reference_refine(view);
            ASSERT_TRUE(got.stayed_inside);
            ASSERT_EQ(got.refusals, 0u);
            ASSERT_EQ(got.drawn, want.drawn);
            ASSERT_EQ(got.vertices.size(), want.vertices.size());
            for (size_t i = 0; i < want.vertices.size(); i++) {
                const StripVertex& a = got.vertices[i];
                const StripVertex& b = want.vertices[i];
                ASSERT_EQ(std::bit_cast<uint32_t>(a.x), std::bit_cast<uint32_t>(b.x))
                    << "vertex " << i;
                ASSERT_EQ(std::bit_cast<uint32_t>(a.y), std::bit_cast<uint32_t>(b.y))
                    << "vertex " << i;
                ASSERT_EQ(std::bit_cast<uint32_t>(a.z), std::bit_cast<uint32_t>(b.z))
                    << "vertex " << i;
            }
            checked += want.vertices.size() > 9;
        }
    }
    // The views must refine somewhere, or the comparison shows nothing.
    EXPECT_GT(checked, 200u);
}

}  // namespace
