/*
 * Builds terrain state in globals, runs a refinement routine over it and turns the resulting index
 * strip into triangles that can be measured. One of the hierarchy builders has to run first,
 * because the routine takes no arguments and reads what they leave behind. The resulting Strip
 * holds copies, so it outlives the buffers and later refinements, and the geometric checks work
 * from it alone.
 */
#include "strip_tools.h"

#include "terrain_build/fine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

// Backing store for the hand-made hierarchy; terrain_vertices points into it, so edits in place
// reach the routine, while resizing it could leave that pointer dangling.
static std::vector<TerrainVertex> records;

std::vector<TerrainVertex>& test_records() { return records; }

void make_uniform_hierarchy(uint32_t side, TerrainVertex record, const float* base_z)
{
    // For side 5 this is 25 * 4 / 3 = 33.3, rounded to 33 records.
    const int32_t count = (int32_t)std::lround((double)side * side * 4 / 3);
    records.assign((size_t)count, record);
    const int16_t e = (int16_t)(side - 1), h = (int16_t)((side - 1) / 2);
    // Corners first, then the centre, then the left, bottom, right and top edge midpoints; base_z
    // follows this order. Side 5 gives e = 4 and h = 2.
    const int16_t xs[9] = {0, e, e, 0, h, 0, h, e, h};
    const int16_t ys[9] = {0, 0, e, e, h, h, 0, h, e};
    for (int i = 0; i < 9; i++) base_vertices[i] = {xs[i], ys[i], base_z ? base_z[i] : 0.0f};
    uint32_t levels = 0;
    // Two levels per halving of the side: side 5 goes through s = 4 and 2, giving 4.
    for (uint32_t s = side - 1; s > 1; s >>= 1) levels += 2;
    terrain_side = side;
    terrain_levels = levels;
    vertex_count = count;
    release_fine_terrain();
    terrain_vertices = records.data();
}

void build_real_hierarchy(uint32_t side)
{
    uint8_t* heights = generate_heights(side);
    build_terrain(side, heights);
    free(heights);
}

ViewState eye_only_view(float x, float y, float z)
{
    ViewState v{};
    v.eye[0] = x, v.eye[1] = y, v.eye[2] = z;
    return v;
}

Strip refine_into(void (*routine)(), const ViewState& view, uint32_t vertex_capacity,
                  uint32_t index_capacity)
{
    const uint32_t guard = 64;
    std::vector<StripVertex> vertices(vertex_capacity + guard);
    std::vector<uint32_t> indices(index_capacity + guard, 0xDEADBEEFu);
    for (auto& v : vertices) v = {-1.0f, -1.0f, -1.0f, 0xDEADBEEFu};
    // Set before the call, since this global is how the routine receives its view.
    refine_view = view;
    strip_reset(vertices.data(), indices.data(), vertex_capacity, index_capacity);
    routine();
    const int32_t count = strip_close(indices.data());
    Strip s;
    s.refusals = strip_capacity_refusals;
    // The count leaves out slot 0, hence the offset here and the count + 1 in the capacity check
    // below.
    s.drawn.assign(indices.begin() + 1, indices.begin() + 1 + count);
    s.vertices.assign(vertices.begin(), vertices.begin() + strip_vertex_count);
    for (uint32_t i = index_capacity; i < index_capacity + guard; i++)
        if (indices[i] != 0xDEADBEEFu) s.stayed_inside = false;
    for (uint32_t i = vertex_capacity; i < vertex_capacity + guard; i++)
        if (vertices[i].packed != 0xDEADBEEFu || vertices[i].x != -1.0f) s.stayed_inside = false;
    if (strip_vertex_count > (int32_t)vertex_capacity || count + 1 > (int32_t)index_capacity)
        s.stayed_inside = false;
    return s;
}

float Triangle::signed_area() const
{
    return 0.5f * ((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]));
}

std::vector<Triangle> strip_triangles(const Strip& strip)
{
    std::vector<Triangle> out;
    // Adding on the left keeps a strip of fewer than three indices from wrapping the unsigned
    // size.
    for (size_t k = 0; k + 2 < strip.drawn.size(); k++) {
        uint32_t a = strip.drawn[k], b = strip.drawn[k + 1], c = strip.drawn[k + 2];
        if (a == b || b == c || a == c) continue;
        // Winding alternates along a strip: 0 1 2 3 yields (0,1,2), then (2,1,3). Skipped
        // degenerates still advance k, so parity holds.
        if (k & 1) std::swap(a, b);
        Triangle t;
        const uint32_t v[3] = {a, b, c};
        for (int i = 0; i < 3; i++)
            t.x[i] = strip.vertices[v[i]].x, t.y[i] = strip.vertices[v[i]].y;
        if (t.signed_area() == 0.0f) continue;  // three distinct vertices in a line
        out.push_back(t);
    }
    return out;
}

void expect_whole_square(const Strip& s, uint32_t side)
{
    EXPECT_EQ(s.refusals, 0u);
    EXPECT_TRUE(s.stayed_inside);
    ASSERT_FALSE(s.drawn.empty());
    ASSERT_EQ(s.drawn.back(), 0u);
    // Must pass before strip_triangles, which uses these indices unchecked.
    for (uint32_t i : s.drawn) ASSERT_LT(i, s.vertices.size());
    double area = 0;
    int32_t counter_clockwise = 0;
    const std::vector<Triangle> triangles = strip_triangles(s);
    for (const Triangle& t : triangles) {
        // Clockwise areas are negative, so subtracting makes the sum positive; side 5 must give
        // exactly 16.
        area -= t.signed_area();
        counter_clockwise += t.signed_area() > 0;
    }
    EXPECT_EQ(counter_clockwise, 0);
    EXPECT_EQ(area, (double)(side - 1) * (side - 1));
    // The statistics' count, from the vertices alone.
    EXPECT_EQ((int32_t)triangles.size(), strip_triangle_count((int32_t)s.vertices.size()));
}

static bool contains(const Triangle& t, float px, float py)
{
    float s[3];
    for (int i = 0; i < 3; i++) {
        const int j = (i + 1) % 3;
        // The cross product tells which side of edge i the point is on; equal signs for all three
        // mean inside for either winding, and a point on an edge counts as outside.
        s[i] = (t.x[j] - t.x[i]) * (py - t.y[i]) - (t.y[j] - t.y[i]) * (px - t.x[i]);
    }
    return (s[0] > 0 && s[1] > 0 && s[2] > 0) || (s[0] < 0 && s[1] < 0 && s[2] < 0);
}

int32_t coverage_faults(const std::vector<Triangle>& triangles, uint32_t side)
{
    // Two points per unit cell, off every grid line and diagonal.
    const float offsets[2][2] = {{0.3f, 0.55f}, {0.8f, 0.35f}};
    int32_t faults = 0;
    for (uint32_t cy = 0; cy + 1 < side; cy++)
        for (uint32_t cx = 0; cx + 1 < side; cx++)
            for (const auto& o : offsets) {
                int32_t hits = 0;
                for (const Triangle& t : triangles) hits += contains(t, cx + o[0], cy + o[1]);
                // Gaps (0 hits) and overlaps (2 or more) both count, once per sample point.
                faults += hits != 1;
            }
    return faults;
}
