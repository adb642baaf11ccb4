// The fine terrain format: its error and radius pass, its records by
// hierarchy index, and its cache file with a header.
#include "terrain_build/fine.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define FINE_SSE2 1
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "fileio/files.h"
#include "platform/os.h"
#include "terrain_build/build.h"

FineVertex* fine_vertices = nullptr;

namespace {

constexpr char fine_magic[8] = {'F', 'L', 'Y', 'F', 'I', 'N', 'E', 0};

// --- error and radius pass ----------------------------------------------------
//
// The byte pass's order and children (bounds.cpp); the height differences
// are fine steps, so the distances are computed rather than looked up.

struct FinePass {
    const uint32_t* h;
    FineBounds* b;
    uint32_t side;
    float d;  // the squared horizontal distance to every child of the pass
};

constexpr float fine_unit = 1.0f / FINE_STEPS;

// The own error of an offset of `twice` (2 h(v) - h(a) - h(b), fine steps)
// in error steps, rounded up: |twice| / 512 units, 32 steps a unit.
constexpr uint32_t fine_own_error(int32_t twice)
{
    const uint32_t a = (uint32_t)(twice < 0 ? -twice : twice);
    return (a + 2 * FINE_STEPS / FINE_ERROR_STEPS - 1) / (2 * FINE_STEPS / FINE_ERROR_STEPS);
}
static_assert(fine_own_error(2 * (int32_t)FINE_STEP_MAX) <= 0xFFFF);

// Children of the finest level (the square centres of step 1 have them) have
// no bounds of their own: `finest` reads none.
inline void fine_bound_vertex(const FinePass& pass, uint32_t v, uint32_t a, uint32_t b,
                              const uint32_t* c, int count, bool finest = false)
{
    const int32_t hv = (int32_t)pass.h[v];
    uint32_t error = fine_own_error(2 * hv - (int32_t)pass.h[a] - (int32_t)pass.h[b]);
    int32_t radius = 0;
#ifdef FINE_SSE2
    if (count == 4) {
        // The four distances at once, sphere_distance's operations in its
        // order: sqrt(D + dz * dz), + 0.499999, rounded to the nearest (ties
        // to even, the default rounding of the conversion).
        const __m128i hc = _mm_set_epi32((int32_t)pass.h[c[3]], (int32_t)pass.h[c[2]],
                                         (int32_t)pass.h[c[1]], (int32_t)pass.h[c[0]]);
        const __m128 dz = _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(_mm_set1_epi32(hv), hc)),
                                     _mm_set1_ps(fine_unit));
        const __m128 root = _mm_sqrt_ps(_mm_add_ps(_mm_set1_ps(pass.d), _mm_mul_ps(dz, dz)));
        alignas(16) int32_t r[4];
        _mm_store_si128((__m128i*)r, _mm_cvtps_epi32(_mm_add_ps(root, _mm_set1_ps(0.499999f))));
        for (int k = 0; k < 4; k++) {
            const FineBounds child = finest ? FineBounds{0, 0} : pass.b[c[k] >> 1];
            error = std::max<uint32_t>(error, child.error);
            radius = std::max(radius, r[k] + child.radius);
        }
        pass.b[v >> 1].error = (uint16_t)error;
        pass.b[v >> 1].radius = (uint16_t)radius;
        return;
    }
#endif
    for (int k = 0; k < count; k++) {
        const FineBounds child = finest ? FineBounds{0, 0} : pass.b[c[k] >> 1];
        error = std::max<uint32_t>(error, child.error);
        const float dz = (float)(hv - (int32_t)pass.h[c[k]]) * fine_unit;
        radius = std::max(radius, sphere_distance(pass.d, dz) + child.radius);
    }
    pass.b[v >> 1].error = (uint16_t)error;
    pass.b[v >> 1].radius = (uint16_t)radius;
}

#ifdef FINE_SSE2
// The even and the odd lanes of the eight heights from p on.
inline __m128i fine_even_lanes(const uint32_t* p)
{
    return _mm_castps_si128(_mm_shuffle_ps(
        _mm_loadu_ps((const float*)p), _mm_loadu_ps((const float*)p + 4), _MM_SHUFFLE(2, 0, 2, 0)));
}
inline __m128i fine_odd_lanes(const uint32_t* p)
{
    return _mm_castps_si128(_mm_shuffle_ps(
        _mm_loadu_ps((const float*)p), _mm_loadu_ps((const float*)p + 4), _MM_SHUFFLE(3, 1, 3, 1)));
}
// sphere_distance(d, dz) of four height differences in fine steps, in its
// order of operations (the conversion rounds to the nearest, ties to even).
inline __m128i fine_distances(__m128 d, __m128i difference)
{
    const __m128 dz = _mm_mul_ps(_mm_cvtepi32_ps(difference), _mm_set1_ps(fine_unit));
    const __m128 root = _mm_sqrt_ps(_mm_add_ps(d, _mm_mul_ps(dz, dz)));
    return _mm_cvtps_epi32(_mm_add_ps(root, _mm_set1_ps(0.499999f)));
}
#endif

