// View-dependent refinement of the bintree into one triangle strip (the
// plain routine) and the strip writer shared with the SSE routine.
#include "terrain_render/render.h"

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

// The same append without branches on the ids and the parity: the repeat
// candidate, the index and the vertex are written at the cursors every time
// and the cursors only move when the vertex is really appended.  The writes
// of a skipped append land where the next append (or the closing 0) goes;
// the capacity reserve keeps them inside the buffer.  Needs one append
// before it (the look-back reads two slots behind the cursor).
inline void append_fast(Writer& w, int32_t id, Point v, int32_t parity)
{
    const bool skip = (id == w.last) | (id == w.second_last);
    const bool same = parity == w.parity;
    w.index[0] = w.index[-2];
    w.index[same] = (uint32_t)w.count;
    w.vertex->x = v.x;
    w.vertex->y = v.y;
    w.vertex->z = v.z;
    w.index += skip ? 0 : 1 + same;
    w.vertex += !skip;
    w.count += !skip;
    w.second_last = (skip | same) ? w.second_last : w.last;
    w.parity = skip ? w.parity : parity;
    w.last = skip ? w.last : id;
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

// A split waiting for its second child: the apex append and the triangle
// (first, m, apex) come when the first child is done.
struct Pending {
    Point first, m, apex;
    int32_t apex_id;
    uint32_t split, child_b, level;
};

// One root triangle and everything below it.  The recursion runs on an
// explicit stack, so the writer state and the view stay in locals (no
// reloads after every store into the buffer) and no call is nested at all.
void refine_root(Refiner& r, int32_t apex_id, uint32_t split, Point first, Point apex, Point second,
                 uint32_t level)
{
    Writer w = r.w;
    const TerrainVertex* const records = r.records;
    const float ex = r.eye[0], ey = r.eye[1], ez = r.eye[2];
    float planes[5][4];
    for (int p = 0; p < 5; p++)
        for (int i = 0; i < 4; i++) planes[p][i] = r.planes[p][i];
    const int32_t vertex_limit = r.vertex_limit;
    const uint32_t* const index_limit = r.index_limit;
    uint32_t refusals = 0;
    Pending stack[64];
    int32_t top = 0;
    for (;;) {
        level -= 1;
        if ((level & 0xFFFF) != 0) {
            Point m;
            m.x = (first.x + second.x) * 0.5f;
            m.y = (first.y + second.y) * 0.5f;
            const float z_mid = (first.z + second.z) * 0.5f;
            const TerrainVertex rec = records[split];
            const float error = (float)rec.error;
            const float radius = (float)rec.radius;
            const float dx = m.x - ex, dy = m.y - ey, dz = z_mid - ez;
            const float d2 = dx * dx + dy * dy + dz * dz;
            const float s_out = activation_factor * error + radius;
            const float t_out = s_out * s_out - d2;
            if (t_out > 0.0f) {
                const float s_in = full_morph_factor * error + radius;
                const float t_in = d2 - s_in * s_in;
                const float delta = (float)rec.delta;
                m.z = t_in < 0.0f ? z_mid + delta : z_mid + delta * t_out / (t_out + t_in);
                bool culled = false;
                if (level < 0x1F0000) {
                    for (int p = 0; p < 5; p++) {
                        if (level & (0x10000u << p)) continue;
                        const float* q = planes[p];
                        const float v = q[0] * m.x + q[1] * m.y + q[2] * m.z + q[3];
                        if (v > radius) {
                            culled = true;
                            break;
                        }
                        if (-v > radius) level |= 0x10000u << p;
                    }
                }
                const bool room = w.count <= vertex_limit && w.index <= index_limit;
                refusals += !culled && !room;
                if (!culled && room) {
                    const uint32_t low = split + 2 * (uint32_t)apex_id - 2;
                    const uint32_t base = 4 * (uint32_t)apex_id - 11;
                    if ((level & 0xFFFF) == 1) {
                        // Both children are single appends of m around the apex.
                        const int32_t below = (int32_t)((level - 1) & 1);
                        append_fast(w, (int32_t)split, m, below);
                        append_fast(w, apex_id, apex, (int32_t)(level & 1));
                        append_fast(w, (int32_t)split, m, below);
                    } else {
                        // The records a few visits ahead: this vertex's
                        // grandchildren, and the grandchildren of both children.
                        const uintptr_t at = (uintptr_t)records;
                        const uint32_t child_a = base + (low & 3), child_b = base + ((low + 1) & 3);
                        PREFETCH(at + 4 * (uintptr_t)(4 * split - 11));
                        PREFETCH(at + 4 * (uintptr_t)(4 * child_a - 11));
                        PREFETCH(at + 4 * (uintptr_t)(4 * child_b - 11));
                        stack[top++] = Pending{first, m, apex, apex_id, split, child_b, level};
                        apex_id = (int32_t)split;
                        split = child_a;
                        first = apex;
                        apex = m;
                        continue;  // the first child: (apex, m, second)
                    }
                    goto next;
                }
            }
        }
        append_fast(w, apex_id, apex, (int32_t)(level & 1));
    next:
        if (top == 0) break;
        {
            const Pending& f = stack[--top];
            append_fast(w, f.apex_id, f.apex, (int32_t)(f.level & 1));
            apex_id = (int32_t)f.split;
            split = f.child_b;
            first = f.first;
            second = f.apex;
            apex = f.m;
            level = f.level;
        }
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
