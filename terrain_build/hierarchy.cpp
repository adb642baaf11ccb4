// Vertex hierarchy: the nine base vertices and one TerrainVertex per bintree
// vertex, placed by hierarchy index; the cache file is the same bytes.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fileio/files.h"
#include "platform/os.h"
#include "terrain_build/build.h"
#include "terrain_build/fine.h"

BaseVertex base_vertices[9];
TerrainVertex* terrain_vertices = nullptr;
uint32_t terrain_side = 0;
uint32_t terrain_levels = 0;
int32_t vertex_count = 0;
const uint8_t* terrain_heights = nullptr;
VertexBounds* bounds = nullptr;
int32_t (*terrain_ready_hook)() = nullptr;
int32_t (*terrain_interrupt_source)() = interrupt_received;

// The largest side whose record array still has a 32-bit byte count.
static const uint32_t largest_side = 16385;

static bool side_accepted(uint32_t side)
{
    return side >= 5 && side <= largest_side && ((side - 1) & (side - 2)) == 0;
}

namespace {

struct FillContext {
    const uint8_t* h;
    const VertexBounds* b;
    TerrainVertex* records;
};

inline void write_record(const FillContext& c, uint32_t i, uint32_t a, uint32_t b)
{
    const uint32_t m = (a + b) / 2;
    const VertexBounds bound = c.b[m >> 1];
    c.records[i] = {bound.radius, (int8_t)(uint8_t)(c.h[m] - ((c.h[a] + c.h[b]) >> 1)),
                    bound.error};
}

// The four lowest levels of a subtree are unrolled (most triangles are
// small, and a call per triangle would cost more than its record), and they
// pass the heights of the triangle's corners down, so each record loads only
// its own height.  The finest level (N = 1) has zero bounds: the error pass
// never computes it, so its bounds are not read.
template <uint32_t N>
inline void fill_fixed(const FillContext& c, uint32_t p, uint32_t i, uint32_t a, uint32_t q,
                       uint32_t b, int32_t ha, int32_t hq, int32_t hb)
{
    const uint32_t m = (a + b) / 2;
    const int32_t hm = c.h[m];
    const int8_t delta = (int8_t)(uint8_t)(hm - ((ha + hb) >> 1));
    if constexpr (N == 1) {
        c.records[i] = {0, delta, 0};
    } else {
        const VertexBounds bound = c.b[m >> 1];
        c.records[i] = {bound.radius, delta, bound.error};
        fill_fixed<N - 1>(c, i, child_index(p, i, 0), q, m, b, hq, hm, hb);
        fill_fixed<N - 1>(c, i, child_index(p, i, 1), a, m, q, ha, hm, hq);
    }
}

void fill_node(const FillContext& c, uint32_t p, uint32_t i, uint32_t a, uint32_t q, uint32_t b,
               uint32_t n)
{
    const int32_t ha = c.h[a], hq = c.h[q], hb = c.h[b];
    switch (n) {
    case 1: fill_fixed<1>(c, p, i, a, q, b, ha, hq, hb); return;
    case 2: fill_fixed<2>(c, p, i, a, q, b, ha, hq, hb); return;
    case 3: fill_fixed<3>(c, p, i, a, q, b, ha, hq, hb); return;
    case 4: fill_fixed<4>(c, p, i, a, q, b, ha, hq, hb); return;
    }
    write_record(c, i, a, b);
    const uint32_t m = (a + b) / 2;
    fill_node(c, i, child_index(p, i, 0), q, m, b, n - 1);
    fill_node(c, i, child_index(p, i, 1), a, m, q, n - 1);
}

}  // namespace

void fill_triangle(uint32_t p, uint32_t i, uint32_t a, uint32_t q, uint32_t b, uint32_t n)
{
    const FillContext c = {terrain_heights, bounds, terrain_vertices};
    fill_node(c, p, i, a, q, b, n);
}

bool fill_terrain()
{
    uint32_t xs[9], ys[9], grid[9];
    base_positions(terrain_side, xs, ys);
    for (int v = 0; v < 9; v++) grid[v] = ys[v] * terrain_side + xs[v];
    const uint32_t depth = terrain_levels - 2;
    // An eighth of the work at a time: about 50 ms at 8193.
    for (uint32_t r = 0; r < 8; r++) {
        if (terrain_interrupted()) return false;
        const RootTriangle t = root_triangle(r);
        fill_triangle(t.apex, t.split, grid[t.a], grid[t.apex], grid[t.b], depth);
    }
    return true;
}

