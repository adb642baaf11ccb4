// The strip of the refinement: its exact order on small hand-made
// hierarchies, its shape (closed, clockwise, tiling the square), activation,
// morph, culling and the capacity bound, for both routines.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "reference_refine.h"
#include "strip_tools.h"
#include "terrain_render/walk.h"

namespace {

struct Routine {
    const char* name;
    void (*run)();
    bool plain;  // the plain routine's exact morph and all five planes
};
// The plain routine twice: refine_terrain runs its AVX build where there is
// AVX, and the baseline build is what it runs elsewhere.
const Routine routines[] = {{"plain", refine_terrain, true},
                            {"plain baseline", refine_terrain_baseline, true},
                            {"sse", refine_terrain_3dnow, false}};

const TerrainVertex inactive{0, 0, 0};
const TerrainVertex always_active{0, 0, 255};  // s_out 24934: every eye is inside

void expect_closed_tiling(const Strip& s, uint32_t side, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_TRUE(s.stayed_inside);
    ASSERT_FALSE(s.drawn.empty());
    EXPECT_EQ(s.drawn.back(), 0u);
    for (uint32_t i : s.drawn) ASSERT_LT(i, s.vertices.size());
    const auto triangles = strip_triangles(s);
    int32_t counter_clockwise = 0;
    for (const Triangle& t : triangles) counter_clockwise += t.signed_area() > 0;
    EXPECT_EQ(counter_clockwise, 0);
    EXPECT_EQ(coverage_faults(triangles, side), 0);
    // The statistics' count, taken from the vertices alone: the triangles of
    // three different vertices, which all have an area unless the capacity
    // bound cut the strip.
    int32_t distinct = 0;
    for (size_t k = 0; k + 2 < s.drawn.size(); k++) {
        const uint32_t a = s.drawn[k], b = s.drawn[k + 1], c = s.drawn[k + 2];
        distinct += a != b && b != c && a != c;
    }
    const int32_t counted = strip_triangle_count((int32_t)s.vertices.size());
    EXPECT_EQ(distinct, counted);
    if (s.refusals == 0) {
        EXPECT_EQ((int32_t)triangles.size(), counted);
    }
}

TEST(Strip, AppendRepeatsAndSkipsByTheLastTwoIds)
{
    uint32_t indices[16] = {};
    StripVertex vertices[8];
    make_uniform_hierarchy(5, inactive);
    strip_reset(vertices, indices, 8, 16);
    const BaseVertex v{3, 4, 5.0f};
    struct Step {
        int32_t id, parity;
    };
    // A first append of parity 0 repeats slot 0; 10 and 11 are skipped while
    // they are among the last two; 10 after two others is a new vertex; the
    // same parity twice writes a repeat.
    const Step steps[] = {{10, 0}, {11, 1}, {10, 0}, {11, 0}, {12, 0}, {10, 1}, {13, 1}};
    for (const Step& s : steps) strip_append(s.id, v, s.parity);
    const uint32_t expected[] = {0, 0, 0, 1, 2, 3, 2, 4};
    ASSERT_EQ(strip_index_cursor - indices, 8);
    for (int i = 0; i < 8; i++) EXPECT_EQ(indices[i], expected[i]) << "slot " << i;
    EXPECT_EQ(strip_vertex_count, 5);
    EXPECT_EQ(strip_last_id, 13);
    EXPECT_EQ(strip_second_last_id, 12);
    EXPECT_EQ(vertices[4].x, 3.0f);
    EXPECT_EQ(vertices[4].y, 4.0f);
    EXPECT_EQ(vertices[4].z, 5.0f);
}

// The walks leave out an append they know to be a skip and the test of one
// they know to be new, by this: with every vertex always of the same
// parity, after x and then y of the other parity, each appended or skipped,
// the last two are x and y.  From every state that appends of four such
// vertices reach.
TEST(Strip, AfterTwoVerticesOfOtherParitiesTheyAreTheLastTwo)
{
    struct Writer {
        StripVertex* vertex;
        uint32_t* index;
        int32_t count, last, second_last, parity;
    };
    const auto parity_of = [](int32_t id) { return id & 1; };
    const auto put = [](StripVertex*) {};
    // Six appends at most: six vertices, twelve index slots behind the two
    // the look-back reads.
    StripVertex vertices[6];
    uint32_t indices[14] = {};
    // Every sequence of up to four appends of ids 0 to 3, as digits in base 5
    // (digit 4: no append), then each x, y of other parities.
    for (int32_t sequence = 0; sequence < 5 * 5 * 5 * 5; sequence++)
        for (int32_t x = 0; x < 4; x++)
            for (int32_t y = 0; y < 4; y++) {
                if (parity_of(x) == parity_of(y)) continue;
                Writer w{vertices, indices + 2, 0, -1, -1, 0};
                for (int32_t s = sequence, k = 0; k < 4; k++, s /= 5)
                    if (s % 5 < 4) walk_append(w, s % 5, parity_of(s % 5), put);
                walk_append(w, x, parity_of(x), put);
                walk_append(w, y, parity_of(y), put);
                const bool last_two =
                    (w.last == x && w.second_last == y) || (w.last == y && w.second_last == x);
                EXPECT_TRUE(last_two) << "sequence " << sequence << ", x " << x << ", y " << y;
            }
}

TEST(Strip, NothingActiveGivesTheSixteenIndexBaseStrip)
{
    for (const Routine& r : routines) {
        SCOPED_TRACE(r.name);
        make_uniform_hierarchy(17, TerrainVertex{3, 0, 2});
        const Strip s = refine_into(r.run, eye_only_view(1e6f, 1e6f, 1e6f));
        const std::vector<uint32_t> expected = {0, 0, 1, 2, 3, 2, 4, 2, 5, 2, 6, 2, 7, 2, 8, 0};
        EXPECT_EQ(s.drawn, expected);
        const int ids[9] = {0, 6, 4, 1, 7, 2, 8, 3, 5};
        ASSERT_EQ(s.vertices.size(), 9u);
        for (int n = 0; n < 9; n++) {
            EXPECT_EQ(s.vertices[n].x, (float)base_vertices[ids[n]].x) << n;
            EXPECT_EQ(s.vertices[n].y, (float)base_vertices[ids[n]].y) << n;
        }
        EXPECT_EQ(strip_triangles(s).size(), 8u);
        expect_closed_tiling(s, 17, r.name);
    }
}

TEST(Strip, EverythingActiveOnSide17TilesTheSquareWithUnitTriangles)
{
    make_uniform_hierarchy(17, always_active);
    const Strip plain = refine_into(refine_terrain, eye_only_view(8, 8, 0));
    EXPECT_EQ(plain.drawn.size(), 425u);
    EXPECT_EQ(plain.vertices.size(), 257u);
    const auto triangles = strip_triangles(plain);
    EXPECT_EQ(triangles.size(), 256u);
    for (const Triangle& t : triangles) EXPECT_FLOAT_EQ(-t.signed_area(), 1.0f);
    expect_closed_tiling(plain, 17, "plain");

    std::map<std::pair<int, int>, int> writes;
    for (const StripVertex& v : plain.vertices) {
        EXPECT_EQ(((int)v.x + (int)v.y) % 2, 0) << v.x << "," << v.y;
        writes[{(int)v.x, (int)v.y}]++;
    }
    EXPECT_EQ(writes.size(), 17u * 17u - 144u);
    EXPECT_EQ((writes[{8, 8}]), 4);
    for (auto mid : {std::pair{0, 8}, {8, 0}, {16, 8}, {8, 16}}) EXPECT_EQ(writes[mid], 2);
    for (auto corner : {std::pair{0, 0}, {16, 0}, {16, 16}, {0, 16}}) EXPECT_EQ(writes[corner], 1);
    for (auto& [point, n] : writes) EXPECT_LE(n, 4);

    // Without planes both routines agree on every index; the SSE routine also
    // stores the packed grid position.
    const Strip sse = refine_into(refine_terrain_3dnow, eye_only_view(8, 8, 0));
    EXPECT_EQ(sse.drawn, plain.drawn);
    ASSERT_EQ(sse.vertices.size(), plain.vertices.size());
    for (size_t n = 0; n < sse.vertices.size(); n++) {
        EXPECT_EQ(sse.vertices[n].x, plain.vertices[n].x);
        EXPECT_EQ(sse.vertices[n].y, plain.vertices[n].y);
        EXPECT_EQ(sse.vertices[n].packed,
                  (uint32_t)plain.vertices[n].x | (uint32_t)plain.vertices[n].y << 16);
    }
}

// Side 5: only the four diagonal midpoints are ever tested.  Index 21 is the
// midpoint (1, 1) of the centre (height 10) and corner 0 (height 30).
const float side5_heights[9] = {30, 0, 0, 0, 10, 0, 0, 0, 0};

const StripVertex* find_vertex(const Strip& s, float x, float y)
{
    for (const StripVertex& v : s.vertices)
        if (v.x == x && v.y == y) return &v;
    return nullptr;
}

TEST(Strip, ActivationBoundaryIsExclusiveAndStartsAtTheMidpointHeight)
{
    for (const Routine& r : routines) {
        SCOPED_TRACE(r.name);
        make_uniform_hierarchy(5, inactive, side5_heights);
        test_records()[21] = TerrainVertex{0, 40, 1};
        const float s_out = activation_factor * 1.0f + 0.0f;
        // Eye at distance s_out along x at the midpoint height: t_out is 0.
        const float on_x = 1.0f + s_out;
        ASSERT_EQ(1.0f - on_x, -s_out);
        const Strip at = refine_into(r.run, eye_only_view(on_x, 1, 20));
        EXPECT_EQ(find_vertex(at, 1, 1), nullptr);
        EXPECT_EQ(at.drawn.size(), 16u);

        const Strip inside = refine_into(r.run, eye_only_view(std::nextafter(on_x, 0.0f), 1, 20));
        const StripVertex* m = find_vertex(inside, 1, 1);
        ASSERT_NE(m, nullptr);
        EXPECT_NEAR(m->z, 20.0f, 1e-3f);
        expect_closed_tiling(inside, 5, r.name);
    }
}

TEST(Strip, MorphReachesTheFullDeltaOnTheInnerSphereAndHalfOfItHalfway)
{
    const float error = 2, radius = 3;
    const float s_out = activation_factor * error + radius,
                s_in = full_morph_factor * error + radius;
    struct Case {
        const char* what;
        float distance;
        float height;  // expected
        float tolerance_plain;
    };
    const Case cases[] = {
        {"inner sphere", s_in, 20.0f + 40.0f, 0.0f},
        {"inside it", s_in * 0.5f, 20.0f + 40.0f, 0.0f},
        {"halfway", std::sqrt((s_in * s_in + s_out * s_out) * 0.5f), 20.0f + 20.0f, 0.01f},
    };
    for (const Routine& r : routines)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(r.name) + " " + c.what);
            make_uniform_hierarchy(5, inactive, side5_heights);
            test_records()[21] = TerrainVertex{(int16_t)radius, 40, (uint8_t)error};
            const Strip s = refine_into(r.run, eye_only_view(1.0f + c.distance, 1, 20));
            const StripVertex* m = find_vertex(s, 1, 1);
            ASSERT_NE(m, nullptr);
            // The reciprocal estimate is good to about 12 bits.
            EXPECT_NEAR(m->z, c.height, r.plain ? c.tolerance_plain : 0.02f);
        }
}

