// View-dependent refinement of the bintree into one triangle strip (the
// plain routine) and the strip writer shared with the SSE routine.
#include "terrain_render/render.h"
#include "terrain_render/walk_append.h"

#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86)
#include <emmintrin.h>
#include <xmmintrin.h>
#define PREFETCH(address) _mm_prefetch((const char*)(address), _MM_HINT_T0)
#elif defined(__GNUC__)
#define PREFETCH(address) __builtin_prefetch(address)
#else
#define PREFETCH(address) ((void)0)
#endif

const float activation_factor = 97.78f;
const float full_morph_factor = 65.18667f;

ViewState refine_view;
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

// The walk tests the two children of a split together, with exactly the
// arithmetic of the literal routine (the same IEEE operations in the same
// order, nothing fused, a true division), so its strip is the literal one
// bit for bit.  On SSE2 the two children share the lanes of one vector; a
// corner is then (x, y, z, 0).  Grid x and y are carried as floats: the
// midpoint of two bintree corners is a grid point, so halving the float sum
// is exact and equals the integer halving.
//
// Inside the walk the level word keeps its count in bits 0 to 15 and the
// plane-inside mask spread over bits 16 to 25, two bits per plane (plane p
// at bits 16 + 2p and 17 + 2p), matching the lanes of the plane tests.
constexpr uint32_t INSIDE_SHIFT = 16;
[[maybe_unused]] constexpr uint32_t INSIDE_ALL = 0x3FF;  // all five planes, spread

// The pair test is the body of the walk; a call would pass its results
// through memory.
#if defined(__GNUC__)
#define WALK_INLINE inline __attribute__((always_inline))
#elif defined(_MSC_VER)
#define WALK_INLINE __forceinline
#else
#define WALK_INLINE inline
#endif

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)

using Point = __m128;

inline Point point(const BaseVertex& v) { return _mm_set_ps(0.0f, v.z, (float)v.y, (float)v.x); }

inline void put_point(StripVertex* at, Point v)
{
    _mm_storel_pi((__m64*)&at->x, v);                // x, y; the fourth word stays unwritten
    _mm_store_ss(&at->z, _mm_movehl_ps(v, v));
}

struct Tester {
    const uint32_t* records;
    __m128 eye_xxyy, eye_zz;   // eye x x y y; eye z z 0 0
    __m128 factors4;           // activation, activation, full morph, full morph
    __m128 nx[3], ny[3], nz[3], nd[3];  // planes 0 0 1 1, 2 2 3 3, 4 4 4 4
    __m128 low_lanes;          // all ones in lanes 0 and 1

    void init(const TerrainVertex* r, const ViewState& view)
    {
        records = (const uint32_t*)r;
        eye_xxyy = _mm_set_ps(view.eye[1], view.eye[1], view.eye[0], view.eye[0]);
        eye_zz = _mm_set_ps(0.0f, 0.0f, view.eye[2], view.eye[2]);
        factors4 = _mm_set_ps(full_morph_factor, full_morph_factor, activation_factor, activation_factor);
        for (int k = 0; k < 3; k++) {
            const float* p = view.planes[2 * k];
            const float* q = view.planes[k < 2 ? 2 * k + 1 : 4];
            nx[k] = _mm_set_ps(q[0], q[0], p[0], p[0]);
            ny[k] = _mm_set_ps(q[1], q[1], p[1], p[1]);
            nz[k] = _mm_set_ps(q[2], q[2], p[2], p[2]);
            nd[k] = _mm_set_ps(q[3], q[3], p[3], p[3]);
        }
        low_lanes = _mm_castsi128_ps(_mm_set_epi32(0, 0, -1, -1));
    }

