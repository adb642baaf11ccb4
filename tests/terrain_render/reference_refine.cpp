#include "reference_refine.h"

#include <cstdint>

#include "terrain_render/records.h"

#ifdef REFERENCE_REFINE_SSE
#include <xmmintrin.h>
#endif

namespace {

struct State {
    std::vector<uint32_t> indices{0};  // slot 0
    std::vector<StripVertex> vertices;
    int32_t last = -1, second_last = -1, parity = 0;
    ViewState view;
    float activation = activation_factor, full_morph = full_morph_factor;
    bool sse = false;  // the processor-specific routine's rules
    // A split is refused unless every append it may still owe fits: while
    // the vertices and the used index slots (slot 0 counted) stay within
    // these.
    int64_t vertex_limit = INT64_MAX, slot_limit = INT64_MAX;
    uint32_t refusals = 0;
};

void append(State& s, int32_t id, BaseVertex v, int32_t parity)
{
    if (id == s.last || id == s.second_last) return;
    if (parity == s.parity)
        s.indices.push_back(s.indices[s.indices.size() >= 2 ? s.indices.size() - 2 : 0]);
    else
        s.parity = parity, s.second_last = s.last;
    s.indices.push_back((uint32_t)s.vertices.size());
    const uint32_t packed = s.sse ? (uint32_t)(uint16_t)v.x | (uint32_t)(uint16_t)v.y << 16 : 0;
    s.vertices.push_back(StripVertex{(float)v.x, (float)v.y, v.z, packed});
    s.last = id;
}

// After activation, the plain routine: the morph, then the five planes at
// the morphed height, with the inside mask kept in the level word.  False:
// culled.
bool plain_test(const State& s, BaseVertex& m, float z_mid, RecordFields rec, float d2, float t_out,
                uint32_t& level)
{
    const ViewState& view = s.view;
    const float error = rec.error, radius = rec.radius, delta = rec.delta;
    const float s_in = s.full_morph * error + radius;
    const float t_in = d2 - s_in * s_in;
    m.z = t_in < 0.0f ? z_mid + delta : z_mid + delta * t_out / (t_out + t_in);
    if (level < 0x1F0000)
        for (uint32_t p = 0; p < 5; p++) {
            if (level & (0x10000u << p)) continue;
            const float* q = view.planes[p];
            const float v = q[0] * m.x + q[1] * m.y + q[2] * m.z + q[3];
            if (v > radius) return false;
            if (-v > radius) level |= 0x10000u << p;
        }
    return true;
}

#ifdef REFERENCE_REFINE_SSE
// After activation, the processor-specific routine: the left and right
// planes only, at height 1 and before the morph (the plane's constant
// nz + d summed first, as it is once a view); then the blend from the
// reciprocal estimate (rcpss gives what rcpps gives in each lane), clamped
// as minps does (a NaN product gives 1).  The level word is left alone.
bool sse_test(const State& s, BaseVertex& m, float z_mid, RecordFields rec, float s_out,
              float t_out)
{
    const ViewState& view = s.view;
    const float error = rec.error, radius = rec.radius, delta = rec.delta;
    for (uint32_t p = 0; p < 2; p++) {
        const float* q = view.planes[p];
        const float v = (q[0] * m.x + q[1] * m.y) + (q[2] + q[3]);
        if (v > radius) return false;
    }
    const float s_in = s.full_morph * error + radius;
    const float band = s_out * s_out - s_in * s_in;
    const float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(band)));
    const float blend = t_out * r;
    m.z = z_mid + delta * (blend < 1.0f ? blend : 1.0f);
    return true;
}
#endif

