// View-dependent refinement of the bintree into one triangle strip (the
// plain routine) and the strip writer shared with the SSE routine.
#include "terrain_render/render.h"

#include <bit>

#if defined(__SSE__) || defined(_M_X64) || defined(_M_IX86)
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

// Corners inside the walk: grid x and y as floats (a midpoint of two
// bintree corners is a grid point, so halving the float sum is exact and
// equals the integer halving), height as carried.
struct Point {
    float x, y, z;
};

// The append inside the walk.  The repeat candidate is written at the
// cursor every time and the real index goes one slot further when the parity
// is unchanged, overwriting it otherwise.  The skip is a branch: its outcome
// follows the walk's regular pattern closely enough to be predicted (masks
// instead of branches measured slower).  Needs one append before it (the
// look-back reads two slots behind the cursor).
inline void append_fast(Writer& w, int32_t id, Point v, int32_t parity)
{
    if (id == w.last || id == w.second_last) return;
    const int32_t same = (int32_t)(parity == w.parity);
    w.index[0] = w.index[-2];
    w.index[same] = (uint32_t)w.count;
    w.vertex->x = v.x;
    w.vertex->y = v.y;
    w.vertex->z = v.z;
    w.index += 1 + same;
    w.vertex++;
    w.count++;
    w.second_last = same ? w.second_last : w.last;
    w.parity = parity;
    w.last = id;
}

struct Refiner {
    Writer w;
    const TerrainVertex* records;
    float eye[3];
    float planes[5][4];
    int32_t vertex_limit;
    const uint32_t* index_limit;
    uint32_t refusals;
};

// The test of one split vertex: the hypotenuse (first, second), its record,
// and the level word the triangle received, already decremented.  True when
// the triangle is split; m is then the morphed split point and level carries
// the inside bits for the children.
struct Tester {
    const TerrainVertex* records;
    float ex, ey, ez;
    float planes[5][4];

    bool split(Point first, Point second, uint32_t index, uint32_t& level, Point& m) const
    {
        if ((level & 0xFFFF) == 0) return false;  // the finest level is never tested
        m.x = (first.x + second.x) * 0.5f;
        m.y = (first.y + second.y) * 0.5f;
        const float z_mid = (first.z + second.z) * 0.5f;
        const TerrainVertex rec = records[index];
        const float error = (float)rec.error;
        const float radius = (float)rec.radius;
        const float dx = m.x - ex, dy = m.y - ey, dz = z_mid - ez;
        const float d2 = dx * dx + dy * dy + dz * dz;
        const float s_out = activation_factor * error + radius;
        const float t_out = s_out * s_out - d2;
        if (!(t_out > 0.0f)) return false;
        const float s_in = full_morph_factor * error + radius;
        const float t_in = d2 - s_in * s_in;
        const float delta = (float)rec.delta;
        m.z = t_in < 0.0f ? z_mid + delta : z_mid + delta * t_out / (t_out + t_in);
        // Only the planes that still cut the spheres of this path, in order.
        for (uint32_t open = ~level >> 16 & 31; open != 0; open &= open - 1) {
            const int p = std::countr_zero(open);
            const float* q = planes[p];
            const float v = q[0] * m.x + q[1] * m.y + q[2] * m.z + q[3];
            if (v > radius) return false;
            level |= (uint32_t)(v < -radius) << (16 + p);
        }
        return true;
    }
};

// A split whose first child is being refined: the apex append and the second
// child (first, m, apex) come when it is done.
struct Pending {
    Point first, m, apex;
    int32_t apex_id;
    uint32_t split, child_b, level;
};

// One root triangle and everything below it, on an explicit stack, so that
// the writer state and the view stay in locals (no reloads after every store
// into the buffer) and no call is nested at all.  The loop holds one tested
// triangle: (apex_id, split, first, apex, second), its decremented level word
// and, when it is split, its morphed split point m.  A split tests its first
// child at once; only a first child that splits in turn needs the stack, a
// first child that stays whole is just the append of m.
void refine_root(Refiner& r, int32_t apex_id, uint32_t split, Point first, Point apex, Point second,
                 uint32_t level)
{
    Writer w = r.w;
    Tester t;
    t.records = r.records;
    t.ex = r.eye[0], t.ey = r.eye[1], t.ez = r.eye[2];
    for (int p = 0; p < 5; p++)
        for (int i = 0; i < 4; i++) t.planes[p][i] = r.planes[p][i];
    const int32_t vertex_limit = r.vertex_limit;
    const uint32_t* const index_limit = r.index_limit;
    uint32_t refusals = 0;
    Pending stack[64];
    int32_t top = 0;
    Point m;
    level -= 1;
    bool go = t.split(first, second, split, level, m);
    for (;;) {
        if (go && !(w.count <= vertex_limit && w.index <= index_limit)) {
            refusals++;
            go = false;
        }
        if (go) {
            const uint32_t low = split + 2 * (uint32_t)apex_id - 2;
            const uint32_t base = 4 * (uint32_t)apex_id - 11;
            const uint32_t child_a = base + (low & 3), child_b = base + ((low + 1) & 3);
            // The first child (apex, m, second).
            uint32_t level_a = level - 1;
            Point m_a;
            if (t.split(apex, second, child_a, level_a, m_a)) {
                // Its grandchildren's records, and those of the second child.
                const uintptr_t at = (uintptr_t)t.records;
                PREFETCH(at + 4 * (uintptr_t)(4 * child_a - 11));
                PREFETCH(at + 4 * (uintptr_t)(4 * child_b - 11));
                stack[top++] = Pending{first, m, apex, apex_id, split, child_b, level};
                apex_id = (int32_t)split;
                split = child_a;
                first = apex;
                apex = m;
                m = m_a;
                level = level_a;
                continue;
            }
            append_fast(w, (int32_t)split, m, (int32_t)(level_a & 1));
            append_fast(w, apex_id, apex, (int32_t)(level & 1));
            // The second child (first, m, apex).
            apex_id = (int32_t)split;
            split = child_b;
            second = apex;
            apex = m;
            level -= 1;
            go = t.split(first, second, split, level, m);
            continue;
        }
        append_fast(w, apex_id, apex, (int32_t)(level & 1));
        if (top == 0) break;
        const Pending& f = stack[--top];
        append_fast(w, f.apex_id, f.apex, (int32_t)(f.level & 1));
        apex_id = (int32_t)f.split;
        split = f.child_b;
        first = f.first;
        second = f.apex;
        apex = f.m;
        level = f.level - 1;
        go = t.split(first, second, split, level, m);
    }
    r.w = w;
    r.refusals += refusals;
}

Point point(const BaseVertex& v) { return Point{(float)v.x, (float)v.y, v.z}; }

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
    r.records = terrain_vertices;
    for (int i = 0; i < 3; i++) r.eye[i] = refine_view.eye[i];
    for (int p = 0; p < 5; p++)
        for (int i = 0; i < 4; i++) r.planes[p][i] = refine_view.planes[p][i];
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
