// walk_append.h - the strip append inside the refinement walks, shared by
// the plain and the SSE routine (they differ only in how a vertex is stored).
//
// The repeat candidate is written at the cursor every time and the real index
// goes one slot further when the parity is unchanged, overwriting it
// otherwise.  The skip of a vertex already among the last two is a branch:
// its outcome follows the walk's regular pattern closely enough to be
// predicted, and a skipped append then costs no stores (masks instead
// measured slower).  Needs one append before it: the look-back reads two
// slots behind the cursor.
#pragma once
#include <cstdint>
#include "terrain_render/render.h"

// W holds the writer state (vertex, index, count, last, second_last,
// parity); put(at) stores the appended vertex at the vertex cursor.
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