    // Split vertices of the hypotenuses (a0, b0) and (a1, b1) with records i0
    // and i1, both for the level word `level` (decremented; never the finest
    // level, whose vertices are not tested).  Bit 0 of the result: the first
    // may be split, bit 1: the second; m and levels are then the morphed
    // split points and the children's level words.
    WALK_INLINE int32_t pair(Point a0, Point b0, uint32_t i0, Point a1, Point b1, uint32_t i1, uint32_t level,
                 Point m[2], uint32_t levels[2]) const
    {
        const __m128 half = _mm_set1_ps(0.5f);
        const __m128 mid0 = _mm_mul_ps(_mm_add_ps(a0, b0), half);
        const __m128 mid1 = _mm_mul_ps(_mm_add_ps(a1, b1), half);
        const __m128 xy = _mm_unpacklo_ps(mid0, mid1);  // x0 x1 y0 y1
        const __m128 zz = _mm_unpackhi_ps(mid0, mid1);  // z0 z1 0 0
        // The records side by side (radius in the low 16 bits, delta, error
        // in the top byte): error0 error1 radius0 radius1, and the deltas.
        const __m128i recs = _mm_unpacklo_epi32(_mm_cvtsi32_si128((int)records[i0]),
                                                _mm_cvtsi32_si128((int)records[i1]));
        const __m128i radius_i = _mm_srai_epi32(_mm_slli_epi32(recs, 16), 16);
        const __m128i error_i = _mm_srli_epi32(recs, 24);
        const __m128 er = _mm_cvtepi32_ps(_mm_unpacklo_epi64(error_i, radius_i));
        const __m128 delta = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(recs, 8), 24));
        const __m128 d_xy = _mm_sub_ps(xy, eye_xxyy);
        const __m128 sq_xy = _mm_mul_ps(d_xy, d_xy);
        const __m128 d_z = _mm_sub_ps(zz, eye_zz);
        // (dx² + dy²) + dz², in that order.
        const __m128 d2 = _mm_add_ps(_mm_add_ps(sq_xy, _mm_movehl_ps(sq_xy, sq_xy)), _mm_mul_ps(d_z, d_z));
        const __m128 errors = _mm_movelh_ps(er, er);  // e0 e1 e0 e1
        const __m128 radii = _mm_movehl_ps(er, er);   // r0 r1 r0 r1
        const __m128 s = _mm_add_ps(_mm_mul_ps(factors4, errors), radii);  // s_out0 s_out1 s_in0 s_in1
        const __m128 s2 = _mm_mul_ps(s, s);
        const __m128 t_out = _mm_sub_ps(s2, d2);
        const __m128 t_in = _mm_sub_ps(d2, _mm_movehl_ps(s2, s2));
        const int32_t active = _mm_movemask_ps(_mm_cmpgt_ps(t_out, _mm_setzero_ps())) & 3;
        // Both inactive, the usual outcome deep down: known before the
        // division and the planes, so the walk need not wait for them.
        if (active == 0) {
            levels[0] = levels[1] = level;  // the root reads its parity from them
            return 0;
        }
        // z_mid + delta inside the inner sphere, else z_mid + delta · t_out / (t_out + t_in).
        const __m128 full = _mm_add_ps(zz, delta);
        const __m128 part = _mm_add_ps(zz, _mm_div_ps(_mm_mul_ps(delta, t_out), _mm_add_ps(t_out, t_in)));
        const __m128 inner = _mm_cmplt_ps(t_in, _mm_setzero_ps());
        const __m128 z = _mm_and_ps(_mm_or_ps(_mm_and_ps(inner, full), _mm_andnot_ps(inner, part)), low_lanes);
        // The planes for both points, ((nx·x + ny·y) + nz·z) + d, two planes a
        // vector, all of them unless the path is inside them all.
        const int32_t open = (int32_t)(~level >> INSIDE_SHIFT & INSIDE_ALL);
        int32_t out = 0, in = 0;
        if (open) {
            const __m128 xs = _mm_movelh_ps(xy, xy), ys = _mm_movehl_ps(xy, xy), zs = _mm_movelh_ps(z, z);
            const __m128 neg_radii = _mm_sub_ps(_mm_setzero_ps(), radii);
            // Unrolled by hand: -O2 keeps the loop, with its counter and
            // variable shifts.
#if defined(__GNUC__)
#pragma GCC unroll 3
#endif
            for (int k = 0; k < 3; k++) {
                const __m128 v = _mm_add_ps(
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(nx[k], xs), _mm_mul_ps(ny[k], ys)), _mm_mul_ps(nz[k], zs)),
                    nd[k]);
                out |= _mm_movemask_ps(_mm_cmpgt_ps(v, radii)) << 4 * k;
                in |= _mm_movemask_ps(_mm_cmplt_ps(v, neg_radii)) << 4 * k;
            }
        }
        const int32_t culled_bits = out & open;
        const int32_t culled = ((culled_bits & 0x155) != 0) | ((culled_bits & 0x2AA) != 0) << 1;
        // Inside bits: those of the open planes are new, the others are set.
        levels[0] = level | (uint32_t)((in & 0x155) * 3 & INSIDE_ALL) << INSIDE_SHIFT;
        levels[1] = level | (uint32_t)((in >> 1 & 0x155) * 3 & INSIDE_ALL) << INSIDE_SHIFT;
        m[0] = _mm_shuffle_ps(xy, z, _MM_SHUFFLE(3, 0, 2, 0));
        m[1] = _mm_shuffle_ps(xy, z, _MM_SHUFFLE(3, 1, 3, 1));
        return active & ~culled;
    }
};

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

