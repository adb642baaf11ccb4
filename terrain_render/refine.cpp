// View-dependent refinement of the bintree into one triangle strip (the
// plain routine) and the strip writer shared with the SSE routine.  The
// walk itself is refine_walk.inc, built here once for the baseline and,
// where the compiler can, once more for AVX, which refine_terrain takes
// where the processor and the system have it.
#include "terrain_render/records.h"
#include "terrain_render/strip.h"
#include "terrain_render/walk.h"

const float activation_factor = 97.78f;
const float full_morph_factor = 65.18667f;

ViewState refine_view;
float refine_detail = 1.0f;
StripVertex* strip_vertex_cursor = nullptr;
uint32_t* strip_index_cursor = nullptr;
int32_t strip_vertex_count = 0;
int32_t strip_last_id = -1;
int32_t strip_second_last_id = -1;
int32_t strip_parity = 0;
int32_t strip_split_vertex_limit = 0;
const uint32_t* strip_split_index_limit = nullptr;
uint32_t strip_capacity_refusals = 0;
static const uint32_t* strip_index_start = nullptr;  // slot 0 of the buffer

void strip_reset(StripVertex* vertices, uint32_t* indices, uint32_t vertex_capacity,
                 uint32_t index_capacity)
{
    indices[0] = 0;
    strip_vertex_cursor = vertices;
    strip_index_cursor = indices + 1;
    strip_index_start = indices;
    strip_vertex_count = 0;
    strip_last_id = -1;
    strip_second_last_id = -1;
    strip_parity = 0;
    strip_capacity_refusals = 0;
    // A split is allowed while count + reserve vertices and cursor + twice
    // the reserve slots plus the closing 0 still fit.
    const int64_t reserve = strip_reserve(terrain_levels);
    int64_t vertex_limit = (int64_t)vertex_capacity - reserve;
    int64_t index_limit = (int64_t)index_capacity - 2 * reserve - 1;
    if (vertex_limit < 0 || index_limit < 0) vertex_limit = -1, index_limit = 0;
    strip_split_vertex_limit = (int32_t)vertex_limit;
    strip_split_index_limit = indices + index_limit;
}

int32_t strip_close(const uint32_t* indices)
{
    *strip_index_cursor = 0;
    return (int32_t)(strip_index_cursor - indices);
}

namespace {

// The writer state in locals for the length of a refinement.
struct Writer {
    StripVertex* vertex;
    uint32_t* index;
    const uint32_t* index_start;
    int32_t count;
    int32_t last;
    int32_t second_last;
    int32_t parity;
};

inline void append(Writer& w, int32_t id, BaseVertex v, int32_t parity)
{
    if (id == w.last || id == w.second_last) return;
    if (parity == w.parity) {
        // The repeat turns the strip; slot 0 stands in before the strip.
        const uint32_t* back = w.index - 2 < w.index_start ? w.index_start : w.index - 2;
        *w.index++ = *back;
    } else {
        w.parity = parity;
        w.second_last = w.last;
    }
    *w.index++ = (uint32_t)w.count;
    w.vertex->x = (float)v.x;
    w.vertex->y = (float)v.y;
    w.vertex->z = v.z;
    w.vertex++;
    w.count++;
    w.last = id;
}

// The walk tests the four grandchildren of a split together, with exactly
// the arithmetic of the literal routine in every lane (the same IEEE
// operations in the same order, nothing fused, a true division), so its
// strip is the literal one bit for bit.  On SSE2 the four share the lanes of
// one vector; a corner is then (x, y, z, 0).  Grid x and y are carried as
// floats: the midpoint of two bintree corners is a grid point, so halving
// the float sum is exact and equals the integer halving.
//
// Inside the walk the level word keeps its count in bits 0 to 7 and the
// plane-inside set above it, plane p at bit 8 + p.
constexpr uint32_t INSIDE_SHIFT = 8;
constexpr uint32_t LEVEL_COUNT = 0xFF;
[[maybe_unused]] constexpr uint32_t INSIDE_ALL = 0x1F;  // all five planes

// TERRAIN_REFINE_SCALAR builds the portable path on any processor, so that
// its tests run here too.
#if defined(WALK_SSE2) && !defined(TERRAIN_REFINE_SCALAR)

using Point = __m128;

inline Point point(const BaseVertex& v) { return _mm_set_ps(0.0f, v.z, (float)v.y, (float)v.x); }

// The whole vertex in one store: the fourth lane of a corner is 0, so the
// fourth word, which nothing reads, is 0 as well.
inline void put_point(StripVertex* at, Point v) { _mm_storeu_ps(&at->x, v); }

// The level words of a four-lane test, one a lane: (a, a, b, b) for the
// children of two triangles with the words a and b.
using LaneWords = __m128i;
inline LaneWords lane_words(uint32_t a, uint32_t b)
{
    return _mm_shuffle_epi32(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)a), _mm_cvtsi32_si128((int)b)),
        _MM_SHUFFLE(1, 1, 0, 0));
}
inline LaneWords less_one(LaneWords w) { return _mm_sub_epi32(w, _mm_set1_epi32(1)); }
template <int c>
inline uint32_t lane_word(LaneWords w)  // lane 2c
{
    return (uint32_t)_mm_cvtsi128_si32(c == 0 ? w : _mm_unpackhi_epi64(w, w));
}
// Lanes 2c and 2c + 1 of w as (2c, 2c, 2c + 1, 2c + 1).
template <int c>
inline LaneWords spread_pair(LaneWords w)
{
    return c == 0 ? _mm_shuffle_epi32(w, _MM_SHUFFLE(1, 1, 0, 0))
                  : _mm_shuffle_epi32(w, _MM_SHUFFLE(3, 3, 2, 2));
}

