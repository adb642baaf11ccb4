// The view: eye and five unit frustum planes from the matrices, the program's
// camera matrices without a window, and the sequence-counted copy the
// producer thread takes of the view.
#include <atomic>
#include <cmath>
#include <cstring>

#include "terrain_render/trig.h"
#include "terrain_render/view.h"

ViewState view_state;

// The published view: 23 words under a sequence counter (odd while a write
// is in progress).  The words are atomics so that a copy racing with a write
// is well defined; the counter check throws such a copy away.
static constexpr int VIEW_WORDS = sizeof(ViewState) / 4;
static std::atomic<uint32_t> view_sequence{0};
static std::atomic<uint32_t> view_words[VIEW_WORDS];

void compute_view(const float m[16], const float p[16], ViewState* out)
{
    for (int k = 0; k < 3; k++) {
        float e = 0.0f;
        e -= m[12] * m[4 * k];
        e -= m[13] * m[4 * k + 1];
        e -= m[14] * m[4 * k + 2];
        out->eye[k] = e;
    }
    float K[4][4];
    for (int r = 0; r < 4; r++)
        for (int j = 0; j < 4; j++) {
            float s = 0.0f;
            s += p[r] * m[4 * j];
            s += p[4 + r] * m[4 * j + 1];
            s += p[8 + r] * m[4 * j + 2];
            s += p[12 + r] * m[4 * j + 3];
            K[r][j] = s;
        }
    for (int n = 0; n < 5; n++) {
        const int k = n / 2;
        float v[4];
        for (int i = 0; i < 4; i++) v[i] = (n & 1) ? K[k][i] - K[3][i] : -K[k][i] - K[3][i];
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 4; i++) out->planes[n][i] = v[i] / length;
    }
}

void publish_view(const ViewState& view)
{
    uint32_t words[VIEW_WORDS];
    memcpy(words, &view, sizeof words);
    // Release on every word keeps the odd count ahead of it; no fences, which
    // ThreadSanitizer does not model.
    const uint32_t s = view_sequence.load(std::memory_order_relaxed);
    view_sequence.store(s + 1, std::memory_order_relaxed);
    for (int i = 0; i < VIEW_WORDS; i++) view_words[i].store(words[i], std::memory_order_release);
    view_sequence.store(s + 2, std::memory_order_release);
}

void copy_view(ViewState* out)
{
    uint32_t words[VIEW_WORDS];
    for (;;) {
        const uint32_t before = view_sequence.load(std::memory_order_acquire);
        if (before & 1) continue;  // a write is in progress; it is short
        // Acquire on every word keeps the second count read behind them.
        for (int i = 0; i < VIEW_WORDS; i++)
            words[i] = view_words[i].load(std::memory_order_acquire);
        if (view_sequence.load(std::memory_order_relaxed) == before) break;
    }
    memcpy(out, words, sizeof words);
}

void perspective_matrix(double fovy_degrees, double aspect, double z_near, double z_far,
                        float out[16])
{
    const double half = fovy_degrees / 2 * 3.14159265358979323846 / 180;
    const double cotangent = trig_cos(half) / trig_sin(half);
    const double depth = z_far - z_near;
    double m[16] = {};
    m[0] = cotangent / aspect;
    m[5] = cotangent;
    m[10] = -(z_far + z_near) / depth;
    m[11] = -1;
    m[14] = -2 * z_near * z_far / depth;
    for (int i = 0; i < 16; i++) out[i] = (float)m[i];
}

static void normalize(double v[3])
{
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0) return;
    for (int i = 0; i < 3; i++) v[i] /= length;
}

static void cross(const double a[3], const double b[3], double out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void look_at_matrix(const double eye[3], const double centre[3], const double up[3], float out[16])
{
    double forward[3] = {centre[0] - eye[0], centre[1] - eye[1], centre[2] - eye[2]};
    normalize(forward);
    double side[3], true_up[3];
    cross(forward, up, side);
    normalize(side);
    cross(side, forward, true_up);
    // Rows side, up, -forward; then the translation by -eye, applied to the
    // float matrix as the GL does.
    float r[3][3];
    for (int j = 0; j < 3; j++) {
        r[0][j] = (float)side[j];
        r[1][j] = (float)true_up[j];
        r[2][j] = (float)-forward[j];
    }
    const float t[3] = {(float)-eye[0], (float)-eye[1], (float)-eye[2]};
    for (int i = 0; i < 16; i++) out[i] = 0.0f;
    for (int row = 0; row < 3; row++) {
        for (int j = 0; j < 3; j++) out[4 * j + row] = r[row][j];
        out[12 + row] = r[row][0] * t[0] + r[row][1] * t[1] + r[row][2] * t[2];
    }
    out[15] = 1.0f;
}

void view_direction(float yaw, float pitch, float out[3])
{
    // The program's own functions: the runtimes' differ between systems, and
    // a recorded flight must fly the same path on each.
    const float cos_pitch = trig_cosf(pitch);
    out[0] = cos_pitch * trig_cosf(yaw);
    out[1] = cos_pitch * trig_sinf(yaw);
    out[2] = trig_sinf(pitch);
}

ViewState camera_view(float x, float y, float z, float yaw, float pitch)
{
    float d[3];
    view_direction(yaw, pitch, d);
    const double eye[3] = {x, y, z}, centre[3] = {x + d[0], y + d[1], z + d[2]}, up[3] = {0, 0, 1};
    float m[16], p[16];
    look_at_matrix(eye, centre, up, m);
    perspective_matrix(VIEW_FIELD_OF_VIEW, VIEW_ASPECT, VIEW_NEAR, VIEW_FAR, p);
    ViewState view;
    compute_view(m, p, &view);
    return view;
}
