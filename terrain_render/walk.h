// walk.h - what the refinement walks of the plain and the SSE routine share:
// the record indices of a split's children and grandchildren, the walk's
// triangle and its step down, the strip append (the routines differ only in
// how a vertex is stored), and, on SSE2, the four-lane layout of a test.
#pragma once
#include <cstdint>
#include "terrain_render/strip.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define WALK_SSE2 1
#endif

// GCC on x86-64 builds the plain walk a second time for AVX, chosen at run
// time; WALK_AVX_INLINE marks what only that build calls.
// TERRAIN_REFINE_SCALAR builds the portable path alone, for its tests.
#if defined(WALK_SSE2) && defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && \
    !defined(TERRAIN_REFINE_SCALAR)
#include <immintrin.h>
#define WALK_AVX 1
#define WALK_AVX_INLINE inline __attribute__((target("avx"), always_inline))
#endif

// The tests are the body of a walk; a call would pass their results through
// memory.
#if defined(__GNUC__)
#define WALK_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define WALK_INLINE __forceinline
#else
#define WALK_INLINE inline
#endif

// Record indices of the two children of the split `split` whose apex is
// `apex_id`: the first child's, then the second's.
inline void child_records(int32_t apex_id, uint32_t split, uint32_t out[2])
{
    out[0] = child_index((uint32_t)apex_id, split, 0);
    out[1] = child_index((uint32_t)apex_id, split, 1);
}

// Record indices of the grandchildren of the split `split` whose first
// child has the record first_child: the first child's two, then the second
// child's two.  The second and the third are the same vertex, the midpoint
// of the edge from the apex to the split, which both children have as a
// hypotenuse; the fourth is child_index at t = 2 (the second child's record
// is the first's plus one in its group of four).
// Index is uint32_t or size_t: the law in 32 bits either way (record indices
// stay below 2^32), a size_t ready for addressing without a widening each.
template <class Index>
inline void grandchild_records(uint32_t split, uint32_t first_child, Index out[4])
{
    const Index group = child_group(split);
    out[0] = group + child_slot(split, first_child, 0);
    out[1] = out[2] = group + child_slot(split, first_child, 1);
    out[3] = group + child_slot(split, first_child, 2);
}

// The triangle a walk holds and what it knows of it a step ahead: (apex_id,
// split, first, apex, second) splits at m, and its children's tests are
// made: kids (bit c: child c splits) and their split points m_kids.  (The
// children's records follow from apex_id and split: child_records.)  L is
// the routine's level state; L::child<c>(levels of the grandchildren its
// quad test made, or none) is child c's; L::Corner is the routine's corner
// (named there: a vector type as a template argument would lose its
// attributes).
template <class L>
struct WalkTriangle {
    using P = typename L::Corner;
    P first, apex, second, m, m_kids[2];
    int32_t apex_id, kids;
    uint32_t split;
    L level;
};

// The walk's one step down: child c of t, the first (apex, m, second) for
// c = 0, the second (first, m, apex) for c = 1, whose record is child[c]
// (child_records of t).  Its own children's tests are those of
// grandchildren 2c and 2c + 1 of t's quad test: split bits g, points gm,
// levels glevels.
template <int c, class L, class G>
WALK_INLINE WalkTriangle<L> walk_child(const WalkTriangle<L>& t, const uint32_t child[2], int32_t g,
                                       const typename L::Corner gm[4], const G& glevels)
{
    static_assert(c == 0 || c == 1);
    WalkTriangle<L> k;
    k.first = c == 0 ? t.apex : t.first;
    k.apex = t.m;
    k.second = c == 0 ? t.second : t.apex;
    k.m = t.m_kids[c];
    // Grandchildren 1 and 2 are one vertex, tested in two lanes with the
    // same operations: lane 1's point serves both, and lane 2's is left
    // for the compiler to drop.
    k.m_kids[0] = gm[c == 0 ? 0 : 1], k.m_kids[1] = gm[2 * c + 1];
    k.apex_id = (int32_t)t.split;
    k.kids = c == 0 ? g & 3 : g >> 2;
    k.split = child[c];
    k.level = t.level.template child<c>(glevels);
    return k;
}

// The split bound in one comparison: while the vertex count stays at or
// below the result, both the vertex and the index limit hold, since an
// append adds one vertex and at most two index slots; past it the walk
// compares both.  count and index are the writer's when the walk starts.
inline int32_t walk_sure_limit(int32_t count, const uint32_t* index, int32_t vertex_limit,
                               const uint32_t* index_limit)
{
    const int64_t slots = index_limit - index;
    const int64_t by_index = slots < 0 ? (int64_t)count - 1 : count + slots / 2;
    return (int32_t)(by_index < vertex_limit ? by_index : vertex_limit);
}