// Without SSE2 the two tests run one after the other.
struct Tester {
    const TerrainVertex* records;
    float eye[3];
    float planes[5][4];

    void init(const TerrainVertex* r, const ViewState& view)
    {
        records = r;
        for (int i = 0; i < 3; i++) eye[i] = view.eye[i];
        for (int p = 0; p < 5; p++)
            for (int i = 0; i < 4; i++) planes[p][i] = view.planes[p][i];
    }

    WALK_INLINE bool one(Point first, Point second, uint32_t index, uint32_t& level, Point& m) const
    {
        m.x = (first.x + second.x) * 0.5f;
        m.y = (first.y + second.y) * 0.5f;
        const float z_mid = (first.z + second.z) * 0.5f;
        m.z = z_mid;  // not used unless split; keeps the copies defined
        const TerrainVertex rec = records[index];
        const float error = (float)rec.error;
        const float radius = (float)rec.radius;
        const float dx = m.x - eye[0], dy = m.y - eye[1], dz = z_mid - eye[2];
        const float d2 = dx * dx + dy * dy + dz * dz;
        const float s_out = activation_factor * error + radius;
        const float t_out = s_out * s_out - d2;
        if (!(t_out > 0.0f)) return false;
        const float s_in = full_morph_factor * error + radius;
        const float t_in = d2 - s_in * s_in;
        const float delta = (float)rec.delta;
        m.z = t_in < 0.0f ? z_mid + delta : z_mid + delta * t_out / (t_out + t_in);
        const uint32_t inside = level >> INSIDE_SHIFT;
        for (int p = 0; p < 5; p++) {
            if (inside >> 2 * p & 1) continue;
            const float* q = planes[p];
            const float v = q[0] * m.x + q[1] * m.y + q[2] * m.z + q[3];
            if (v > radius) return false;
            if (v < -radius) level |= 3u << (INSIDE_SHIFT + 2 * p);
        }
        return true;
    }

    WALK_INLINE int32_t pair(Point a0, Point b0, uint32_t i0, Point a1, Point b1, uint32_t i1, uint32_t level,
                 Point m[2], uint32_t levels[2]) const
    {
        levels[0] = levels[1] = level;
        return (int32_t)one(a0, b0, i0, levels[0], m[0]) | (int32_t)one(a1, b1, i1, levels[1], m[1]) << 1;
    }
};

#endif

inline void append_fast(Writer& w, int32_t id, Point v, int32_t parity)
{
    walk_append(w, id, parity, [&](StripVertex* at) { put_point(at, v); });
}

struct Refiner {
    Writer w;
    Tester t;
    int32_t vertex_limit;
    const uint32_t* index_limit;
    uint32_t refusals;
};

// A split whose first child is being refined: the apex append and the second
// child (first, m, apex), already tested, come when it is done.
struct Pending {
    Point first, m, apex, m_b;
    int32_t apex_id;
    uint32_t split, child_b, level, level_b;
    int32_t go_b;
};