// Square centres of step 1, half the vertices of the pass: their children
// are the finest level, so only the own error and the distances count.
// Four centres of a row at once (x, x + 2, x + 4, x + 6), whose records
// are adjacent; the loads reach x + 8, so the last group of a row may be
// left to the general vertex.
void fine_finest_centres(const FinePass& pass)
{
    const uint32_t side = pass.side, last = side - 1;
    for (uint32_t y = 1; y < last; y += 2) {
        const uint32_t* up = pass.h + (y - 1) * side;
        const uint32_t* row = up + side;
        const uint32_t* down = row + side;
        FineBounds* out = pass.b + ((y * side + 1) >> 1);
        const uint32_t first_parity = (y / 2) & 1;
        uint32_t x = 1;
#ifdef FINE_SSE2
        // Lanes 1 and 3 take the other diagonal.
        const __m128i other =
            first_parity == 0 ? _mm_set_epi32(-1, 0, -1, 0) : _mm_set_epi32(0, -1, 0, -1);
        const __m128 d = _mm_set1_ps(pass.d);
        for (; x + 8 <= last; x += 8) {
            const __m128i hv = fine_odd_lanes(row + x - 1);
            const __m128i up_left = fine_even_lanes(up + x - 1);
            const __m128i up_right = fine_even_lanes(up + x + 1);
            const __m128i down_left = fine_even_lanes(down + x - 1);
            const __m128i down_right = fine_even_lanes(down + x + 1);
            const __m128i ends =
                _mm_or_si128(_mm_andnot_si128(other, _mm_add_epi32(up_left, down_right)),
                             _mm_and_si128(other, _mm_add_epi32(up_right, down_left)));
            const __m128i twice = _mm_sub_epi32(_mm_add_epi32(hv, hv), ends);
            const __m128i sign = _mm_srai_epi32(twice, 31);
            const __m128i size = _mm_sub_epi32(_mm_xor_si128(twice, sign), sign);
            constexpr int32_t error_step = 2 * FINE_STEPS / FINE_ERROR_STEPS;
            const __m128i error =
                _mm_srli_epi32(_mm_add_epi32(size, _mm_set1_epi32(error_step - 1)), 4);
            static_assert(error_step == 16);
            // The radii are below 2^15 (a distance of at most about 2048), so
            // the signed 16-bit maximum over lanes with zero upper halves is
            // the 32-bit one.
            static_assert(FINE_HEIGHT_MAX < 16384);
            __m128i radius = fine_distances(d, _mm_sub_epi32(hv, fine_odd_lanes(up + x - 1)));
            radius = _mm_max_epi16(
                radius, fine_distances(d, _mm_sub_epi32(hv, fine_even_lanes(row + x - 1))));
            radius = _mm_max_epi16(
                radius, fine_distances(d, _mm_sub_epi32(hv, fine_odd_lanes(down + x - 1))));
            radius = _mm_max_epi16(
                radius, fine_distances(d, _mm_sub_epi32(hv, fine_even_lanes(row + x + 1))));
            _mm_storeu_si128((__m128i*)(out + (x >> 1)),
                             _mm_or_si128(radius, _mm_slli_epi32(error, 16)));
        }
#endif
        for (; x < last; x += 2) {
            const uint32_t v = y * side + x;
            const uint32_t c[4] = {v - side, v - 1, v + side, v + 1};
            if ((first_parity ^ ((x >> 1) & 1)) == 0)
                fine_bound_vertex(pass, v, v - side - 1, v + side + 1, c, 4, true);
            else
                fine_bound_vertex(pass, v, v - side + 1, v + side - 1, c, 4, true);
        }
    }
}

void fine_square_centres(const FinePass& pass, uint32_t m)
{
    const uint32_t side = pass.side, last = side - 1, up = m * side;
    for (uint32_t y = m; y <= last - m; y += 2 * m) {
        uint32_t parity = (y / (2 * m)) & 1;
        for (uint32_t x = m; x <= last - m; x += 2 * m, parity ^= 1) {
            const uint32_t v = y * side + x;
            const uint32_t c[4] = {v - up, v - m, v + up, v + m};
            if (parity == 0)
                fine_bound_vertex(pass, v, v - up - m, v + up + m, c, 4, m == 1);
            else
                fine_bound_vertex(pass, v, v - up + m, v + up - m, c, 4, m == 1);
        }
    }
}

