// The processor-specific refinement, on SSE/SSE2: the same walk, appends and
// activation test as refine_terrain (four split vertices a test, one a
// lane), with left/right culling at height 1, a reciprocal estimate for the
// morph, an append without a branch on the parity (the repeat is always
// written) and non-temporal vertex stores.  The writer state lives in locals
// while it runs.
#include "terrain_render/records.h"
#include "terrain_render/strip.h"
#include "terrain_render/walk.h"

#ifdef WALK_SSE2
#include <xmmintrin.h>

namespace {

// A triangle corner: (x, y, z, 0) as floats; the packed grid position is
// made from x and y when the vertex is written.
using Corner = __m128;

struct Walk {
    StripVertex* vertex;
    uint32_t* index;
    int32_t count;
    int32_t last;
    int32_t second_last;
    int32_t parity;
    int32_t vertex_limit;
    const uint32_t* index_limit;
    int32_t sure_limit;  // walk_sure_limit
    uint32_t refusals;
};

// What the tests read: the records and the view, each value in all four
// lanes.
template <class Record>
struct Tests {
    const Record* records;
    __m128 eye_x, eye_y, eye_z;
    __m128 activation, full_morph;
    __m128 left_x, left_y, left_c;  // c = nz + d: the planes at height 1
    __m128 right_x, right_y, right_c;
};

inline void stream8(void* at, __m128i value)
{
#if defined(__x86_64__) || defined(_M_X64)
    _mm_stream_si64((long long*)at, _mm_cvtsi128_si64(value));
#else
    _mm_stream_si32((int*)at, _mm_cvtsi128_si32(value));
    _mm_stream_si32((int*)at + 1, _mm_cvtsi128_si32(_mm_srli_si128(value, 4)));
#endif
}

inline void put_vertex(StripVertex* at, const Corner& c)
{
    const __m128i xyz = _mm_castps_si128(c);
    // x and y are grid coordinates below 32768: saturation never applies.
    const __m128i grid = _mm_packs_epi32(_mm_cvttps_epi32(c), _mm_setzero_si128());
    const __m128i z_packed = _mm_unpacklo_epi32(_mm_srli_si128(xyz, 8), grid);
    stream8(&at->z, z_packed);
    stream8(&at->x, xyz);
}

inline void append(Walk& w, int32_t id, const Corner& c, int32_t parity)
{
    walk_append(w, id, parity, [&](StripVertex* at) { put_vertex(at, c); });
}

// The tests of four split vertices at once, one a lane.  Each is the full
// test of the split vertex (activation, left and right planes) and its
// morphed point.
struct Quad {
    Corner m[4];
    int32_t split;  // bit j: lane j may be split
};

// Hypotenuse (aj, bj) with record index i[j] in lane j.
template <class Record>
WALK_INLINE Quad test_quad(const Tests<Record>& t, Corner a0, Corner b0, Corner a1, Corner b1,
                           Corner a2, Corner b2, Corner a3, Corner b3, const uint32_t i[4])
{
    const WalkLanes mid = walk_midpoints(a0, b0, a1, b1, a2, b2, a3, b3);
    const __m128 x = mid.x, y = mid.y, z = mid.z;
    const WalkFields fields = walk_fields(t.records, i);
    const __m128 radius = fields.radius;
    const __m128 error = fields.error;
    const __m128 delta = fields.delta;
    const __m128 dx = _mm_sub_ps(x, t.eye_x), dy = _mm_sub_ps(y, t.eye_y),
                 dz = _mm_sub_ps(z, t.eye_z);
    const __m128 d2 =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
    const __m128 s_out = _mm_add_ps(_mm_mul_ps(t.activation, error), radius);
    const __m128 s_in = _mm_add_ps(_mm_mul_ps(t.full_morph, error), radius);
    const __m128 s_out2 = _mm_mul_ps(s_out, s_out);
    const __m128 t_out = _mm_sub_ps(s_out2, d2);
    const int32_t active = _mm_movemask_ps(_mm_cmpgt_ps(t_out, _mm_setzero_ps()));
    // Left and right planes at height 1.
    const __m128 left =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(t.left_x, x), _mm_mul_ps(t.left_y, y)), t.left_c);
    const __m128 right =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(t.right_x, x), _mm_mul_ps(t.right_y, y)), t.right_c);
    const int32_t culled =
        _mm_movemask_ps(_mm_or_ps(_mm_cmpgt_ps(left, radius), _mm_cmpgt_ps(right, radius)));
    const __m128 band = _mm_sub_ps(s_out2, _mm_mul_ps(s_in, s_in));
    const __m128 blend = _mm_min_ps(_mm_mul_ps(t_out, _mm_rcp_ps(band)), _mm_set1_ps(1.0f));
    const __m128 zm = _mm_add_ps(z, _mm_mul_ps(delta, blend));
    Quad q;
    walk_points(x, y, zm, q.m);
    q.split = active & ~culled;
    return q;
}