TEST(Strip, ErrorZeroVertexTakesItsFullDelta)
{
    for (const Routine& r : routines) {
        SCOPED_TRACE(r.name);
        make_uniform_hierarchy(5, inactive, side5_heights);
        test_records()[21] = TerrainVertex{10, -7, 0};
        const Strip s = refine_into(r.run, eye_only_view(4, 1, 20));
        const StripVertex* m = find_vertex(s, 1, 1);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->z, 13.0f);
    }
}

TEST(Strip, CulledVerticesLeaveCoarseTrianglesAndTheStripConnected)
{
    // Nested spheres as the build makes them; a low camera at the west edge
    // looking east-north-east, so the southern part is outside.
    build_real_hierarchy(17);
    const ViewState view = camera_view(-2, 10, 3, 0.6f, -0.2f);
    const Strip all = refine_into(refine_terrain, eye_only_view(-2, 10, 3));
    for (const Routine& r : routines) {
        const Strip s = refine_into(r.run, view);
        EXPECT_LT(s.vertices.size(), all.vertices.size()) << r.name;
        EXPECT_GT(s.vertices.size(), 9u) << r.name;
        expect_closed_tiling(s, 17, r.name);
    }
}

TEST(Strip, InsideMaskSkipsPlanesBelowAndCutPlanesAreTestedAgain)
{
    // Plane 0 is x = 5 (outside beyond it), the others far away.  Vertex
    // (8, 4), a grandchild through the root split (4, 4), lies outside plane 0;
    // it is drawn only when (4, 4) was found wholly inside that plane.  The
    // spheres are not nested here, so only closure is checked.
    ViewState view = eye_only_view(8, 8, 0);
    const float plane0[4] = {1, 0, 0, -5}, far_plane[4] = {0, 0, 1, -1e6f};
    for (int i = 0; i < 4; i++) {
        view.planes[0][i] = plane0[i];
        for (int p = 1; p < 5; p++) view.planes[p][i] = far_plane[i];
    }
    struct Case {
        int16_t root_radius;
        bool drawn;
    };
    for (const Case c : {Case{0, true}, Case{2, false}}) {
        make_uniform_hierarchy(17, always_active);
        test_records()[21].radius = c.root_radius;
        const Strip s = refine_into(refine_terrain, view);
        EXPECT_EQ(find_vertex(s, 8, 4) != nullptr, c.drawn) << "root radius " << c.root_radius;
        EXPECT_EQ(s.drawn.back(), 0u);
        for (uint32_t i : s.drawn) EXPECT_LT(i, s.vertices.size());
    }
}

