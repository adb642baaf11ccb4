// records.h - what the refinement reads from a hierarchy record, in either
// format: the byte records of terrain.h or the fine records of fine.h, as
// the floats the tests take (radius in grid units, error and offset in
// height units).  The refinement is one walk over the record type; these
// are the only places where the formats differ.
//
// Fine fields are scaled by powers of two (error / 32, delta / 512), so the
// floats are exact: a fully morphed fine vertex over parents at their full
// heights lands exactly on its own height.
#pragma once
#include <cstddef>
#include <cstdint>

#include "terrain_build/fine.h"
#include "terrain_build/terrain.h"
#include "terrain_render/walk.h"

struct RecordFields {
    float radius, error, delta;
};

inline RecordFields record_fields(const TerrainVertex& r)
{
    return {(float)r.radius, (float)r.error, (float)r.delta};
}

inline RecordFields record_fields(const FineVertex& r)
{
    return {(float)r.radius, (float)r.error * (1.0f / FINE_ERROR_STEPS),
            (float)r.delta * (1.0f / (2 * FINE_STEPS))};
}

#ifdef WALK_SSE2
// The records i[0..3], one a lane.
struct WalkFields {
    __m128 radius, error, delta;
};

template <class Index>
WALK_INLINE WalkFields walk_fields(const TerrainVertex* records, const Index i[4])
{
    const __m128i r = walk_records((const uint32_t*)records, i);
    return {walk_radius(r), walk_error(r), walk_delta(r)};
}

// Four fine records, one a lane, from their deltas and their words
// radius | error << 16.
WALK_INLINE WalkFields walk_fine_fields(__m128 deltas, __m128 words)
{
    const __m128i w = _mm_castps_si128(words);
    const __m128 radius = _mm_cvtepi32_ps(_mm_and_si128(w, _mm_set1_epi32(0xFFFF)));
    const __m128 error =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(w, 16)), _mm_set1_ps(1.0f / FINE_ERROR_STEPS));
    const __m128 delta =
        _mm_mul_ps(_mm_cvtepi32_ps(_mm_castps_si128(deltas)), _mm_set1_ps(1.0f / (2 * FINE_STEPS)));
    return {radius, error, delta};
}

template <class Index>
WALK_INLINE WalkFields walk_fields(const FineVertex* records, const Index i[4])
{
    static_assert(sizeof(FineVertex) == 8 && offsetof(FineVertex, delta) == 0 &&
                  offsetof(FineVertex, radius) == 4 && offsetof(FineVertex, error) == 6);
    // Two records a register: (delta, radius | error << 16) each.
    const __m128 r01 =
        _mm_castsi128_ps(_mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)(records + i[0])),
                                            _mm_loadl_epi64((const __m128i*)(records + i[1]))));
    const __m128 r23 =
        _mm_castsi128_ps(_mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)(records + i[2])),
                                            _mm_loadl_epi64((const __m128i*)(records + i[3]))));
    return walk_fine_fields(_mm_shuffle_ps(r01, r23, _MM_SHUFFLE(2, 0, 2, 0)),
                            _mm_shuffle_ps(r01, r23, _MM_SHUFFLE(3, 1, 3, 1)));
}

// The records of the grandchildren of the split `split` whose first child
// has the record first_child (grandchild_records), one a lane.
template <class Record>
WALK_INLINE WalkFields walk_grandchild_fields(const Record* records, uint32_t split,
                                              uint32_t first_child)
{
    size_t i[4];
    grandchild_records(split, first_child, i);
    return walk_fields(records, i);
}

#ifdef WALK_AVX
// The same in one load: the grandchildren's records are slots s, s + 1,
// s + 1 and s + 2 (mod 4) of split's group of four, and the permute reads
// the low two bits of each control lane (walk_grandchild_slots).  The whole
// group lies inside the records: a split's grandchildren are tested only
// above the finest level, whose records come after every group of the
// levels above.
WALK_AVX_INLINE __m128i walk_grandchild_slots(uint32_t split, uint32_t first_child)
{
    return _mm_add_epi32(_mm_set1_epi32((int)child_slot(split, first_child, 0)),
                         _mm_setr_epi32(0, 1, 1, 2));
}
WALK_AVX_INLINE WalkFields walk_grandchild_fields_avx(const TerrainVertex* records, uint32_t split,
                                                      uint32_t first_child)
{
    static_assert(sizeof(TerrainVertex) == 4);
    const __m128i group = _mm_loadu_si128((const __m128i*)(records + child_group(split)));
    const __m128i slots = walk_grandchild_slots(split, first_child);
    const __m128i r = _mm_castps_si128(_mm_permutevar_ps(_mm_castsi128_ps(group), slots));
    return {walk_radius(r), walk_error(r), walk_delta(r)};
}
WALK_AVX_INLINE WalkFields walk_grandchild_fields_avx(const FineVertex* records, uint32_t split,
                                                      uint32_t first_child)
{
    // The group in two loads of two records, (delta, radius | error << 16)
    // each, then the four deltas and the four words permuted alike.
    const float* group = (const float*)(records + child_group(split));
    const __m128 r01 = _mm_loadu_ps(group), r23 = _mm_loadu_ps(group + 4);
    const __m128i slots = walk_grandchild_slots(split, first_child);
    return walk_fine_fields(
        _mm_permutevar_ps(_mm_shuffle_ps(r01, r23, _MM_SHUFFLE(2, 0, 2, 0)), slots),
        _mm_permutevar_ps(_mm_shuffle_ps(r01, r23, _MM_SHUFFLE(3, 1, 3, 1)), slots));
}
#endif
#endif