namespace {

// The heights back from the records, in the fill's order: a split vertex's
// height is the floored mean of its hypotenuse ends plus its offset, in byte
// arithmetic as the offset was stored, so the grid comes out exactly.
struct GridContext {
    const TerrainVertex* records;
    uint8_t* h;
};

template <uint32_t N>
inline void grid_fixed(const GridContext& c, uint32_t p, uint32_t i, uint32_t a, uint32_t q,
                       uint32_t b, uint32_t ha, uint32_t hq, uint32_t hb)
{
    const uint32_t m = (a + b) / 2;
    const uint32_t hm = (uint8_t)(((ha + hb) >> 1) + (uint8_t)c.records[i].delta);
    c.h[m] = (uint8_t)hm;
    if constexpr (N > 1) {
        grid_fixed<N - 1>(c, i, child_index(p, i, 0), q, m, b, hq, hm, hb);
        grid_fixed<N - 1>(c, i, child_index(p, i, 1), a, m, q, ha, hm, hq);
    }
}

void grid_node(const GridContext& c, uint32_t p, uint32_t i, uint32_t a, uint32_t q, uint32_t b,
               uint32_t n)
{
    const uint32_t ha = c.h[a], hq = c.h[q], hb = c.h[b];
    switch (n) {
    case 1: grid_fixed<1>(c, p, i, a, q, b, ha, hq, hb); return;
    case 2: grid_fixed<2>(c, p, i, a, q, b, ha, hq, hb); return;
    case 3: grid_fixed<3>(c, p, i, a, q, b, ha, hq, hb); return;
    case 4: grid_fixed<4>(c, p, i, a, q, b, ha, hq, hb); return;
    }
    const uint32_t m = (a + b) / 2;
    c.h[m] = (uint8_t)(((ha + hb) >> 1) + (uint8_t)c.records[i].delta);
    grid_node(c, i, child_index(p, i, 0), q, m, b, n - 1);
    grid_node(c, i, child_index(p, i, 1), a, m, q, n - 1);
}

}  // namespace

uint8_t* terrain_height_grid()
{
    if (terrain_levels == 0 || !terrain_vertices) return nullptr;
    const uint32_t side = terrain_side;
    uint8_t* h = (uint8_t*)malloc((size_t)side * side);
    if (!h) return nullptr;
    uint32_t xs[9], ys[9], grid[9];
    base_positions(side, xs, ys);
    for (int v = 0; v < 9; v++) {
        grid[v] = ys[v] * side + xs[v];
        h[grid[v]] = (uint8_t)base_vertices[v].z;
    }
    const GridContext c = {terrain_vertices, h};
    const uint32_t depth = terrain_levels - 2;
    for (uint32_t r = 0; r < 8; r++) {
        const RootTriangle t = root_triangle(r);
        grid_node(c, t.apex, t.split, grid[t.a], grid[t.apex], grid[t.b], depth);
    }
    return h;
}

int32_t build_terrain(uint32_t side, const uint8_t* heights)
{
    if (!heights || !side_accepted(side)) return -1;
    terrain_heights = heights;
    terrain_side = side;
    terrain_levels = 2 * log2_exact(side - 1);
    vertex_count = records_for_side(side);

    uint32_t xs[9], ys[9], grid[9];
    base_positions(side, xs, ys);
    for (int v = 0; v < 9; v++) {
        grid[v] = ys[v] * side + xs[v];
        base_vertices[v] = {(int16_t)xs[v], (int16_t)ys[v], (float)heights[grid[v]]};
    }

    release_buffer(terrain_vertices);
    terrain_vertices = nullptr;
    release_fine_terrain();
    // One working record per grid point with x + y even (see build.h).
    const size_t points = ((size_t)side * side + 1) / 2;
    bounds = (VertexBounds*)calloc(points, sizeof(VertexBounds));
    advise_huge_pages(bounds, points * sizeof(VertexBounds));
    terrain_vertices = (TerrainVertex*)alloc_buffer((uint32_t)vertex_count * 4);
    advise_huge_pages(terrain_vertices, (size_t)vertex_count * 4);
    // The layout leaves gaps; alloc_buffer hands out zeroed memory, so the
    // cache file has no stray bytes there.
    const bool whole = bounds && terrain_vertices && compute_errors_and_radii() && fill_terrain();
    if (!whole) {
        // No half-built hierarchy: nothing to save or refine.
        free(bounds);
        bounds = nullptr;
        release_buffer(terrain_vertices);
        terrain_vertices = nullptr;
        terrain_levels = 0;
        terrain_heights = nullptr;
        return -1;
    }

    free(bounds);
    bounds = nullptr;
    terrain_heights = nullptr;
    if (terrain_ready_hook) terrain_ready_hook();
    return 0;
}

