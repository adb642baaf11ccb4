// View-dependent refinement of the bintree into one triangle strip (the
// plain routine) and the strip writer shared with the SSE routine.
#include "terrain_render/render.h"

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

struct Refiner {
    Writer w;
    const TerrainVertex* records;
    float eye[3];
    float planes[5][4];
    int32_t vertex_limit;
    const uint32_t* index_limit;
    uint32_t refusals;
};

void refine_triangle(Refiner& r, int32_t apex_id, uint32_t split, BaseVertex first, BaseVertex apex,
                     BaseVertex second, uint32_t level)
{
    for (;;) {
        level -= 1;
        if ((level & 0xFFFF) == 0) break;
        BaseVertex m;
        m.x = (int16_t)((first.x + second.x) >> 1);
        m.y = (int16_t)((first.y + second.y) >> 1);
        const float z_mid = (first.z + second.z) * 0.5f;
        const TerrainVertex rec = r.records[split];
        const float error = (float)rec.error;
        const float radius = (float)rec.radius;
        const float mx = (float)m.x, my = (float)m.y;
        const float dx = mx - r.eye[0], dy = my - r.eye[1], dz = z_mid - r.eye[2];
        const float d2 = dx * dx + dy * dy + dz * dz;
        const float s_out = activation_factor * error + radius;
        const float t_out = s_out * s_out - d2;
        if (!(t_out > 0.0f)) break;
        const float s_in = full_morph_factor * error + radius;
        const float t_in = d2 - s_in * s_in;
        const float delta = (float)rec.delta;
        m.z = t_in < 0.0f ? z_mid + delta : z_mid + delta * t_out / (t_out + t_in);
        if (level < 0x1F0000) {
            bool culled = false;
            for (int p = 0; p < 5; p++) {
                if (level & (0x10000u << p)) continue;
                const float* q = r.planes[p];
                const float v = q[0] * mx + q[1] * my + q[2] * m.z + q[3];
                if (v > radius) {
                    culled = true;
                    break;
                }
                if (-v > radius) level |= 0x10000u << p;
            }
            if (culled) break;
        }
        if (r.w.count > r.vertex_limit || r.w.index > r.index_limit) {
            r.refusals++;
            break;
        }
        const uint32_t low = split + 2 * (uint32_t)apex_id - 2;
        const uint32_t base = 4 * (uint32_t)apex_id - 11;
        refine_triangle(r, (int32_t)split, base + (low & 3), apex, m, second, level);
        append(r.w, apex_id, apex, (int32_t)(level & 1));
        // The second child, (first, m, apex), in this same call.
        const uint32_t child_b = base + ((low + 1) & 3);
        apex_id = (int32_t)split;
        split = child_b;
        second = apex;
        apex = m;
    }
    append(r.w, apex_id, apex, (int32_t)(level & 1));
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
        refine_triangle(r, 5 + k, (uint32_t)(21 - 3 * i), centre, base_vertices[5 + k],
                        base_vertices[i], depth);
        append(r.w, 4, centre, 0);
        refine_triangle(r, 5 + k, (uint32_t)(21 - 3 * k), base_vertices[k], base_vertices[5 + k],
                        centre, depth);
    }
    strip_vertex_cursor = r.w.vertex;
    strip_index_cursor = r.w.index;
    strip_vertex_count = r.w.count;
    strip_last_id = r.w.last;
    strip_second_last_id = r.w.second_last;
    strip_parity = r.w.parity;
    strip_capacity_refusals += r.refusals;
}
