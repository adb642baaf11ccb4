// strip.h - view-dependent refinement of the terrain hierarchy into one
// triangle strip, and the strip writer both refinement routines append to.
//
// Producer thread only.  The refinement reads the hierarchy of terrain.h (in
// either format: the byte records, or fine.h's when fine_vertices is set) and
// refine_view (the producer's copy of the view) and writes StripVertex
// records and 32-bit indices straight into the buffer strip_reset() points
// the writer at: slot 0 holds 0, the strip starts at slot 1, strip_close()
// ends it with a 0 (corner 0).
//
// Every side the build takes holds here: the walks keep the level count in
// 8 bits (26 levels at 8193, 28 at 16385) and their stacks hold 64 pending
// splits (one per level at most); grid coordinates are int16 and floats
// (8192 is exact in both); the SSE routine's saturating 16-bit packs of the
// grid position saturate only from 32768 on; record indices stay below
// 2^32 (89.5 million records at 8193).
#pragma once
#include <cstdint>

#include "terrain_build/terrain.h"
#include "terrain_render/view.h"

struct StripVertex {
    float x, y, z;
    // The levels view's colour, written after the refinement; otherwise never read: the
    // SSE routine stores the grid position, the plain one 0 (nothing without SSE2).
    uint32_t packed;
};
static_assert(sizeof(StripVertex) == 16);

extern const float activation_factor;
extern const float full_morph_factor;
extern ViewState refine_view;  // the producer's copy, read by the refinement
// The level of detail D of the refinement (detail.h): both factors above are
// taken times D, once per refinement; 1 is the defined refinement.
extern float refine_detail;
extern StripVertex* strip_vertex_cursor;
extern uint32_t* strip_index_cursor;
extern int32_t strip_vertex_count;
extern int32_t strip_last_id;
extern int32_t strip_second_last_id;
extern int32_t strip_parity;

// Points the strip writer at a buffer: vertices, and indices with slot 0
// holding 0; the strip starts at slot 1.  vertex_capacity and index_capacity
// (slot 0 and the closing 0 included) bound the refinement: a split is made
// only while every append still owed (at most strip_reserve(terrain_levels))
// fits behind it, so the strip always closes inside the buffer.  The
// capacities must be at least strip_reserve(terrain_levels) vertices and
// twice that plus one slots (an append may store at the cursors before the
// cursors move, e.g. the repeat candidate of the SSE routine).  Reads
// terrain_levels, so reset after the hierarchy is in place.
void strip_reset(StripVertex* vertices, uint32_t* indices, uint32_t vertex_capacity,
                 uint32_t index_capacity);
// Appends still owed at any split: 15 from the top level, 2 per pending first
// child, 3 for the split itself.
constexpr uint32_t strip_reserve(uint32_t levels) { return 2 * levels + 16; }
extern int32_t strip_split_vertex_limit;         // no split once the count passes it
extern const uint32_t* strip_split_index_limit;  // ... or the index cursor does
extern uint32_t strip_capacity_refusals;         // splits refused by the bound
void strip_append(int32_t id, BaseVertex vertex, int32_t parity);
// Writes the closing 0 at the cursor; returns the drawn count (slot 1 through
// the closing 0).
int32_t strip_close(const uint32_t* indices);
// The triangles with three different vertices in a closed strip of
// `vertices` vertices: each vertex appended after the first two closes one,
// and so does the closing 0; a repeat that turns the strip only adds one
// with a repeated vertex, which draws nothing.  All of them have an area,
// except a few flat ones where the capacity bound refused a split.  For
// statistics, without a pass over the indices.
constexpr int32_t strip_triangle_count(int32_t vertices) { return vertices > 1 ? vertices - 1 : 0; }
void refine_terrain();
// refine_terrain's walk is built for the baseline instruction set and, with
// GCC on x86-64, for AVX as well, which it runs where the processor and the
// system have AVX.  Both make the same strip; the baseline one is here for
// the tests and benchmarks that compare them.
void refine_terrain_baseline();
// SSE/SSE2 version of the processor-specific routine (left and right planes
// only, reciprocal estimate, non-temporal vertex stores, store fence at the
// end).  Where there is no SSE2 it is refine_terrain.
void refine_terrain_3dnow();
