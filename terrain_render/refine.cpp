// View-dependent refinement of the bintree into one triangle strip (the
// plain routine) and the strip writer shared with the SSE routine.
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

template <class Record>
struct Tester {
    const Record* records;
    __m128 eye_x, eye_y, eye_z;  // each in all four lanes, as the rest
    __m128 activation, full_morph;
    __m128 nx[5], ny[5], nz[5], nd[5];

    void init(const Record* r, const ViewState& view)
    {
        records = r;
        eye_x = _mm_set1_ps(view.eye[0]);
        eye_y = _mm_set1_ps(view.eye[1]);
        eye_z = _mm_set1_ps(view.eye[2]);
        activation = _mm_set1_ps(activation_factor * refine_detail);
        full_morph = _mm_set1_ps(full_morph_factor * refine_detail);
        for (int p = 0; p < 5; p++) {
            nx[p] = _mm_set1_ps(view.planes[p][0]);
            ny[p] = _mm_set1_ps(view.planes[p][1]);
            nz[p] = _mm_set1_ps(view.planes[p][2]);
            nd[p] = _mm_set1_ps(view.planes[p][3]);
        }
    }

    // Split vertices of the hypotenuses (aj, bj) with records i[j], one a
    // lane, whose level words are the lanes of words (decremented; never the
    // finest level, whose vertices are not tested; lanes 0 and 1 share a
    // word, and so do lanes 2 and 3).  Bit j of the result: lane j may be
    // split; lane j of m and of levels are then its morphed split point and
    // its children's level word.
    WALK_INLINE int32_t quad(Point a0, Point b0, Point a1, Point b1, Point a2, Point b2, Point a3,
                             Point b3, const size_t i[4], LaneWords words, Point m[4],
                             LaneWords& levels) const
    {
        const WalkLanes mid = walk_midpoints(a0, b0, a1, b1, a2, b2, a3, b3);
        const __m128 x = mid.x, y = mid.y, z = mid.z;
        const WalkFields fields = walk_fields(records, i);
        const __m128 radius = fields.radius;
        const __m128 error = fields.error;
        const __m128 dx = _mm_sub_ps(x, eye_x), dy = _mm_sub_ps(y, eye_y),
                     dz = _mm_sub_ps(z, eye_z);
        // (dx² + dy²) + dz², in that order.
        const __m128 d2 =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
        const __m128 s_out = _mm_add_ps(_mm_mul_ps(activation, error), radius);
        const __m128 s_in = _mm_add_ps(_mm_mul_ps(full_morph, error), radius);
        const __m128 t_out = _mm_sub_ps(_mm_mul_ps(s_out, s_out), d2);
        const __m128 t_in = _mm_sub_ps(d2, _mm_mul_ps(s_in, s_in));
        const int32_t active = _mm_movemask_ps(_mm_cmpgt_ps(t_out, _mm_setzero_ps()));
        // None active, the usual outcome deep down: known before the
        // division and the planes, so the walk need not wait for them.
        if (active == 0) {
            levels = words;
            m[0] = m[1] = m[2] = m[3] = _mm_setzero_ps();  // not split: never read
            return 0;
        }
        // z_mid + delta inside the inner sphere, else z_mid + delta · t_out / (t_out + t_in).
        const __m128 delta = fields.delta;
        const __m128 full = _mm_add_ps(z, delta);
        const __m128 part =
            _mm_add_ps(z, _mm_div_ps(_mm_mul_ps(delta, t_out), _mm_add_ps(t_out, t_in)));
        const __m128 inner = _mm_cmplt_ps(t_in, _mm_setzero_ps());
        const __m128 zm = _mm_or_ps(_mm_and_ps(inner, full), _mm_andnot_ps(inner, part));
        // The planes, ((nx·x + ny·y) + nz·z) + d, one a vector, all of them
        // unless every lane's path is inside them all.  Each lane's level
        // word rides in its lane: a plane already inside it is not tested
        // there, and a new inside bit is set there.
        const uint32_t both =
            (uint32_t)_mm_cvtsi128_si32(_mm_and_si128(words, _mm_unpackhi_epi64(words, words)));
        const uint32_t open = ~both >> INSIDE_SHIFT & INSIDE_ALL;
        __m128i culled = _mm_setzero_si128(), inside = words;
        if (open) {
            const __m128 neg_radius = _mm_sub_ps(_mm_setzero_ps(), radius);
#if defined(__GNUC__)
#pragma GCC unroll 5
#endif
            for (int p = 0; p < 5; p++) {
                if (!(open >> p & 1)) continue;
                const __m128i bit = _mm_set1_epi32((int)(1u << (INSIDE_SHIFT + p)));
                const __m128 v =
                    _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(nx[p], x), _mm_mul_ps(ny[p], y)),
                                          _mm_mul_ps(nz[p], zm)),
                               nd[p]);
                const __m128i tested =
                    _mm_cmpeq_epi32(_mm_and_si128(words, bit), _mm_setzero_si128());
                culled = _mm_or_si128(
                    culled, _mm_and_si128(_mm_castps_si128(_mm_cmpgt_ps(v, radius)), tested));
                inside = _mm_or_si128(
                    inside, _mm_and_si128(_mm_castps_si128(_mm_cmplt_ps(v, neg_radius)), bit));
            }
        }
        levels = inside;
        const int32_t c = _mm_movemask_ps(_mm_castsi128_ps(culled));
        walk_points(x, y, zm, m);
        return active & ~(int32_t)c & 0xF;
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