// Past the bound no split is made: count and index are the writer's.
inline bool walk_past_bound(int32_t count, const uint32_t* index, int32_t sure_limit,
                            int32_t vertex_limit, const uint32_t* index_limit)
{
    return count > sure_limit && !(count <= vertex_limit && index <= index_limit);
}

// The strip append.  W holds the writer state (vertex, index, count, last,
// second_last, parity); put(at) stores the appended vertex at the vertex
// cursor.  The repeat candidate is written at the cursor every time and the
// real index goes one slot further when the parity is unchanged, overwriting
// it otherwise.  The skip of a vertex already among the last two is a
// branch: its outcome follows the walk's regular pattern closely enough to
// be predicted, and a skipped append then costs no stores (masks instead
// measured slower).  Needs one append before it: the look-back reads two
// slots behind the cursor.
//
// What the walks know of the last two: a vertex always comes with the same
// parity (its level's), last is the vertex appended last and second_last
// the one appended last of the other parity.  So after x and then y of the
// other parity, each appended or skipped, the last two are x and y: x again
// right after is a skip, and the walks leave it out; a vertex known to be
// neither goes through walk_append_new, without the test.
template <class W, class Put>
inline void walk_append_new(W& w, int32_t id, int32_t parity, Put put)
{
    const int32_t same = (int32_t)(parity == w.parity);
    w.index[0] = w.index[-2];
    w.index[same] = (uint32_t)w.count;
    put(w.vertex);
    w.index += 1 + same;
    w.vertex++;
    w.count++;
    w.second_last = same ? w.second_last : w.last;
    w.parity = parity;
    w.last = id;
}

template <class W, class Put>
inline void walk_append(W& w, int32_t id, int32_t parity, Put put)
{
    if (id == w.last || id == w.second_last) return;
    walk_append_new(w, id, parity, put);
}

#ifdef WALK_SSE2
// Four-lane tests.  A triangle corner is an (x, y, z, 0) vector; a test takes
// the hypotenuses of four split vertices, one a lane, and works on their
// midpoints transposed: x, y and z a vector each, lane j the j-th split.
struct WalkLanes {
    __m128 x, y, z;
};

// The midpoints of the hypotenuses (aj, bj), transposed.  Halving the sum
// of two grid coordinates is exact: the midpoint is a grid point.
WALK_INLINE WalkLanes walk_midpoints(__m128 a0, __m128 b0, __m128 a1, __m128 b1, __m128 a2,
                                     __m128 b2, __m128 a3, __m128 b3)
{
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 mid0 = _mm_mul_ps(_mm_add_ps(a0, b0), half);
    const __m128 mid1 = _mm_mul_ps(_mm_add_ps(a1, b1), half);
    const __m128 mid2 = _mm_mul_ps(_mm_add_ps(a2, b2), half);
    const __m128 mid3 = _mm_mul_ps(_mm_add_ps(a3, b3), half);
    const __m128 t0 = _mm_unpacklo_ps(mid0, mid1), t1 = _mm_unpacklo_ps(mid2, mid3);
    const __m128 t2 = _mm_unpackhi_ps(mid0, mid1), t3 = _mm_unpackhi_ps(mid2, mid3);
    return WalkLanes{_mm_movelh_ps(t0, t1), _mm_movehl_ps(t1, t0), _mm_movelh_ps(t2, t3)};
}

// The records i[0..3], one a lane, as 32-bit words: radius in the low 16
// bits, delta above it, error in the top byte.
template <class Index>
WALK_INLINE __m128i walk_records(const uint32_t* records, const Index i[4])
{
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128((int)records[i[0]]),
                                                 _mm_cvtsi32_si128((int)records[i[1]])),
                              _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)records[i[2]]),
                                                 _mm_cvtsi32_si128((int)records[i[3]])));
}
WALK_INLINE __m128 walk_radius(__m128i records)
{
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(records, 16), 16));
}
WALK_INLINE __m128 walk_delta(__m128i records)
{
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(records, 8), 24));
}
WALK_INLINE __m128 walk_error(__m128i records)
{
    return _mm_cvtepi32_ps(_mm_srli_epi32(records, 24));
}

// The lanes back to four (x, y, z, 0) points, z being the morphed heights.
WALK_INLINE void walk_points(__m128 x, __m128 y, __m128 z, __m128 out[4])
{
    const __m128 xy_lo = _mm_unpacklo_ps(x, y), xy_hi = _mm_unpackhi_ps(x, y);
    const __m128 z_lo = _mm_unpacklo_ps(z, _mm_setzero_ps());
    const __m128 z_hi = _mm_unpackhi_ps(z, _mm_setzero_ps());
    out[0] = _mm_movelh_ps(xy_lo, z_lo);
    out[1] = _mm_movehl_ps(z_lo, xy_lo);
    out[2] = _mm_movelh_ps(xy_hi, z_hi);
    out[3] = _mm_movehl_ps(z_hi, xy_hi);
}
#endif