// One root triangle and everything below it, on an explicit stack, so that
// the writer state and the view stay in locals (no reloads after every store
// into the buffer) and no call is nested at all.  The walk holds one tested
// triangle: (apex_id, split, first, apex, second), its decremented level word
// and, when it is split, its morphed split point m.  A split tests both
// children together and branches once on the pair of outcomes; only a first
// child that splits in turn needs the stack, a first child that stays whole
// is just the append of m and the second child follows at once.  The bound
// is checked when a split is made.
void refine_root(Refiner& r, int32_t apex_id, uint32_t split, Point first, Point apex, Point second,
                 uint32_t level)
{
    Writer w = r.w;
    const Tester t = r.t;
    const int32_t vertex_limit = r.vertex_limit;
    const uint32_t* const index_limit = r.index_limit;
    uint32_t refusals = 0;
    Pending stack[64];
    int32_t top = 0;
    Point m;
    {
        Point ms[2];
        uint32_t levels[2];
        if (((level - 1) & 0xFFFF) == 0) {
            level -= 1;
            goto whole;
        }
        const int32_t go = t.pair(first, second, split, first, second, split, level - 1, ms, levels) & 1;
        m = ms[0];
        level = levels[0];
        if (!go) goto whole;
    }
split:
    // (apex_id, split, first, apex, second) is split at m.
    if (!(w.count <= vertex_limit && w.index <= index_limit)) {
        refusals++;
        goto whole;
    }
    {
        const uint32_t low = split + 2 * (uint32_t)apex_id - 2;
        const uint32_t base = 4 * (uint32_t)apex_id - 11;
        const uint32_t child_a = base + (low & 3), child_b = base + ((low + 1) & 3);
        // First child (apex, m, second), second child (first, m, apex).
        Point ms[2];
        uint32_t levels[2];
        const int32_t child_parity = (int32_t)((level - 1) & 1);
        // Children of the finest level are never tested (nor their records
        // read); that comes with the level and is well predicted.
        const int32_t kids =
            (level & 0xFFFF) == 1 ? 0 : t.pair(apex, second, child_a, first, apex, child_b, level - 1, ms, levels);
        switch (kids) {
        case 0:
            // Both children whole: m, the apex, and m again as the second
            // child's apex.
            append_fast(w, (int32_t)split, m, child_parity);
            append_fast(w, apex_id, apex, (int32_t)(level & 1));
            append_fast(w, (int32_t)split, m, child_parity);
            goto pop;
        case 2:
            append_fast(w, (int32_t)split, m, child_parity);
            append_fast(w, apex_id, apex, (int32_t)(level & 1));
            apex_id = (int32_t)split;
            split = child_b;
            second = apex;
            apex = m;
            m = ms[1];
            level = levels[1];
            goto split;
        default:
            // Its grandchildren's records, and those of the second child.
            PREFETCH(t.records + (4 * child_a - 11));
            PREFETCH(t.records + (4 * child_b - 11));
            stack[top++] = Pending{first, m, apex, ms[1], apex_id, split, child_b, level, levels[1], kids >> 1};
            apex_id = (int32_t)split;
            split = child_a;
            first = apex;
            apex = m;
            m = ms[0];
            level = levels[0];
            goto split;
        }
    }
whole:
    append_fast(w, apex_id, apex, (int32_t)(level & 1));
pop:
    while (top != 0) {
        const Pending& f = stack[--top];
        append_fast(w, f.apex_id, f.apex, (int32_t)(f.level & 1));
        if (f.go_b) {
            apex_id = (int32_t)f.split;
            split = f.child_b;
            first = f.first;
            second = f.apex;
            apex = f.m;
            m = f.m_b;
            level = f.level_b;
            goto split;
        }
        append_fast(w, (int32_t)f.split, f.m, (int32_t)(f.level_b & 1));
    }
    r.w = w;
    r.refusals += refusals;
}

}  // namespace

void strip_append(int32_t id, BaseVertex vertex, int32_t parity)
{
    Writer w{strip_vertex_cursor, strip_index_cursor, strip_index_start, strip_vertex_count,
             strip_last_id, strip_second_last_id, strip_parity};
    append(w, id, vertex, parity);
    strip_vertex_cursor = w.vertex;
    strip_index_cursor = w.index;
    strip_vertex_count = w.count;
    strip_last_id = w.last;
    strip_second_last_id = w.second_last;
    strip_parity = w.parity;
}

void refine_terrain()
{
    Refiner r;
    r.w = Writer{strip_vertex_cursor, strip_index_cursor, strip_index_start, strip_vertex_count,
                 strip_last_id, strip_second_last_id, strip_parity};
    r.t.init(terrain_vertices, refine_view);
    r.vertex_limit = strip_split_vertex_limit;
    r.index_limit = strip_split_index_limit;
    r.refusals = 0;
    // Without a hierarchy only the nine base vertices are drawn.
    const uint32_t depth = terrain_vertices && terrain_levels >= 4 ? terrain_levels - 2 : 1;
    const BaseVertex centre = base_vertices[4];
    for (int i = 0; i < 4; i++) {
        const int k = (i + 1) & 3;
        append(r.w, i, base_vertices[i], 1);
        refine_root(r, 5 + k, (uint32_t)(21 - 3 * i), point(centre), point(base_vertices[5 + k]),
                    point(base_vertices[i]), depth);
        append(r.w, 4, centre, 0);
        refine_root(r, 5 + k, (uint32_t)(21 - 3 * k), point(base_vertices[k]),
                    point(base_vertices[5 + k]), point(centre), depth);
    }
    strip_vertex_cursor = r.w.vertex;
    strip_index_cursor = r.w.index;
    strip_vertex_count = r.w.count;
    strip_last_id = r.w.last;
    strip_second_last_id = r.w.second_last;
    strip_parity = r.w.parity;
    strip_capacity_refusals += r.refusals;
}