void refine_triangle(State& s, int32_t apex_id, uint32_t split, BaseVertex first, BaseVertex apex,
                     BaseVertex second, uint32_t level)
{
    level -= 1;
    if ((level & 0xFFFF) == 0) return append(s, apex_id, apex, level & 1);
    BaseVertex m;
    m.x = (int16_t)((first.x + second.x) / 2);
    m.y = (int16_t)((first.y + second.y) / 2);
    const float z_mid = (first.z + second.z) * 0.5f;
    // Either format, whichever the hierarchy is in.
    const RecordFields rec = fine_vertices ? record_fields(fine_vertices[split])
                                           : record_fields(terrain_vertices[split]);
    const float error = rec.error, radius = rec.radius;
    const float dx = m.x - s.view.eye[0], dy = m.y - s.view.eye[1], dz = z_mid - s.view.eye[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    const float s_out = s.activation * error + radius;
    const float t_out = s_out * s_out - d2;
    if (t_out <= 0.0f) return append(s, apex_id, apex, level & 1);
#ifdef REFERENCE_REFINE_SSE
    const bool split_it = s.sse ? sse_test(s, m, z_mid, rec, s_out, t_out)
                                : plain_test(s, m, z_mid, rec, d2, t_out, level);
#else
    const bool split_it = plain_test(s, m, z_mid, rec, d2, t_out, level);
#endif
    if (!split_it) return append(s, apex_id, apex, level & 1);
    if ((int64_t)s.vertices.size() > s.vertex_limit || (int64_t)s.indices.size() > s.slot_limit) {
        s.refusals++;
        return append(s, apex_id, apex, level & 1);
    }
    refine_triangle(s, (int32_t)split, child_index((uint32_t)apex_id, split, 0), apex, m, second,
                    level);
    append(s, apex_id, apex, level & 1);
    refine_triangle(s, (int32_t)split, child_index((uint32_t)apex_id, split, 1), first, m, apex,
                    level);
}

ReferenceStrip refine_with(State& s)
{
    const uint32_t depth = terrain_levels - 2;
    for (int i = 0; i < 4; i++) {
        const int k = (i + 1) % 4;
        append(s, i, base_vertices[i], 1);
        refine_triangle(s, 5 + k, 21 - 3 * i, base_vertices[4], base_vertices[5 + k],
                        base_vertices[i], depth);
        append(s, 4, base_vertices[4], 0);
        refine_triangle(s, 5 + k, 21 - 3 * k, base_vertices[k], base_vertices[5 + k],
                        base_vertices[4], depth);
    }
    s.indices.push_back(0);
    return ReferenceStrip{std::vector<uint32_t>(s.indices.begin() + 1, s.indices.end()), s.vertices,
                          s.refusals};
}

}  // namespace

// D = 1 keeps the factors as they are, without even a multiplication.
static void set_detail(State& s, float detail)
{
    if (detail == 1.0f) return;
    s.activation = activation_factor * detail;
    s.full_morph = full_morph_factor * detail;
}

// Room behind a split for every append still owed: the reserve of the
// deepest walk, in vertices and in index slots (two each, and the closing
// 0); a buffer smaller than one reserve refuses every split.
static void set_capacity(State& s, ReferenceCapacity capacity)
{
    if (capacity.vertices == 0 && capacity.indices == 0) return;
    const int64_t reserve = strip_reserve(terrain_levels);
    s.vertex_limit = (int64_t)capacity.vertices - reserve;
    s.slot_limit = (int64_t)capacity.indices - 2 * reserve - 1;
    if (s.vertex_limit < 0 || s.slot_limit < 0) s.vertex_limit = -1, s.slot_limit = 0;
}

ReferenceStrip reference_refine(const ViewState& view, float detail, ReferenceCapacity capacity)
{
    State s;
    s.view = view;
    set_detail(s, detail);
    set_capacity(s, capacity);
    return refine_with(s);
}

#ifdef REFERENCE_REFINE_SSE
ReferenceStrip reference_refine_sse(const ViewState& view, float detail, ReferenceCapacity capacity)
{
    State s;
    s.view = view;
    set_detail(s, detail);
    set_capacity(s, capacity);
    s.sse = true;
    return refine_with(s);
}
#endif
