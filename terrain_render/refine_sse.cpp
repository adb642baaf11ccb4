// The processor-specific refinement, on SSE/SSE2: the same walk, appends and
// activation test as refine_terrain, with left/right culling at height 1, a
// reciprocal estimate for the morph, an append without a branch on the
// parity (the repeat is always written) and non-temporal vertex stores.  The
// writer state lives in locals while it runs.
#include "terrain_render/render.h"
#include "terrain_render/walk_append.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#include <xmmintrin.h>

namespace {

// A triangle corner: (x, y, z, 0) as floats; the packed grid position is
// made from x and y when the vertex is written.
struct Corner {
    __m128 v;
};

struct Walk {
    StripVertex* vertex;
    uint32_t* index;
    int32_t count;
    int32_t last;
    int32_t second_last;
    int32_t parity;
    const uint32_t* records;
    __m128 eye_xxyy;    // eye x, x, y, y
    __m128 eye_zz;      // eye z, z, 0, 0
    __m128 factors4;    // activation, activation, full morph, full morph
    __m128 plane_x4;    // nx of left, left, right, right
    __m128 plane_y4;    // ny likewise
    __m128 plane_c4;    // nz + d likewise
    __m128 low_lanes;   // all ones in lanes 0 and 1
    int32_t vertex_limit;
    const uint32_t* index_limit;
    uint32_t refusals;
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
    const __m128i xyz = _mm_castps_si128(c.v);
    // x and y are grid coordinates below 32768: saturation never applies.
    const __m128i grid = _mm_packs_epi32(_mm_cvttps_epi32(c.v), _mm_setzero_si128());
    const __m128i z_packed = _mm_unpacklo_epi32(_mm_srli_si128(xyz, 8), grid);
    stream8(&at->z, z_packed);
    stream8(&at->x, xyz);
}

inline void append(Walk& w, int32_t id, const Corner& c, int32_t parity)
{
    walk_append(w, id, parity, [&](StripVertex* at) { put_vertex(at, c); });
}

// The tests of two split vertices at once: lane 0 and lane 1 of every
// pair.  Each is the full test of the split vertex (activation, left and
// right planes) and its morphed point.
struct Pair {
    Corner m[2];
    int32_t split;  // bit 0: lane 0 may be split, bit 1: lane 1
};

// Hypotenuses (a0, b0) with record index i0 and (a1, b1) with i1.
inline Pair test_pair(const Walk& w, Corner a0, Corner b0, uint32_t i0, Corner a1, Corner b1,
                      uint32_t i1)
{
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 mid0 = _mm_mul_ps(_mm_add_ps(a0.v, b0.v), half);
    const __m128 mid1 = _mm_mul_ps(_mm_add_ps(a1.v, b1.v), half);
    const __m128 xy = _mm_unpacklo_ps(mid0, mid1);  // x0 x1 y0 y1
    const __m128 zz = _mm_unpackhi_ps(mid0, mid1);  // z0 z1 0 0
    // The two records side by side (radius in the low 16 bits, delta, then
    // error in the top byte), unpacked in the lanes: error0 error1 radius0
    // radius1, and the two deltas.
    const __m128i recs = _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)w.records[i0]),
                                            _mm_cvtsi32_si128((int)w.records[i1]));
    const __m128i radius_i = _mm_srai_epi32(_mm_slli_epi32(recs, 16), 16);
    const __m128i error_i = _mm_srli_epi32(recs, 24);
    const __m128 er = _mm_cvtepi32_ps(_mm_unpacklo_epi64(error_i, radius_i));
    const __m128 delta = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(recs, 8), 24));
    const __m128 d_xy = _mm_sub_ps(xy, w.eye_xxyy);
    const __m128 sq_xy = _mm_mul_ps(d_xy, d_xy);
    const __m128 d_z = _mm_sub_ps(zz, w.eye_zz);
    const __m128 d2 = _mm_add_ps(_mm_add_ps(sq_xy, _mm_movehl_ps(sq_xy, sq_xy)), _mm_mul_ps(d_z, d_z));
    const __m128 errors = _mm_movelh_ps(er, er);   // e0 e1 e0 e1
    const __m128 radii = _mm_movehl_ps(er, er);    // r0 r1 r0 r1
    // s_out0 s_out1 s_in0 s_in1, squared.
    const __m128 s = _mm_add_ps(_mm_mul_ps(w.factors4, errors), radii);
    const __m128 s2 = _mm_mul_ps(s, s);
    const __m128 t_out = _mm_sub_ps(s2, d2);
    const int32_t active = _mm_movemask_ps(_mm_cmpgt_ps(t_out, _mm_setzero_ps())) & 3;
    // Left plane in lanes 0, 1 and right plane in lanes 2, 3, at height 1.
    const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(w.plane_x4, _mm_movelh_ps(xy, xy)),
                                           _mm_mul_ps(w.plane_y4, _mm_movehl_ps(xy, xy))),
                                w.plane_c4);
    const int32_t out = _mm_movemask_ps(_mm_cmpgt_ps(v, radii));
    const int32_t culled = (out | out >> 2) & 3;
    const __m128 band = _mm_sub_ps(s2, _mm_movehl_ps(s2, s2));
    const __m128 blend = _mm_min_ps(_mm_mul_ps(t_out, _mm_rcp_ps(band)), _mm_set1_ps(1.0f));
    // z0 z1 0 0: the lanes above 1 are cleared.
    const __m128 z = _mm_and_ps(_mm_add_ps(zz, _mm_mul_ps(delta, blend)), w.low_lanes);
    Pair p;
    p.m[0].v = _mm_shuffle_ps(xy, z, _MM_SHUFFLE(3, 0, 2, 0));
    p.m[1].v = _mm_shuffle_ps(xy, z, _MM_SHUFFLE(3, 1, 3, 1));
    p.split = active & ~culled;
    return p;
}

