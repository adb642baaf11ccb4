// Helpers for the refinement tests: hand-made hierarchies, one refinement
// into a test-owned buffer, and an independent reading of the strip.
#pragma once
#include <cstdint>
#include <vector>

#include "terrain_render/ring.h"

// A hierarchy of the given side whose every record is `record`; base heights
// from `base_z` (nine values) or 0.
void make_uniform_hierarchy(uint32_t side, TerrainVertex record, const float* base_z = nullptr);
// The real hierarchy of the given side (generated heights, nested errors and
// radii), built with no ready hook set: no producer runs, the test owns the
// strip writer.
void build_real_hierarchy(uint32_t side);
// The records of the hierarchy made last, for tests that edit single ones.
std::vector<TerrainVertex>& test_records();
// The view with the eye at (x, y, z) and all-zero planes (nothing culled).
ViewState eye_only_view(float x, float y, float z);

struct Strip {
    std::vector<uint32_t> drawn;        // slot 1 through the closing 0
    std::vector<StripVertex> vertices;  // strip_vertex_count of them
    bool stayed_inside = true;          // nothing written past the capacities
    uint32_t refusals = 0;
};
// The plain routine's two builds: refine_terrain runs its AVX build where
// there is AVX, and the baseline build is what it runs elsewhere.
struct PlainBuild {
    const char* name;
    void (*run)();
};
inline const PlainBuild plain_builds[] = {{"plain", refine_terrain},
                                          {"plain baseline", refine_terrain_baseline}};

// Refines `view` with `routine` into buffers of the given capacities (guard
// words behind them are checked).
Strip refine_into(void (*routine)(), const ViewState& view,
                  uint32_t vertex_capacity = BUFFER_VERTICES,
                  uint32_t index_capacity = BUFFER_INDICES);

struct Triangle {
    float x[3], y[3];
    float signed_area() const;  // counter-clockwise seen from above is positive
};
// The non-degenerate triangles of the strip, each in the orientation the
// strip gives it (every second one reversed).
std::vector<Triangle> strip_triangles(const Strip& strip);
// A strip from the program's buffer capacities, checked the quick way that
// suits any side: no split refused, nothing written past the buffer, closed
// at vertex 0, every index a vertex, every triangle clockwise, and their
// areas summing to the square's (which with all clockwise means no overlap).
void expect_whole_square(const Strip& strip, uint32_t side);
// How many sample points of the side x side square are covered other than
// exactly once (0 for a strip that tiles the square).
int32_t coverage_faults(const std::vector<Triangle>& triangles, uint32_t side);