int32_t install_terrain(uint8_t* cache, uint32_t size, uint32_t expected_side)
{
    const uint32_t side = (uint32_t)std::lround(std::sqrt((double)(size / 4) * 0.75));
    // The side comes from the size alone; a file too short for that side's
    // records would be read past its end, so it is refused like a bad side.
    // A cache cut off by a full disk can still give a valid smaller side: the
    // caller that knows its side refuses that too.
    if (size < 72 || !side_accepted(side) ||
        (uint64_t)size < 72 + 4 * (uint64_t)records_for_side(side) ||
        (expected_side != 0 && side != expected_side))
        return -1;
    memcpy(base_vertices, cache, sizeof base_vertices);
    release_fine_terrain();
    terrain_vertices = (TerrainVertex*)(cache + 72);
    terrain_side = side;
    terrain_levels = 2 * log2_exact(side - 1);
    // A later save writes exactly the records this file holds.
    vertex_count = records_for_side(side);
    return 0;
}

int32_t load_terrain(const char* name) { return load_terrain_of_side(name, 0); }

int32_t load_terrain_of_side(const char* name, uint32_t side)
{
    uint32_t size = 0;
    uint8_t* file = (uint8_t*)load_file(name, &size);
    if (!file) return -1;
    TerrainVertex* previous = terrain_vertices;
    if (install_terrain(file, size, side) < 0) {
        release_buffer(file);
        return -1;
    }
    release_buffer(previous);
    return terrain_ready_hook ? terrain_ready_hook() : 0;
}

int32_t save_terrain(const char* path)
{
    if (terrain_levels == 0 || !terrain_vertices || !path) return -1;
    // A directory, FIFO or device where the cache belongs is no cache: it is
    // neither written into nor replaced.
    if (file_kind(path) == FILE_OTHER) return -1;
    // Written beside the cache under a name of this process, then renamed
    // over it: a reader (or a running instance that has the old cache
    // mapped) never sees a half-written file, and two instances writing at
    // once each put a whole one in place.  The name is made new, never
    // through a link planted there.
    char temporary[512];
    const int length =
        snprintf(temporary, sizeof temporary, "%s.%u%s", path, process_id(), TEMPORARY_SUFFIX);
    if (length < 0 || (size_t)length >= sizeof temporary) return -1;
    FILE* file = create_new_file(temporary);
    if (!file) return errno > 0 ? errno : -1;
    // An end without clean-ups (the watchdog, a second signal) removes it.
    mark_temporary_file(temporary);
    bool whole = fwrite(base_vertices, sizeof base_vertices, 1, file) == 1;
    // In pieces of 4 MB, to give up soon on an interrupt (358 MB at 8193).
    const size_t piece = (size_t)1 << 20;
    for (size_t done = 0; whole && done < (size_t)vertex_count;) {
        const size_t count =
            (size_t)vertex_count - done < piece ? (size_t)vertex_count - done : piece;
        whole = !terrain_interrupted() && fwrite(terrain_vertices + done, 4, count, file) == count;
        done += count;
    }
    // Data still buffered is only on disk once the close succeeds.
    if (fclose(file) != 0) whole = false;
    if (!whole || terrain_interrupted() || replace_file(temporary, path) != 0) {
        remove(temporary);
        mark_temporary_file(nullptr);
        return -1;
    }
    mark_temporary_file(nullptr);
    return 0;
}

namespace {

// "NAME.pt.PID.tmp": the process id, or 0 for any other name.
uint32_t temporary_writer(const char* name)
{
    const size_t length = strlen(name), suffix = strlen(TEMPORARY_SUFFIX);
    if (length <= suffix || strcmp(name + length - suffix, TEMPORARY_SUFFIX) != 0) return 0;
    const size_t end = length - suffix;
    size_t start = end;
    while (start > 0 && end - start < 11 && name[start - 1] >= '0' && name[start - 1] <= '9')
        start--;
    if (start == end || end - start > 10 || start < 4 || strncmp(name + start - 4, ".pt.", 4) != 0)
        return 0;
    uint64_t id = 0;
    for (size_t i = start; i < end; i++) id = id * 10 + (uint64_t)(name[i] - '0');
    return id <= UINT32_MAX ? (uint32_t)id : 0;
}

struct StaleSearch {
    const char* directory;
    int32_t removed;
};

void remove_if_stale(const char* name, void* context)
{
    StaleSearch& search = *(StaleSearch*)context;
    const uint32_t writer = temporary_writer(name);
    // A running writer keeps its file; this process writes none yet, so a
    // file of its id is an earlier process's that had the same id.
    if (writer == 0 || (writer != process_id() && process_running(writer))) return;
    char path[512];
    const int length =
        snprintf(path, sizeof path, "%s%c%s", search.directory, PATH_SEPARATOR, name);
    if (length > 0 && (size_t)length < sizeof path) search.removed += remove_if_unused(path);
}

}  // namespace

int32_t remove_stale_temporaries(const char* directory)
{
    StaleSearch search = {directory, 0};
    if (list_directory(directory, remove_if_stale, &search) < 0) return 0;
    return search.removed;
}