// The level state of the walk: the triangle's level, decremented (0 at the
// finest level, whose triangles are never split, nor their split vertices
// tested).
struct Level {
    using Corner = ::Corner;
    uint32_t count;

    template <int c>
    WALK_INLINE Level child(const uint32_t*) const
    {
        return Level{count - 1};
    }
};

using Triangle = WalkTriangle<Level>;

// A split waiting for its second child b, b with its own tests already made.
struct Pending {
    Triangle b;
    int32_t apex_id;  // the split's; its apex is b.second, its split b.apex_id at b.apex
    int32_t b_split;
};

// One root triangle and everything below it, on an explicit stack (no
// nested calls; the walk state stays in registers).  The loop holds one
// triangle that splits, with the tests of its two children already made one
// step before, so the branch on them waits for nothing; when a child splits,
// the four grandchildren are tested at once, a step before their outcome is
// needed.  A first child that stays whole is the append of m, and the second
// child follows at once; a first child that splits puts the second on the
// stack.
template <class Record>
void refine_root(Walk& walk, const Tests<Record>& t, int32_t apex_id, uint32_t split, Corner first,
                 Corner apex, Corner second, uint32_t level)
{
    Walk w = walk;
    Pending stack[64];
    Pending* top = stack;
    Triangle n;
    n.apex_id = apex_id, n.split = split, n.first = first, n.apex = apex, n.second = second;
    n.level.count = level - 1;
    {
        uint32_t child[2];
        child_records(apex_id, split, child);
        uint32_t ids[4] = {split, child[0], child[1], child[1]};
        if (n.level.count == 0) goto whole;
        // The root and, unless they are of the finest level, its children.
        if (n.level.count == 1) ids[1] = ids[2] = ids[3] = split;
        const Quad q = test_quad(t, first, second, apex, second, first, apex, first, apex, ids);
        if (!(q.split & 1)) goto whole;
        n.m = q.m[0];
        n.m_kids[0] = q.m[1];
        n.m_kids[1] = q.m[2];
        n.kids = n.level.count == 1 ? 0 : q.split >> 1 & 3;
    }
    for (;;) {
        // n splits at m; its children's outcomes are kids and their split
        // points m_kids.
        if (walk_past_bound(w.count, w.index, w.sure_limit, w.vertex_limit, w.index_limit)) {
            w.refusals++;
            goto whole;
        }
        {
            const int32_t parity = (int32_t)(n.level.count & 1);
            // Grandchildren: the first child (apex, m, second) has the
            // hypotenuses (m, second) and (apex, m), the second child
            // (first, m, apex) has (m, apex) and (first, m).
            Quad g{};  // grandchildren left untested do not split
            uint32_t child[2];
            child_records(n.apex_id, n.split, child);
            if (n.kids && n.level.count > 2) {
                uint32_t ids[4];
                grandchild_records(n.split, child[0], ids);
                g = test_quad(t, n.m, n.second, n.apex, n.m, n.m, n.apex, n.first, n.m, ids);
            }
            switch (n.kids) {
            case 0:
                // Both children whole: m and the apex (m again, the second
                // child's apex, is a skip).
                append(w, (int32_t)n.split, n.m, parity ^ 1);
                append(w, n.apex_id, n.apex, parity);
                goto resume;
            case 2:
                append(w, (int32_t)n.split, n.m, parity ^ 1);
                append(w, n.apex_id, n.apex, parity);
                n = walk_child<1>(n, child, g.split, g.m, nullptr);
                continue;
            default:
                _mm_prefetch((const char*)(t.records + child_group(child[0])), _MM_HINT_T0);
                _mm_prefetch((const char*)(t.records + child_group(child[1])), _MM_HINT_T0);
                *top++ =
                    Pending{walk_child<1>(n, child, g.split, g.m, nullptr), n.apex_id, n.kids >> 1};
                n = walk_child<0>(n, child, g.split, g.m, nullptr);
                continue;
            }
        }
    whole:
        append(w, n.apex_id, n.apex, (int32_t)(n.level.count & 1));
    resume:
        for (;;) {
            if (top == stack) {
                walk = w;
                return;
            }
            const Pending& f = *--top;
            // The split's apex, then its second child b.
            append(w, f.apex_id, f.b.second, (int32_t)(f.b.level.count & 1) ^ 1);
            if (f.b_split) {
                n = f.b;
                break;
            }
            append(w, f.b.apex_id, f.b.apex, (int32_t)(f.b.level.count & 1));
        }
    }
}

