// fine.h - the fine terrain format: the heights of a 16-bit source kept to
// 1/256 of a height unit, beside the byte format of terrain.h.
//
// A fine grid is side x side uint32_t heights in fine steps (FINE_STEPS to a
// height unit), row by row, from 0 to FINE_HEIGHT_MAX units.  The hierarchy
// has the same nine base vertices (z = steps / 256), the same layout by
// hierarchy index and the same nesting as the byte format; only the record
// is wider:
//   delta   2 h(v) - h(a) - h(b) in fine steps: the offset from the exact
//           mean of the hypotenuse ends, in 1/512 of a unit.  The byte
//           format floors that mean to keep its offset a whole byte step,
//           so each level may add half a step; here a vertex at its full
//           offset over parents at their full heights is exactly at its own
//           height (every value involved is exact in single precision).
//   error   the nested error in 1/32 of a unit, each own error |delta| / 512
//           rounded up before the maximum, so it never falls below it.
//   radius  the nested sphere radius, grid units, by the byte format's rule
//           (sphere_distance of the children's height differences).
// Sides 17 to 8193: at FINE_HEIGHT_MAX every radius then stays below 65536
// (fine_radius_bound), and every error below 65536 / 32 units.
//
// Only one hierarchy is installed at a time: a fine build or load drops the
// byte records (terrain_vertices null) and a byte one drops the fine records
// (fine_vertices null).  The refinement reads whichever is there.
//
// The cache file: a FineCacheHeader, the nine base vertices (72 bytes), the
// records (8 bytes each, vertex_count of them), little-endian.  A file whose
// size, magic, version, side, scales or source hash is not what the caller
// expects is refused (the caller then builds again).
#pragma once
#include <cstddef>
#include <cstdint>

#include "terrain_build/terrain.h"

constexpr uint32_t FINE_STEPS = 256;        // fine steps to a height unit
constexpr uint32_t FINE_HEIGHT_MAX = 2047;  // height units
constexpr uint32_t FINE_STEP_MAX = FINE_HEIGHT_MAX * FINE_STEPS;
constexpr uint32_t FINE_ERROR_STEPS = 32;  // error steps to a height unit

struct FineVertex {
    int32_t delta;    // 2 h(v) - h(a) - h(b), fine steps
    uint16_t radius;  // nested bounding-sphere radius, grid units
    uint16_t error;   // nested error, 1/32 units, rounded up
};
static_assert(sizeof(FineVertex) == 8);

// The error and radius pass's working record, one per grid point with x + y
// even, as VertexBounds is for the byte format (build.h).
struct FineBounds {
    uint16_t radius;
    uint16_t error;
};
static_assert(sizeof(FineBounds) == 4);

extern FineVertex* fine_vertices;  // null unless the hierarchy is fine

// The largest radius any grid of this side (2^k + 1) with heights within
// max_units can give: the sum over the level steps of sphere_distance(D,
// max_units) for both passes.
uint32_t fine_radius_bound(uint32_t side, float max_units);

// The error and radius pass over a fine grid into bounds (((side * side) +
// 1) / 2 records, zero-filled by the caller); false when it gave up on an
// interrupt (build.h).
bool compute_fine_errors_and_radii(const uint32_t* heights, uint32_t side, FineBounds* bounds);

// Builds the fine hierarchy of `heights` (side x side fine steps): -1 for a
// side outside 17 to 8193, a height above FINE_STEP_MAX, a failed
// allocation or an interrupt meanwhile (no hierarchy then), else 0 after
// terrain_ready_hook.
int32_t build_fine_terrain(uint32_t side, const uint32_t* heights);
// Drops the fine records (the byte build and load call it).
void release_fine_terrain();
// The fine heights of the installed fine hierarchy, rebuilt from its
// records, as terrain_height_grid (terrain.h) does for the byte format: a
// malloc'd side x side grid of fine steps (the caller frees it); null
// without a fine hierarchy or memory.
uint32_t* fine_height_grid();

struct FineCacheHeader {
    char magic[8];          // "FLYFINE\0"
    uint32_t version;       // FINE_CACHE_VERSION
    uint32_t side;          // 2^k + 1, 17 to 8193
    uint32_t height_scale;  // fine steps to a height unit: FINE_STEPS
    float vertical_scale;   // the import's vscale
    float unit_metres;      // one height unit in metres, 0 when unknown
    float grid_metres;      // one grid step in metres, 0 when unknown
    uint64_t source_hash;   // the source's bytes and import settings
};
static_assert(sizeof(FineCacheHeader) == 40);
constexpr uint32_t FINE_CACHE_VERSION = 1;
constexpr size_t FINE_CACHE_RECORDS_AT = sizeof(FineCacheHeader) + 9 * sizeof(BaseVertex);

// The file size of a fine cache of this side.
uint64_t fine_cache_size(uint32_t side);
// Takes a fine cache's bytes in place when they are one (size, magic,
// version, height_scale) for the side, vertical scale and source hash of
// `expected` (its metres are not compared): 0, the header in *found (may be
// null); -1 leaves everything as it was.  Neither owns nor releases the
// bytes, nor calls the hook.
int32_t install_fine_terrain(uint8_t* cache, size_t size, const FineCacheHeader& expected,
                             FineCacheHeader* found);
// Looks `name` up in the search roots and installs it as above; then the
// hook's result (0 without a hook).  -1 when it is missing or refused (the
// file is released, nothing changed).
int32_t load_fine_terrain(const char* name, const FineCacheHeader& expected,
                          FineCacheHeader* found);
// Writes the fine hierarchy with `header` (magic, version, side and
// height_scale are filled in here) beside `path`, under a name made new as
// save_terrain's, and renames it over it: 0, -1 without a fine hierarchy,
// on a short write or an interrupt, the positive errno when the file cannot
// be created.
int32_t save_fine_terrain(const char* path, const FineCacheHeader& header);
