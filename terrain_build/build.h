// build.h - the terrain build's own working state and steps, for the files
// of terrain_build, their tests and the build benchmark.  Users of the
// hierarchy need only terrain.h.
//
// generate_heights draws from one linear congruential sequence; the error
// and radius pass fills `bounds` from `terrain_heights`; fill_triangle lays
// the records out by hierarchy index.  terrain_heights and bounds exist only
// during build_terrain.
//
// `bounds` holds the grid points with x + y even, the point of grid index g
// at g / 2 (the side is odd, so g is even exactly for them): the others are
// the finest level, whose bounds are zero and never read.  Half the memory,
// and so half the pages to fault in at the large sides.
//
// Radii: a vertex's radius is at most the sum, over the level steps below
// it, of sphere_distance(D, 255) for both of its passes; for the largest side
// the build takes, 16385, that is 23758 (13855 at 8193, 6356 at 2049), so the
// signed 16-bit field never overflows.
#pragma once
#include <cmath>
#include <cstdint>

#include "terrain_build/terrain.h"

// Interrupts: the long steps (generation, the error and radius pass, the
// fill, the save, the import) ask this between pieces of their work, and
// give up when it is nonzero, so that the program's orderly end after a
// signal comes within a second even at the largest sides.  interrupt_received
// (platform/os.h) unless a test puts its own here.
extern int32_t (*terrain_interrupt_source)();
inline bool terrain_interrupted() { return terrain_interrupt_source && terrain_interrupt_source(); }

// Records of a hierarchy of this side, in either format.
inline int32_t records_for_side(uint32_t side)
{
    return (int32_t)std::lround((double)side * side * 1.3333333333333333);
}

// Grid positions of the nine base vertices, in base-vertex order.
inline void base_positions(uint32_t side, uint32_t xs[9], uint32_t ys[9])
{
    const uint32_t last = side - 1, half = side / 2;
    const uint32_t x[9] = {0, last, last, 0, half, 0, half, last, half};
    const uint32_t y[9] = {0, 0, last, last, half, half, 0, half, last};
    for (int v = 0; v < 9; v++) xs[v] = x[v], ys[v] = y[v];
}

// Working record of the error/radius pass, one per grid point.
struct VertexBounds {
    int16_t radius;
    uint8_t error;
    uint8_t spare;
};
static_assert(sizeof(VertexBounds) == 4);

// --- height field ---------------------------------------------------------
extern uint32_t height_seed;  // LCG state, starts at 1, only moves forward
int32_t next_displacement();

// --- error and radius pass --------------------------------------------------
int32_t sphere_distance(float squared_horizontal, float dz);
uint32_t log2_exact(uint32_t n);
// false when it gave up on an interrupt (the bounds are then incomplete).
bool compute_errors_and_radii();

// --- hierarchy ----------------------------------------------------------------
extern const uint8_t* terrain_heights;  // only during build_terrain
extern VertexBounds* bounds;            // only during build_terrain
void fill_triangle(uint32_t p, uint32_t i, uint32_t a, uint32_t q, uint32_t b, uint32_t n);
// fill_triangle over the eight root triangles: the records of the whole grid
// from terrain_heights and bounds; false when it gave up on an interrupt.
bool fill_terrain();
