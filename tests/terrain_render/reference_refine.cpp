#include "reference_refine.h"

namespace {

struct State {
    std::vector<uint32_t> indices{0};  // slot 0
    std::vector<StripVertex> vertices;
    int32_t last = -1, second_last = -1, parity = 0;
    ViewState view;
};

void append(State& s, int32_t id, BaseVertex v, int32_t parity)
{
    if (id == s.last || id == s.second_last) return;
    if (parity == s.parity)
        s.indices.push_back(s.indices[s.indices.size() >= 2 ? s.indices.size() - 2 : 0]);
    else
        s.parity = parity, s.second_last = s.last;
    s.indices.push_back((uint32_t)s.vertices.size());
    s.vertices.push_back(StripVertex{(float)v.x, (float)v.y, v.z, 0});
    s.last = id;
}

void refine_triangle(State& s, int32_t apex_id, uint32_t split, BaseVertex first, BaseVertex apex,
                     BaseVertex second, uint32_t level)
{
    level -= 1;
    if ((level & 0xFFFF) == 0) return append(s, apex_id, apex, level & 1);
    BaseVertex m;
    m.x = (int16_t)((first.x + second.x) / 2);
    m.y = (int16_t)((first.y + second.y) / 2);
    const float z_mid = (first.z + second.z) * 0.5f;
    const TerrainVertex rec = terrain_vertices[split];
    const float error = rec.error, radius = rec.radius, delta = rec.delta;
    const float dx = m.x - s.view.eye[0], dy = m.y - s.view.eye[1], dz = z_mid - s.view.eye[2];
    const float d2 = dx * dx + dy * dy + dz * dz;
    const float s_out = activation_factor * error + radius;
    const float t_out = s_out * s_out - d2;
    if (t_out <= 0.0f) return append(s, apex_id, apex, level & 1);
    const float s_in = full_morph_factor * error + radius;
    const float t_in = d2 - s_in * s_in;
    m.z = t_in < 0.0f ? z_mid + delta : z_mid + delta * t_out / (t_out + t_in);
    if (level < 0x1F0000)
        for (uint32_t p = 0; p < 5; p++) {
            if (level & (0x10000u << p)) continue;
            const float* q = s.view.planes[p];
            const float v = q[0] * m.x + q[1] * m.y + q[2] * m.z + q[3];
            if (v > radius) return append(s, apex_id, apex, level & 1);
            if (-v > radius) level |= 0x10000u << p;
        }
    refine_triangle(s, (int32_t)split, child_index((uint32_t)apex_id, split, 0), apex, m, second,
                    level);
    append(s, apex_id, apex, level & 1);
    refine_triangle(s, (int32_t)split, child_index((uint32_t)apex_id, split, 1), first, m, apex,
                    level);
}

}  // namespace

ReferenceStrip reference_refine(const ViewState& view)
{
    State s;
    s.view = view;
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
    return ReferenceStrip{std::vector<uint32_t>(s.indices.begin() + 1, s.indices.end()),
                          s.vertices};
}