// Without SSE2 the four tests run one after the other.
template <class Record>
struct Tester {
    const Record* records;
    float eye[3];
    float planes[5][4];
    float activation, full_morph;

    void init(const Record* r, const ViewState& view)
    {
        records = r;
        activation = activation_factor * refine_detail;
        full_morph = full_morph_factor * refine_detail;
        for (int i = 0; i < 3; i++) eye[i] = view.eye[i];
        for (int p = 0; p < 5; p++)
            for (int i = 0; i < 4; i++) planes[p][i] = view.planes[p][i];
    }

    WALK_INLINE bool one(Point first, Point second, size_t index, uint32_t& level, Point& m) const
    {
        m.x = (first.x + second.x) * 0.5f;
        m.y = (first.y + second.y) * 0.5f;
        const float z_mid = (first.z + second.z) * 0.5f;
        m.z = z_mid;  // not used unless split; keeps the copies defined
        const RecordFields rec = record_fields(records[index]);
        const float error = rec.error;
        const float radius = rec.radius;
        const float dx = m.x - eye[0], dy = m.y - eye[1], dz = z_mid - eye[2];
        const float d2 = dx * dx + dy * dy + dz * dz;
        const float s_out = activation * error + radius;
        const float t_out = s_out * s_out - d2;
        if (!(t_out > 0.0f)) return false;
        const float s_in = full_morph * error + radius;
        const float t_in = d2 - s_in * s_in;
        const float delta = rec.delta;
        m.z = t_in < 0.0f ? z_mid + delta : z_mid + delta * t_out / (t_out + t_in);
        const uint32_t inside = level >> INSIDE_SHIFT;
        for (int p = 0; p < 5; p++) {
            if (inside >> p & 1) continue;
            const float* q = planes[p];
            const float v = q[0] * m.x + q[1] * m.y + q[2] * m.z + q[3];
            if (v > radius) return false;
            if (v < -radius) level |= 1u << (INSIDE_SHIFT + p);
        }
        return true;
    }

    WALK_INLINE int32_t quad(Point a0, Point b0, Point a1, Point b1, Point a2, Point b2, Point a3,
                             Point b3, const size_t i[4], LaneWords words, Point m[4],
                             LaneWords& levels) const
    {
        levels = words;
        return (int32_t)one(a0, b0, i[0], levels.w[0], m[0]) |
               (int32_t)one(a1, b1, i[1], levels.w[1], m[1]) << 1 |
               (int32_t)one(a2, b2, i[2], levels.w[2], m[2]) << 2 |
               (int32_t)one(a3, b3, i[3], levels.w[3], m[3]) << 3;
    }
};