Corner corner(const BaseVertex& b) { return _mm_set_ps(0.0f, b.z, (float)b.y, (float)b.x); }

template <class Record>
void refine_records_sse(const Record* records)
{
    strip_last_id = -1;
    strip_second_last_id = -1;
    strip_parity = 0;
    strip_vertex_count = 0;
    Walk w;
    w.vertex = strip_vertex_cursor;
    w.index = strip_index_cursor;
    w.count = 0;
    w.last = -1;
    w.second_last = -1;
    w.parity = 0;
    Tests<Record> t;
    t.records = records;
    const ViewState& view = refine_view;
    t.eye_x = _mm_set1_ps(view.eye[0]);
    t.eye_y = _mm_set1_ps(view.eye[1]);
    t.eye_z = _mm_set1_ps(view.eye[2]);
    t.activation = _mm_set1_ps(activation_factor * refine_detail);
    t.full_morph = _mm_set1_ps(full_morph_factor * refine_detail);
    const float* l = view.planes[0];
    const float* r = view.planes[1];
    t.left_x = _mm_set1_ps(l[0]);
    t.left_y = _mm_set1_ps(l[1]);
    t.left_c = _mm_set1_ps(l[2] + l[3]);
    t.right_x = _mm_set1_ps(r[0]);
    t.right_y = _mm_set1_ps(r[1]);
    t.right_c = _mm_set1_ps(r[2] + r[3]);
    w.vertex_limit = strip_split_vertex_limit;
    w.index_limit = strip_split_index_limit;
    w.sure_limit = walk_sure_limit(w.count, w.index, w.vertex_limit, w.index_limit);
    w.refusals = 0;

    Corner base[9];
    for (int i = 0; i < 9; i++) base[i] = corner(base_vertices[i]);
    const uint32_t depth = records && terrain_levels >= 4 ? terrain_levels - 2 : 1;

    // The first append is never a repeat; writing it plainly keeps the
    // speculative look-back of later appends inside the index part.
    *w.index++ = 0;
    put_vertex(w.vertex++, base[0]);
    w.count = 1;
    w.last = 0;
    w.parity = 1;
    for (int i = 0; i < 4; i++) {
        const int k = (i + 1) & 3;
        if (i > 0) append(w, i, base[i], 1);
        refine_root(w, t, 5 + k, (uint32_t)(21 - 3 * i), base[4], base[5 + k], base[i], depth);
        append(w, 4, base[4], 0);
        refine_root(w, t, 5 + k, (uint32_t)(21 - 3 * k), base[k], base[5 + k], base[4], depth);
    }
    // The vertices must be complete before the buffer is published.
    _mm_sfence();
    strip_vertex_cursor = w.vertex;
    strip_index_cursor = w.index;
    strip_vertex_count = w.count;
    strip_last_id = w.last;
    strip_second_last_id = w.second_last;
    strip_parity = w.parity;
    strip_capacity_refusals += w.refusals;
}

}  // namespace

void refine_terrain_3dnow()
{
    if (fine_vertices)
        refine_records_sse(fine_vertices);
    else
        refine_records_sse(terrain_vertices);
}

#else

// Without SSE2 there is no processor-specific routine; has_3dnow_ext is
// never set on such processors.
void refine_terrain_3dnow() { refine_terrain(); }

#endif
