// terrain.h - the terrain hierarchy as its users see it: the fractal height
// field, the vertex hierarchy and the terrain cache file.
//
// A HeightGrid is side x side unsigned bytes, row by row (y * side + x), side
// = 2^k + 1.  build_terrain() turns one into the vertex hierarchy (nine base
// vertices plus one 4-byte TerrainVertex per bintree vertex, laid out by
// hierarchy index); save_terrain()/load_terrain() write and read the cache
// file (72 bytes of base vertices, then the records).  Both build and load end
// by calling terrain_ready_hook, which the application points at the
// renderer's start; after that the hierarchy is read-only.
//
// All arithmetic is single precision in the order given, so the landscape and
// the hierarchy are bit-identical on every machine.  The build's own working
// state and steps are in build.h.
//
// Sides: the build and the cache take 2^k + 1 from 5 to 16385 (every record
// index, byte count and radius then fits its field; build.h has the radius
// bound).  The program flies over 17 to 8193 (terrain_side_valid); the
// fractal terrain at 2049 is the default and the cache mpd_2k.pt.
#pragma once
#include <cstdint>

// Sides the program flies over: 2^k + 1 from 17 to 8193.
constexpr uint32_t TERRAIN_SIDE_MIN = 17;
constexpr uint32_t TERRAIN_SIDE_MAX = 8193;
constexpr bool terrain_side_valid(uint32_t side)
{
    return side >= TERRAIN_SIDE_MIN && side <= TERRAIN_SIDE_MAX && ((side - 1) & (side - 2)) == 0;
}

struct BaseVertex {
    int16_t x;  // grid column
    int16_t y;  // grid row
    float z;    // height byte as float (or morphed height during refinement)
};
static_assert(sizeof(BaseVertex) == 8);

struct TerrainVertex {
    int16_t radius;  // nested bounding-sphere radius, grid units
    int8_t delta;    // h(v) - floor((h(a) + h(b)) / 2), low 8 bits
    uint8_t error;   // nested object-space error, height units
};
static_assert(sizeof(TerrainVertex) == 4);

// The split vertices of the children of every triangle whose apex has
// hierarchy index p lie in a group of four, child_group(p) to
// child_group(p) + 3.
inline uint32_t child_group(uint32_t p) { return 4 * p - 11; }

// Hierarchy index of the split vertex of a child triangle (its place in
// the group, child_slot, after the group's start): t = 0 first
// child, t = 1 second child, of the triangle with apex index p and split
// index i.  The second child's index is the first's plus one in its group of
// four, so t = 2 gives the second child of the triangle (p, i + 1).
inline uint32_t child_slot(uint32_t p, uint32_t i, uint32_t t) { return (i + 2 * p - 2 + t) & 3; }
inline uint32_t child_index(uint32_t p, uint32_t i, uint32_t t)
{
    return child_group(p) + child_slot(p, i, t);
}

// The eight triangles below the four base triangles, in the order the
// hierarchy is laid out: the apex's base vertex (also its hierarchy index),
// the split's hierarchy index, and the base vertices a and b at the ends of
// the hypotenuse.  Every walk of the whole hierarchy starts from these.
struct RootTriangle {
    uint32_t apex, split, a, b;
};
constexpr RootTriangle root_triangle(uint32_t t)
{
    const uint32_t k = t / 2, j = (k + 1) % 4;
    return t % 2 == 0 ? RootTriangle{5 + j, 21 - 3 * k, 4, k}
                      : RootTriangle{5 + j, 21 - 3 * j, j, 4};
}

// side = 2^k + 1, k >= 1.  Returns a malloc'd block of side*side bytes (the
// caller frees it), or null for a side of another form, when the working
// field cannot be allocated, or when an interrupt came meanwhile (build.h).
// Each call continues the one random sequence.
uint8_t* generate_heights(uint32_t side);

extern BaseVertex base_vertices[9];
extern TerrainVertex* terrain_vertices;  // read-only once the renderer runs
extern uint32_t terrain_side;
extern uint32_t terrain_levels;  // 0: no hierarchy
extern int32_t vertex_count;

// Called as the last step of build_terrain and load_terrain, once the
// hierarchy is complete; load_terrain returns its result.  The application
// sets it to renderer_start (the renderer lies above this layer); null
// starts nothing.
extern int32_t (*terrain_ready_hook)();

// -1 for a side it does not take, out of memory, or when an interrupt came
// meanwhile (build.h); no hierarchy is left then.
int32_t build_terrain(uint32_t side, const uint8_t* heights);
int32_t load_terrain(const char* name);
// load_terrain for a caller that knows the side its cache must have: a file
// of any other size (a cut-off write can give a smaller valid side) is
// refused like a damaged one.  Side 0 takes any side, as load_terrain does.
int32_t load_terrain_of_side(const char* name, uint32_t side);
// The part of load_terrain after the file is read: takes a cache file's
// bytes in place (nine base vertices, then the records) when their size fits
// a valid side (expected_side, unless 0), and returns 0; -1 leaves
// everything as it was.  Neither owns nor releases the bytes, nor calls the
// hook (for tools and tests that read the file themselves).
int32_t install_terrain(uint8_t* cache, uint32_t size, uint32_t expected_side);
// 0 when the whole file was written; -1 without a hierarchy, on a short
// write, when something other than a regular file is at `path`, or when an
// interrupt came meanwhile (build.h); the positive errno when the file
// cannot be created.  The file is written beside `path`, as
// `path`.PID.tmp (PID the writer's process id; made new, never through a
// link, see create_new_file in os.h) and renamed over it, so `path` always
// holds a whole cache (the old one until the new one is complete).  A save
// that does not complete removes its file, and so does an end without
// clean-ups after an interrupt; one killed outright leaves it.
int32_t save_terrain(const char* path);
constexpr const char* TEMPORARY_SUFFIX = ".tmp";
// Removes the files that saves left in `directory` (NAME.pt.PID.tmp) whose
// writer is gone: no process of that id runs (or it is this one, which has
// not begun to write), and no process has the file open for writing.
// Returns how many it removed.
int32_t remove_stale_temporaries(const char* directory);

// The full-resolution heights of the installed hierarchy, rebuilt from its
// records: a malloc'd HeightGrid of terrain_side (the caller frees it), the
// grid the hierarchy was built from; null without a hierarchy or memory.
// The one place the heights of a built or loaded terrain come from.
uint8_t* terrain_height_grid();