void fine_border_midpoints(const FinePass& pass, uint32_t m)
{
    const uint32_t side = pass.side, last = side - 1, big = 2 * m;
    auto at = [side](uint32_t x, uint32_t y) { return y * side + x; };
    for (uint32_t x = big; x <= last - big; x += 2 * big) {
        const uint32_t top[2] = {at(x - m, m), at(x + m, m)};
        fine_bound_vertex(pass, at(x, 0), at(x - big, 0), at(x + big, 0), top, 2);
        const uint32_t bottom[2] = {at(x - m, last - m), at(x + m, last - m)};
        fine_bound_vertex(pass, at(x, last), at(x - big, last), at(x + big, last), bottom, 2);
        const uint32_t left[2] = {at(m, x - m), at(m, x + m)};
        fine_bound_vertex(pass, at(0, x), at(0, x - big), at(0, x + big), left, 2);
        const uint32_t right[2] = {at(last - m, x - m), at(last - m, x + m)};
        fine_bound_vertex(pass, at(last, x), at(last, x - big), at(last, x + big), right, 2);
    }
}

void fine_inside_midpoints(const FinePass& pass, uint32_t m)
{
    const uint32_t side = pass.side, last = side - 1, big = 2 * m;
    const uint32_t up = m * side, edge_up = big * side;
    for (uint32_t y = big; y <= last - big; y += big) {
        const bool odd_row = ((y / big) & 1) != 0;
        for (uint32_t x = odd_row ? 2 * big : big; x <= last - big; x += 2 * big) {
            const uint32_t v = y * side + x;
            const uint32_t c[4] = {v - up - m, v - up + m, v + up - m, v + up + m};
            if (odd_row)
                fine_bound_vertex(pass, v, v - edge_up, v + edge_up, c, 4);
            else
                fine_bound_vertex(pass, v, v - big, v + big, c, 4);
        }
    }
}

// --- records ----------------------------------------------------------------------

struct FineFill {
    const uint32_t* h;
    const FineBounds* b;
    FineVertex* records;
};

// As the byte fill: the four lowest levels unrolled, the corners' heights
// passed down; the finest level has zero bounds, never read.
template <uint32_t N>
inline void fine_fill_fixed(const FineFill& c, uint32_t p, uint32_t i, uint32_t a, uint32_t q,
                            uint32_t b, int32_t ha, int32_t hq, int32_t hb)
{
    const uint32_t m = (a + b) / 2;
    const int32_t hm = (int32_t)c.h[m];
    const int32_t delta = 2 * hm - ha - hb;
    if constexpr (N == 1) {
        c.records[i] = {delta, 0, 0};
    } else {
        const FineBounds bound = c.b[m >> 1];
        c.records[i] = {delta, bound.radius, bound.error};
        fine_fill_fixed<N - 1>(c, i, child_index(p, i, 0), q, m, b, hq, hm, hb);
        fine_fill_fixed<N - 1>(c, i, child_index(p, i, 1), a, m, q, ha, hm, hq);
    }
}

void fine_fill_node(const FineFill& c, uint32_t p, uint32_t i, uint32_t a, uint32_t q, uint32_t b,
                    uint32_t n)
{
    const int32_t ha = (int32_t)c.h[a], hq = (int32_t)c.h[q], hb = (int32_t)c.h[b];
    switch (n) {
    case 1: fine_fill_fixed<1>(c, p, i, a, q, b, ha, hq, hb); return;
    case 2: fine_fill_fixed<2>(c, p, i, a, q, b, ha, hq, hb); return;
    case 3: fine_fill_fixed<3>(c, p, i, a, q, b, ha, hq, hb); return;
    case 4: fine_fill_fixed<4>(c, p, i, a, q, b, ha, hq, hb); return;
    }
    const uint32_t m = (a + b) / 2;
    const FineBounds bound = c.b[m >> 1];
    c.records[i] = {2 * (int32_t)c.h[m] - ha - hb, bound.radius, bound.error};
#ifdef FINE_SSE2
    // The grid is four times the byte one and mostly misses the caches at
    // the start of a subtree: the second child's heights and bounds are
    // asked for while the first child is filled.
    const uint32_t s = (a + q) / 2;
    for (const uint32_t g : {s, (a + m) / 2, (m + q) / 2, (s + m) / 2}) {
        _mm_prefetch((const char*)(c.h + g), _MM_HINT_T0);
        _mm_prefetch((const char*)(c.b + (g >> 1)), _MM_HINT_T0);
    }
#endif
    fine_fill_node(c, i, child_index(p, i, 0), q, m, b, n - 1);
    fine_fill_node(c, i, child_index(p, i, 1), a, m, q, n - 1);
}

}  // namespace