TEST(Strip, TinyCapacityStopsRefiningAndStillClosesInside)
{
    const uint32_t reserve = strip_reserve(8);
    struct Case {
        uint32_t vertices, indices;
    };
    const Case cases[] = {
        {reserve + 9, 2 * reserve + 20}, {60, 130}, {120, 240}, {257, 100}, {257, 425}};
    for (const Routine& r : routines)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(r.name) + " " + std::to_string(c.vertices) + "/" +
                         std::to_string(c.indices));
            make_uniform_hierarchy(17, always_active);
            const Strip s = refine_into(r.run, eye_only_view(8, 8, 0), c.vertices, c.indices);
            EXPECT_GT(s.refusals, 0u);
            EXPECT_LE(s.vertices.size(), c.vertices);
            EXPECT_LE(s.drawn.size() + 1, c.indices);
            expect_closed_tiling(s, 17, "tiny");
        }
    // Room for the whole strip: nothing refused.
    make_uniform_hierarchy(17, always_active);
    const Strip roomy =
        refine_into(refine_terrain, eye_only_view(8, 8, 0), 257 + reserve, 426 + 2 * reserve);
    EXPECT_EQ(roomy.refusals, 0u);
    EXPECT_EQ(roomy.vertices.size(), 257u);
}

}  // namespace

namespace {

TEST(Strip, BuiltSide17StripsAreClosedClockwiseTilingsFromEveryView)
{
    build_real_hierarchy(17);
    struct View {
        const char* what;
        ViewState view;
    };
    const View views[] = {
        {"before any view", ViewState{}},
        {"low inside", camera_view(8, 8, 5, 0.3f, 0)},
        {"corner looking in", camera_view(-1, -1, 20, 0.78f, -0.4f)},
        {"looking away", camera_view(8, 8, 30, 3.0f, 0.2f)},
        {"straight down", camera_view(8, 8, 60, 0, -1.5f)},
    };
    for (const Routine& r : routines)
        for (const View& v : views) {
            const Strip s = refine_into(r.run, v.view);
            expect_closed_tiling(s, 17, (std::string(r.name) + " " + v.what).c_str());
            if (r.plain) {
                EXPECT_EQ(s.drawn, reference_refine(v.view).drawn) << v.what;
            }
        }
}

}  // namespace