// A split waiting for its second child (first, m, apex), already tested.
struct Pending {
    Corner first, m, apex, m_b;
    int32_t apex_id;
    uint32_t split, child_b, level;
    int32_t split_b;
};

// One root triangle and everything below it, on an explicit stack (no
// nested calls; the walk state stays in registers).  The loop holds one
// tested triangle; a split tests both children together, two lanes wide, and
// only a first child that splits in turn needs the stack: a first child that
// stays whole is the append of m, and the second child follows at once.
void refine_root(Walk& walk, int32_t apex_id, uint32_t split, Corner first, Corner apex,
                 Corner second, uint32_t level)
{
    Walk w = walk;
    Pending stack[64];
    int32_t top = 0;
    level -= 1;
    const Pair root = test_pair(w, first, second, split, first, second, split);
    Corner m = root.m[0];
    int32_t may_split = root.split & 1;
    for (;;) {
        // level: this triangle's level, decremented (low bits 0 at the finest
        // level, whose triangles are never split).
        const int32_t parity = (int32_t)(level & 1);
        if (may_split && !(w.count <= w.vertex_limit && w.index <= w.index_limit)) {
            w.refusals++;
            may_split = 0;
        }
        if (may_split) {
            const uint32_t low = split + 2 * (uint32_t)apex_id - 2;
            const uint32_t base = 4 * (uint32_t)apex_id - 11;
            const uint32_t child_a = base + (low & 3), child_b = base + ((low + 1) & 3);
            // Children: a = (apex, m, second), b = (first, m, apex); those of
            // the finest level are never tested.
            Pair kids{};
            if ((level & 0xFFFF) != 1) kids = test_pair(w, apex, second, child_a, first, apex, child_b);
            if (kids.split & 1) {
                const uintptr_t at = (uintptr_t)w.records;
                _mm_prefetch((const char*)(at + 4 * (uintptr_t)(4 * child_a - 11)), _MM_HINT_T0);
                _mm_prefetch((const char*)(at + 4 * (uintptr_t)(4 * child_b - 11)), _MM_HINT_T0);
                stack[top++] = Pending{first, m, apex, kids.m[1], apex_id, split, child_b, level, kids.split >> 1};
                apex_id = (int32_t)split;
                split = child_a;
                first = apex;
                apex = m;
                m = kids.m[0];
                may_split = 1;
                level -= 1;
                continue;
            }
            append(w, (int32_t)split, m, parity ^ 1);
            append(w, apex_id, apex, parity);
            if (kids.split == 0) {
                // Both children whole: the second is the append of m, then
                // the pending split resumes, without another pass.
                append(w, (int32_t)split, m, parity ^ 1);
                goto resume;
            }
            apex_id = (int32_t)split;
            split = child_b;
            second = apex;
            apex = m;
            m = kids.m[1];
            may_split = kids.split >> 1;
            level -= 1;
            continue;
        }
        append(w, apex_id, apex, parity);
    resume:
        if (top == 0) break;
        const Pending& f = stack[--top];
        append(w, f.apex_id, f.apex, (int32_t)(f.level & 1));
        apex_id = (int32_t)f.split;
        split = f.child_b;
        first = f.first;
        second = f.apex;
        apex = f.m;
        m = f.m_b;
        may_split = f.split_b;
        level = f.level - 1;
    }
    walk = w;
}

Corner corner(const BaseVertex& b)
{
    return Corner{_mm_set_ps(0.0f, b.z, (float)b.y, (float)b.x)};
}

}  // namespace

void refine_terrain_3dnow()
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
    w.records = (const uint32_t*)terrain_vertices;
    const ViewState& view = refine_view;
    w.eye_xxyy = _mm_set_ps(view.eye[1], view.eye[1], view.eye[0], view.eye[0]);
    w.eye_zz = _mm_set_ps(0.0f, 0.0f, view.eye[2], view.eye[2]);
    w.factors4 = _mm_set_ps(full_morph_factor, full_morph_factor, activation_factor, activation_factor);
    const float* l = view.planes[0];
    const float* r = view.planes[1];
    w.plane_x4 = _mm_set_ps(r[0], r[0], l[0], l[0]);
    w.plane_y4 = _mm_set_ps(r[1], r[1], l[1], l[1]);
    w.plane_c4 = _mm_set_ps(r[2] + r[3], r[2] + r[3], l[2] + l[3], l[2] + l[3]);
    w.low_lanes = _mm_castsi128_ps(_mm_set_epi32(0, 0, -1, -1));
    w.vertex_limit = strip_split_vertex_limit;
    w.index_limit = strip_split_index_limit;
    w.refusals = 0;

    Corner base[9];
    for (int i = 0; i < 9; i++) base[i] = corner(base_vertices[i]);
    const uint32_t depth = terrain_vertices && terrain_levels >= 4 ? terrain_levels - 2 : 1;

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
        refine_root(w, 5 + k, (uint32_t)(21 - 3 * i), base[4], base[5 + k], base[i], depth);
        append(w, 4, base[4], 0);
        refine_root(w, 5 + k, (uint32_t)(21 - 3 * k), base[k], base[5 + k], base[4], depth);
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

#else

// Without SSE2 there is no processor-specific routine; has_3dnow_ext is
// never set on such processors.
void refine_terrain_3dnow() { refine_terrain(); }

#endif