uint32_t fine_radius_bound(uint32_t side, float max_units)
{
    uint32_t bound = 0;
    const uint32_t k = log2_exact(side - 1);
    for (uint32_t j = 0; j + 2 <= k; j++) {
        const uint32_t m = 1u << j;
        bound += (uint32_t)sphere_distance((float)(m * m), max_units);
        bound += (uint32_t)sphere_distance((float)(2 * m * m), max_units);
    }
    return bound;
}

bool compute_fine_errors_and_radii(const uint32_t* heights, uint32_t side, FineBounds* bounds)
{
    const uint32_t k = log2_exact(side - 1);
    for (uint32_t j = 0; j + 2 <= k; j++) {
        if (terrain_interrupted()) return false;
        const uint32_t m = 1u << j;
        const FinePass centres{heights, bounds, side, (float)(m * m)};
        if (m == 1)
            fine_finest_centres(centres);
        else
            fine_square_centres(centres, m);
        const FinePass edges{heights, bounds, side, (float)(2 * m * m)};
        fine_border_midpoints(edges, m);
        fine_inside_midpoints(edges, m);
    }
    return true;
}

void release_fine_terrain()
{
    release_buffer(fine_vertices);
    fine_vertices = nullptr;
}

int32_t build_fine_terrain(uint32_t side, const uint32_t* heights)
{
    if (!heights || !terrain_side_valid(side)) return -1;
    const size_t points = (size_t)side * side;
    // One vector-friendly pass (max_element's position tracking is not).
    uint32_t highest = 0;
    for (size_t k = 0; k < points; k++) highest = std::max(highest, heights[k]);
    if (highest > FINE_STEP_MAX) return -1;

    release_buffer(terrain_vertices);
    terrain_vertices = nullptr;
    release_fine_terrain();
    terrain_side = side;
    terrain_levels = 2 * log2_exact(side - 1);
    vertex_count = records_for_side(side);
    uint32_t xs[9], ys[9], grid[9];
    base_positions(side, xs, ys);
    for (int v = 0; v < 9; v++) {
        grid[v] = ys[v] * side + xs[v];
        base_vertices[v] = {(int16_t)xs[v], (int16_t)ys[v], (float)heights[grid[v]] * fine_unit};
    }

    const size_t half = (points + 1) / 2;
    FineBounds* work = (FineBounds*)calloc(half, sizeof(FineBounds));
    advise_huge_pages(work, half * sizeof(FineBounds));
    fine_vertices =
        (FineVertex*)alloc_buffer((uint32_t)vertex_count * (uint32_t)sizeof(FineVertex));
    advise_huge_pages(fine_vertices, (size_t)vertex_count * sizeof(FineVertex));
    // The fill an eighth at a time, as the byte build, to give up soon on
    // an interrupt.
    bool whole = work && fine_vertices && compute_fine_errors_and_radii(heights, side, work);
    const FineFill c{heights, work, fine_vertices};
    const uint32_t depth = terrain_levels - 2;
    for (uint32_t r = 0; whole && r < 8; r++) {
        if (!(whole = !terrain_interrupted())) break;
        const RootTriangle t = root_triangle(r);
        fine_fill_node(c, t.apex, t.split, grid[t.a], grid[t.apex], grid[t.b], depth);
    }
    free(work);
    if (!whole) {
        // No half-built hierarchy: nothing to save or refine.
        release_fine_terrain();
        terrain_levels = 0;
        return -1;
    }
    if (terrain_ready_hook) terrain_ready_hook();
    return 0;
}

uint64_t fine_cache_size(uint32_t side)
{
    return FINE_CACHE_RECORDS_AT + sizeof(FineVertex) * (uint64_t)records_for_side(side);
}

