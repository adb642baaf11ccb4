// The processor-specific refinement, on SSE/SSE2: the same walk, appends and
// activation test as refine_terrain, with left/right culling at height 1, a
// reciprocal estimate for the morph, a branch-free append and non-temporal
// vertex stores.  The writer state lives in locals while it runs.
#include "terrain_render/render.h"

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
    __m128 eye;         // x, y, z, 0
    __m128 factors;     // activation, full morph
    __m128 plane_x;     // nx of left, right
    __m128 plane_y;     // ny of left, right
    __m128 plane_c;     // nz + d of left, right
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

// The repeat is written at the cursor unconditionally; the real index goes
// one slot further when the parity is unchanged and overwrites it otherwise.
// A vertex already among the last two is written too but not counted: the
// next append overwrites it (the capacity reserve keeps it inside).
inline void append(Walk& w, int32_t id, const Corner& c, int32_t parity)
{
    const int32_t skip = (id == w.last) | (id == w.second_last);
    const int32_t same = parity == w.parity;
    w.index[0] = w.index[-2];
    w.index[same] = (uint32_t)w.count;
    put_vertex(w.vertex, c);
    w.index += skip ? 0 : 1 + same;
    w.vertex += skip ? 0 : 1;
    w.count += skip ? 0 : 1;
    w.second_last = (skip | same) ? w.second_last : w.last;
    w.parity = skip ? w.parity : parity;
    w.last = skip ? w.last : id;
}

// A split waiting for its second child (first, m, apex).
struct Pending {
    Corner first, m, apex;
    int32_t apex_id;
    uint32_t split, child_b, level;
};

// One root triangle and everything below it, on an explicit stack (no
// nested calls; the walk state stays in registers).
void refine_root(Walk& walk, int32_t apex_id, uint32_t split, Corner first, Corner apex,
                 Corner second, uint32_t level)
{
    Walk w = walk;
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 one = _mm_set_ss(1.0f);
    const __m128 z_lane = _mm_castsi128_ps(_mm_cvtsi32_si128(-1));
    Pending stack[64];
    int32_t top = 0;
    for (;;) {
        level -= 1;
        if ((level & 0xFFFF) != 0) {
            const __m128 mid = _mm_mul_ps(_mm_add_ps(first.v, second.v), half);
            const uint32_t rec = w.records[split];
            const __m128 diff = _mm_sub_ps(mid, w.eye);
            const __m128 sq = _mm_mul_ps(diff, diff);
            const __m128 d2 =
                _mm_add_ss(_mm_add_ss(sq, _mm_shuffle_ps(sq, sq, 1)), _mm_movehl_ps(sq, sq));
            const __m128 error = _mm_cvtsi32_ss(_mm_setzero_ps(), (int)(rec >> 24));
            const __m128 radius = _mm_cvtsi32_ss(_mm_setzero_ps(), (int)(int16_t)rec);
            const __m128 radius2 = _mm_shuffle_ps(radius, radius, 0);
            // (s_out, s_in) and their squares as one pair.
            const __m128 s = _mm_add_ps(_mm_mul_ps(w.factors, _mm_shuffle_ps(error, error, 0)), radius2);
            const __m128 s2 = _mm_mul_ps(s, s);
            const __m128 t_out = _mm_sub_ss(s2, d2);
            // Left and right planes at height 1, before the morph.
            const __m128 v = _mm_add_ps(
                _mm_add_ps(_mm_mul_ps(w.plane_x, _mm_shuffle_ps(mid, mid, 0x00)),
                           _mm_mul_ps(w.plane_y, _mm_shuffle_ps(mid, mid, 0x55))),
                w.plane_c);
            const bool active = _mm_comigt_ss(t_out, _mm_setzero_ps());
            const bool culled = _mm_movemask_ps(_mm_cmpgt_ps(v, radius2)) & 3;
            if (active && !culled) {
                if (w.count <= w.vertex_limit && w.index <= w.index_limit) {
                    Corner m;
                    const __m128 band = _mm_sub_ss(s2, _mm_shuffle_ps(s2, s2, 1));
                    const __m128 blend = _mm_min_ss(_mm_mul_ss(t_out, _mm_rcp_ss(band)), one);
                    const __m128 delta = _mm_cvtsi32_ss(_mm_setzero_ps(), (int)(int8_t)(rec >> 16));
                    const __m128 z = _mm_add_ss(_mm_movehl_ps(mid, mid), _mm_mul_ss(delta, blend));
                    m.v = _mm_movelh_ps(mid, _mm_and_ps(z, z_lane));
                    const uint32_t low = split + 2 * (uint32_t)apex_id - 2;
                    const uint32_t base = 4 * (uint32_t)apex_id - 11;
                    const uint32_t child_a = base + (low & 3), child_b = base + ((low + 1) & 3);
                    if ((level & 0xFFFF) == 1) {
                        const int32_t below = (int32_t)((level - 1) & 1);
                        append(w, (int32_t)split, m, below);
                        append(w, apex_id, apex, (int32_t)(level & 1));
                        append(w, (int32_t)split, m, below);
                        goto next;
                    }
                    const uintptr_t at = (uintptr_t)w.records;
                    _mm_prefetch((const char*)(at + 4 * (uintptr_t)(4 * split - 11)), _MM_HINT_T0);
                    _mm_prefetch((const char*)(at + 4 * (uintptr_t)(4 * child_a - 11)), _MM_HINT_T0);
                    _mm_prefetch((const char*)(at + 4 * (uintptr_t)(4 * child_b - 11)), _MM_HINT_T0);
                    stack[top++] = Pending{first, m, apex, apex_id, split, child_b, level};
                    apex_id = (int32_t)split;
                    split = child_a;
                    first = apex;
                    apex = m;
                    continue;
                }
                w.refusals++;
            }
        }
        append(w, apex_id, apex, (int32_t)(level & 1));
    next:
        if (top == 0) break;
        {
            const Pending& f = stack[--top];
            append(w, f.apex_id, f.apex, (int32_t)(f.level & 1));
            apex_id = (int32_t)f.split;
            split = f.child_b;
            first = f.first;
            second = f.apex;
            apex = f.m;
            level = f.level;
        }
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
    w.eye = _mm_set_ps(0.0f, view.eye[2], view.eye[1], view.eye[0]);
    w.factors = _mm_set_ps(0.0f, 0.0f, full_morph_factor, activation_factor);
    w.plane_x = _mm_set_ps(0.0f, 0.0f, view.planes[1][0], view.planes[0][0]);
    w.plane_y = _mm_set_ps(0.0f, 0.0f, view.planes[1][1], view.planes[0][1]);
    w.plane_c = _mm_set_ps(0.0f, 0.0f, view.planes[1][2] + view.planes[1][3],
                           view.planes[0][2] + view.planes[0][3]);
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
