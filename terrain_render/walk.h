// walk.h - what the refinement walks of the plain and the SSE routine share:
// the record indices of a split's children and grandchildren, and the strip
// append (the routines differ only in how a vertex is stored).
#pragma once
#include <cstdint>
#include "terrain_render/render.h"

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
    const uint32_t low = split + 2 * (uint32_t)apex_id - 2;
    const uint32_t base = 4 * (uint32_t)apex_id - 11;
    out[0] = base + (low & 3);
    out[1] = base + ((low + 1) & 3);
}

// Record indices of the grandchildren of the split `split` whose children
// are first_child and first_child + 1 (mod 4), as child_records gives them:
// the first child's two, then the second child's two.  The second and the
// third are the same vertex, the midpoint of the edge from the apex to the
// split, which both children have as a hypotenuse.
inline void grandchild_records(uint32_t split, uint32_t first_child, uint32_t out[4])
{
    const uint32_t low = first_child + 2 * split - 2;
    const uint32_t base = 4 * split - 11;
    out[0] = base + (low & 3);
    out[1] = out[2] = base + ((low + 1) & 3);
    out[3] = base + ((low + 2) & 3);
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
template <class W, class Put>
inline void walk_append(W& w, int32_t id, int32_t parity, Put put)
{
    if (id == w.last || id == w.second_last) return;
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