int32_t install_fine_terrain(uint8_t* cache, size_t size, const FineCacheHeader& expected,
                             FineCacheHeader* found)
{
    if (!cache || size < sizeof(FineCacheHeader)) return -1;
    FineCacheHeader h;
    memcpy(&h, cache, sizeof h);
    if (memcmp(h.magic, fine_magic, sizeof fine_magic) != 0 || h.version != FINE_CACHE_VERSION ||
        h.side != expected.side || !terrain_side_valid(h.side) || h.height_scale != FINE_STEPS ||
        memcmp(&h.vertical_scale, &expected.vertical_scale, sizeof(float)) != 0 ||
        h.source_hash != expected.source_hash || size != fine_cache_size(h.side))
        return -1;
    memcpy(base_vertices, cache + sizeof h, sizeof base_vertices);
    fine_vertices = (FineVertex*)(cache + FINE_CACHE_RECORDS_AT);
    terrain_vertices = nullptr;
    terrain_side = h.side;
    terrain_levels = 2 * log2_exact(h.side - 1);
    vertex_count = records_for_side(h.side);
    if (found) *found = h;
    return 0;
}

int32_t load_fine_terrain(const char* name, const FineCacheHeader& expected, FineCacheHeader* found)
{
    uint32_t size = 0;
    uint8_t* file = (uint8_t*)load_file(name, &size);
    if (!file) return -1;
    TerrainVertex* previous = terrain_vertices;
    FineVertex* previous_fine = fine_vertices;
    if (install_fine_terrain(file, size, expected, found) < 0) {
        release_buffer(file);
        return -1;
    }
    release_buffer(previous);
    release_buffer(previous_fine);
    return terrain_ready_hook ? terrain_ready_hook() : 0;
}

int32_t save_fine_terrain(const char* path, const FineCacheHeader& header)
{
    if (terrain_levels == 0 || !fine_vertices || !path) return -1;
    if (file_kind(path) == FILE_OTHER) return -1;
    FineCacheHeader h = header;
    memcpy(h.magic, fine_magic, sizeof fine_magic);
    h.version = FINE_CACHE_VERSION;
    h.side = terrain_side;
    h.height_scale = FINE_STEPS;
    // As the byte cache: written beside it under a name made new, then
    // renamed over it; in pieces, to give up soon on an interrupt.
    char temporary[512];
    const int length =
        snprintf(temporary, sizeof temporary, "%s.%u%s", path, process_id(), TEMPORARY_SUFFIX);
    if (length < 0 || (size_t)length >= sizeof temporary) return -1;
    FILE* file = create_new_file(temporary);
    if (!file) return errno > 0 ? errno : -1;
    mark_temporary_file(temporary);
    bool whole = fwrite(&h, sizeof h, 1, file) == 1 &&
                 fwrite(base_vertices, sizeof base_vertices, 1, file) == 1;
    const size_t piece = (size_t)1 << 19;  // 4 MB of records
    for (size_t done = 0; whole && done < (size_t)vertex_count; done += piece) {
        const size_t count = std::min(piece, (size_t)vertex_count - done);
        whole = !terrain_interrupted() &&
                fwrite(fine_vertices + done, sizeof(FineVertex), count, file) == count;
    }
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

// The fine heights back from the records: 2 h(m) = h(a) + h(b) + delta,
// exact in integers; the heights go down the walk with the triangles.
void fine_grid_node(const FineVertex* records, uint32_t* h, uint32_t p, uint32_t i, uint32_t a,
                    uint32_t q, uint32_t b, uint32_t ha, uint32_t hq, uint32_t hb, uint32_t n)
{
    const uint32_t m = (a + b) / 2;
    const uint32_t hm = (uint32_t)((int64_t)ha + hb + records[i].delta) / 2;
    h[m] = hm;
    if (n == 1) return;
    fine_grid_node(records, h, i, child_index(p, i, 0), q, m, b, hq, hm, hb, n - 1);
    fine_grid_node(records, h, i, child_index(p, i, 1), a, m, q, ha, hm, hq, n - 1);
}

}  // namespace

uint32_t* fine_height_grid()
{
    if (terrain_levels == 0 || !fine_vertices) return nullptr;
    const uint32_t side = terrain_side;
    uint32_t* h = (uint32_t*)malloc((size_t)side * side * sizeof(uint32_t));
    if (!h) return nullptr;
    uint32_t grid[9], z[9];
    for (int v = 0; v < 9; v++) {
        grid[v] = (uint32_t)base_vertices[v].y * side + (uint32_t)base_vertices[v].x;
        z[v] = (uint32_t)std::lround(base_vertices[v].z * (float)FINE_STEPS);
        h[grid[v]] = z[v];
    }
    const uint32_t depth = terrain_levels - 2;
    for (uint32_t r = 0; r < 8; r++) {
        const RootTriangle t = root_triangle(r);
        fine_grid_node(fine_vertices, h, t.apex, t.split, grid[t.a], grid[t.apex], grid[t.b],
                       z[t.a], z[t.apex], z[t.b], depth);
    }
    return h;
}