#endif

inline void append_fast(Writer& w, int32_t id, Point v, int32_t parity)
{
    walk_append(w, id, parity, [&](StripVertex* at) { put_point(at, v); });
}
inline void append_new(Writer& w, int32_t id, Point v, int32_t parity)
{
    walk_append_new(w, id, parity, [&](StripVertex* at) { put_point(at, v); });
}

template <class Record>
struct Refiner {
    Writer w;
    Tester<Record> t;
    int32_t vertex_limit;
    const uint32_t* index_limit;
    int32_t sure_limit;  // walk_sure_limit
    uint32_t refusals;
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

// One root triangle and everything below it, on an explicit stack, so that
// the writer state and the view stay in locals (no reloads after every store
// into the buffer) and no call is nested at all.  The walk holds one
// triangle that splits, with the tests of its two children already made one
// step before.  So the branch on the children's outcome waits for nothing,
// and the outcome of its grandchildren, tested four at once when a child
// splits, is known a step before it is needed.  A child that stays whole is
// just the append of m; a child whose own children both stay whole (most
// splits deep down) is written at once; only a first child that splits
// further puts the second on the stack.  The bound is checked when a split
// is made.
template <class Record>
void refine_root(Refiner<Record>& r, int32_t apex_id, uint32_t split, Point first, Point apex,
                 Point second, uint32_t level)
{
    Writer w = r.w;
    const Tester<Record> t = r.t;  // a copy: the view's constants at fixed places in the frame
    const int32_t vertex_limit = r.vertex_limit;
    const uint32_t* const index_limit = r.index_limit;
    const int32_t sure_limit = r.sure_limit;
    Pending stack[64];
    Pending* top = stack;
    Triangle n;
    n.apex_id = apex_id, n.split = split, n.first = first, n.apex = apex, n.second = second;
    n.level.word = level - 1;
    n.level.kids = lane_words(0, 0);
    n.m_kids[0] = n.m_kids[1] = Point{};
    if ((n.level.word & LEVEL_COUNT) == 0) goto whole;
    {
        // The root, then its children with the root's inside bits, unless
        // they are of the finest level.
        Point ms[4];
        LaneWords levels;
        size_t ids[4] = {split, split, split, split};
        if (!(t.quad(first, second, first, second, first, second, first, second, ids,
                     lane_words(n.level.word, n.level.word), ms, levels) &
              1))
            goto whole;
        n.m = ms[0];
        n.level.word = lane_word<0>(levels);
        n.kids = 0;
        uint32_t child[2];
        child_records(apex_id, split, child);
        if ((n.level.word & LEVEL_COUNT) != 1) {
            ids[0] = ids[2] = child[0], ids[1] = ids[3] = child[1];
            n.kids = t.quad(apex, second, first, apex, apex, second, first, apex, ids,
                            lane_words(n.level.word - 1, n.level.word - 1), ms, levels) &
                     3;
            n.m_kids[0] = ms[0], n.m_kids[1] = ms[1];
            n.level.kids = spread_pair<0>(levels);
        }
    }
node:
    if (walk_past_bound(w.count, w.index, sure_limit, vertex_limit, index_limit)) {
        r.refusals++;
        goto whole;
    }
    {
        const int32_t child_parity = (int32_t)((n.level.word - 1) & 1);
        if (n.kids == 0) {
            // Both children whole: m and the apex (m again, the second
            // child's apex, is a skip).
            append_fast(w, (int32_t)n.split, n.m, child_parity);
            append_fast(w, n.apex_id, n.apex, (int32_t)(n.level.word & 1));
            goto pop;
        }
        // Grandchildren: the first child (apex, m, second) has the
        // hypotenuses (m, second) and (apex, m), the second child (first, m,
        // apex) has (m, apex) and (first, m).  Those of the finest level are
        // never tested (nor their records read); that comes with the level
        // and is well predicted.
        Point gm[4];
        LaneWords glevels;
        uint32_t child[2];
        size_t ids[4];
        int32_t g = 0;
        child_records(n.apex_id, n.split, child);
        if ((n.level.word & LEVEL_COUNT) > 2) {
            grandchild_records(n.split, child[0], ids);
            g = t.quad(n.m, n.second, n.apex, n.m, n.m, n.apex, n.first, n.m, ids,
                       less_one(n.level.kids), gm, glevels);
        } else {
            // Never read: the children then have no children to split.
            for (int j = 0; j < 4; j++) gm[j] = n.m;
            glevels = lane_words(0, 0);
        }
        // A child that splits into two whole triangles is written here, not
        // walked: its split point and its apex (m; the split point again is
        // a skip), or, past the bound, its apex alone.  True when split:
        // the last two are then the split point and m.
        const int32_t parity = (int32_t)(n.level.word & 1);
        const auto split_into_whole = [&](int32_t id, Point split_point) {
            if (walk_past_bound(w.count, w.index, sure_limit, vertex_limit, index_limit)) {
                r.refusals++;
                append_fast(w, (int32_t)n.split, n.m, child_parity);
                return false;
            }
            append_fast(w, id, split_point, parity);
            append_fast(w, (int32_t)n.split, n.m, child_parity);
            return true;
        };
        if (n.kids == 2) {
            append_fast(w, (int32_t)n.split, n.m, child_parity);
            append_fast(w, n.apex_id, n.apex, parity);
            if (g >> 2 == 0) {
                split_into_whole((int32_t)child[1], n.m_kids[1]);
                goto pop;
            }
            n = walk_child<1>(n, child, g, gm, glevels);
            goto node;
        }
        if ((g & 3) == 0) {
            // The first child needs no stack: it is written, then the
            // split's apex, then the second child.
            if (split_into_whole((int32_t)child[0], n.m_kids[0]))
                append_new(w, n.apex_id, n.apex, parity);  // neither of those two
            else
                append_fast(w, n.apex_id, n.apex, parity);
            if (n.kids == 1) goto pop;  // m, the second child, a skip
            n = walk_child<1>(n, child, g, gm, glevels);
            goto node;
        }
        *top++ = Pending{walk_child<1>(n, child, g, gm, glevels), n.apex_id, n.kids >> 1};
        n = walk_child<0>(n, child, g, gm, glevels);
        goto node;
    }
whole:
    append_fast(w, n.apex_id, n.apex, (int32_t)(n.level.word & 1));
pop:
    while (top != stack) {
        const Pending& f = *--top;
        // The split's apex, then its second child b.
        append_fast(w, f.apex_id, f.b.second, (int32_t)(f.b.level.word & 1) ^ 1);
        if (f.b_split) {
            n = f.b;
            goto node;
        }
        append_fast(w, f.b.apex_id, f.b.apex, (int32_t)(f.b.level.word & 1));
    }
    r.w = w;
}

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

namespace {

template <class Record>
void refine_records(const Record* records)
{
    Refiner<Record> r;
    r.w = Writer{strip_vertex_cursor, strip_index_cursor,   strip_index_start, strip_vertex_count,
                 strip_last_id,       strip_second_last_id, strip_parity};
    r.t.init(records, refine_view);
    r.vertex_limit = strip_split_vertex_limit;
    r.index_limit = strip_split_index_limit;
    r.sure_limit = walk_sure_limit(r.w.count, r.w.index, r.vertex_limit, r.index_limit);
    r.refusals = 0;
    // Without a hierarchy only the nine base vertices are drawn.
    const uint32_t depth = records && terrain_levels >= 4 ? terrain_levels - 2 : 1;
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

}  // namespace

void refine_terrain()
{
    if (fine_vertices)
        refine_records(fine_vertices);
    else
        refine_records(terrain_vertices);
}