#else

struct Point {
    float x, y, z;
};

inline Point point(const BaseVertex& v) { return Point{(float)v.x, (float)v.y, v.z}; }

inline void put_point(StripVertex* at, Point v)
{
    at->x = v.x;
    at->y = v.y;
    at->z = v.z;
}

struct LaneWords {
    uint32_t w[4];
};
inline LaneWords lane_words(uint32_t a, uint32_t b) { return LaneWords{{a, a, b, b}}; }
inline LaneWords less_one(LaneWords w)
{
    return LaneWords{{w.w[0] - 1, w.w[1] - 1, w.w[2] - 1, w.w[3] - 1}};
}
template <int c>
inline uint32_t lane_word(LaneWords w)
{
    return w.w[2 * c];
}
template <int c>
inline LaneWords spread_pair(LaneWords w)
{
    return LaneWords{{w.w[2 * c], w.w[2 * c], w.w[2 * c + 1], w.w[2 * c + 1]}};
}

#endif

// The walk's data is defined here, outside both builds, because walk.h's
// templates (built for the baseline) call into it: code of the AVX build
// is not inlined into them.  So is the vertex store of an append, which a
// lambda of the AVX build would turn into a call.
struct PutPoint {
    const Point& v;
    void operator()(StripVertex* at) const { put_point(at, v); }
};

// The level state of the walk: the triangle's level word and its
// children's, which their tests made (with the inside bits they found),
// laid out as the lanes of their own children's test: (first, first,
// second, second).
struct Levels {
    using Corner = Point;
    uint32_t word;
    LaneWords kids;

    template <int c>
    WALK_INLINE Levels child(const LaneWords& glevels) const
    {
        return Levels{lane_word<c>(kids), spread_pair<c>(glevels)};
    }
};

using Triangle = WalkTriangle<Levels>;

// A split whose first child is being refined: the apex append and the
// second child b come when it is done, b with its own tests already made.
struct Pending {
    Triangle b;
    int32_t apex_id;  // the split's; its apex is b.second, its split b.apex_id at b.apex
    int32_t b_split;
};

// The walk for the baseline instruction set.
namespace walk_baseline {
#include "terrain_render/refine_walk.inc"
}  // namespace walk_baseline

#ifdef WALK_AVX
// The same walk for AVX: the same operations in the same order, so the
// same strip.  Only 128-bit vectors: nothing here needs a 32-byte aligned
// stack slot, which MinGW's GCC cannot give.
#pragma GCC push_options
#pragma GCC target("avx,prefer-vector-width=128")
#define REFINE_WALK_AVX 1
namespace walk_avx {
#include "terrain_render/refine_walk.inc"
}  // namespace walk_avx
#undef REFINE_WALK_AVX
#pragma GCC pop_options
#endif

}  // namespace

void strip_append(int32_t id, BaseVertex vertex, int32_t parity)
{
    Writer w{strip_vertex_cursor, strip_index_cursor,   strip_index_start, strip_vertex_count,
             strip_last_id,       strip_second_last_id, strip_parity};
    append(w, id, vertex, parity);
    strip_vertex_cursor = w.vertex;
    strip_index_cursor = w.index;
    strip_vertex_count = w.count;
    strip_last_id = w.last;
    strip_second_last_id = w.second_last;
    strip_parity = w.parity;
}

void refine_terrain_baseline()
{
    if (fine_vertices)
        walk_baseline::refine_records(fine_vertices);
    else
        walk_baseline::refine_records(terrain_vertices);
}

void refine_terrain()
{
#ifdef WALK_AVX
    // The check covers the system's saving of the AVX state too (XGETBV),
    // not only the processor's flag.
    if (__builtin_cpu_supports("avx")) {
        if (fine_vertices)
            walk_avx::refine_records(fine_vertices);
        else
            walk_avx::refine_records(terrain_vertices);
        return;
    }
#endif
    refine_terrain_baseline();
}
