// stats.cpp - frame rows, the log, the on-screen statistics.
#include "app/stats.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "app/app.h"
#include "overlay/overlay.h"
#include "platform/gl.h"
#include "platform/input.h"
#include "terrain_render/ring.h"

bool stats_keeping_rows = false;
FrameRow* stats_rows = nullptr;
uint32_t stats_row_count = 0;
uint32_t stats_rows_dropped = 0;
StatsValues stats_values = {};

static int64_t now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The current run.
static uint32_t run_number = 1;
static int64_t run_start_ns = now_ns();
static uint32_t run_first_tick = 0;
static uint32_t run_first_row = 0;
static uint32_t noted_frame = 0;  // frames_drawn at the last noted frame

// The overlay's window.
static int64_t window_start_ns = 0;
static uint32_t window_frames = 0;
static uint64_t window_vertices = 0;
static uint64_t window_triangles = 0;
static uint64_t window_producer_us = 0;
static uint32_t window_refusals = 0;
static uint32_t window_refinements = 0;  // producer_refinements at its start
static bool refresh_at_next_frame = true;

constexpr int64_t WINDOW_NS = 500000000;

int32_t stats_keep_rows()
{
    if (!stats_rows) stats_rows = (FrameRow*)std::malloc(STATS_ROW_CAPACITY * sizeof(FrameRow));
    if (!stats_rows) return -1;
    stats_keeping_rows = true;
    return 0;
}

static void start_window(int64_t now)
{
    window_start_ns = now;
    window_frames = 0;
    window_vertices = 0;
    window_triangles = 0;
    window_producer_us = 0;
    window_refusals = 0;
    window_refinements = producer_refinements.load(std::memory_order_relaxed);
}

void stats_begin_run(uint32_t run, bool keep)
{
    if (!keep) stats_row_count = 0;
    run_number = run;
    run_start_ns = now_ns();
    run_first_tick = tick_count;
    run_first_row = stats_row_count;
    noted_frame = frames_drawn;
    start_window(run_start_ns);
    refresh_at_next_frame = true;
}

int64_t stats_run_ns() { return now_ns() - run_start_ns; }

const FrameRow* stats_run_rows(uint32_t* count)
{
    *count = stats_row_count - run_first_row;
    return stats_rows ? stats_rows + run_first_row : nullptr;
}

static void refresh_values(int64_t now)
{
    const float frames = (float)window_frames;
    const float seconds = (float)(now - window_start_ns) * 1e-9f;
    StatsValues& v = stats_values;
    v.frame_ms = seconds * 1000.0f / frames;
    v.vertices = (float)window_vertices / frames;
    v.triangles = (float)window_triangles / frames;
    v.producer_ms = (float)window_producer_us * 0.001f / frames;
    const uint32_t refinements =
        producer_refinements.load(std::memory_order_relaxed) - window_refinements;
    v.refinements_per_s = seconds > 0.0f ? (float)refinements / seconds : 0.0f;
    v.refusals = window_refusals;
}

void stats_note_frame()
{
    const int64_t now = now_ns();
    const bool after_gap = frames_drawn != noted_frame + 1;
    noted_frame = frames_drawn;
    int32_t vertices = 0;
    uint32_t producer_us = 0, refusals = 0;
    if (current_buffer >= 0) {
        const GeometryBuffer& g = geometry_buffers[current_buffer];
        vertices = g.vertex_count;
        producer_us = g.refine_us;
        refusals = g.capacity_refusals;
    }
    if (stats_keeping_rows) {
        if (stats_row_count < STATS_ROW_CAPACITY)
            stats_rows[stats_row_count++] =
                FrameRow{now - run_start_ns, run_number, tick_count - run_first_tick,
                         vertices,           draw_count, producer_us};
        else
            stats_rows_dropped += 1;
    }
    // After a gap the time since the last noted frame is no frame time: the
    // window starts here and is shown after its first whole frame.
    if (after_gap) {
        start_window(now);
        refresh_at_next_frame = true;
        return;
    }
    window_frames += 1;
    window_vertices += (uint32_t)vertices;
    window_triangles += (uint32_t)strip_triangle_count(vertices);
    window_producer_us += producer_us;
    window_refusals = std::max(window_refusals, refusals);
    if (refresh_at_next_frame || now - window_start_ns >= WINDOW_NS) {
        refresh_values(now);
        start_window(now);
        refresh_at_next_frame = false;
    }
}

int32_t write_frame_log(FILE* to)
{
    if (std::fputs("run,frame,ms,frame_ms,tick,vertices,indices,producer_us\n", to) < 0) return -1;
    uint32_t run = 0, frame = 0;
    int64_t previous_end = 0;
    for (uint32_t i = 0; i < stats_row_count; i++) {
        const FrameRow& r = stats_rows[i];
        if (r.run != run) run = r.run, frame = 0, previous_end = 0;
        frame += 1;
        if (std::fprintf(to, "%u,%u,%.3f,%.3f,%u,%d,%d,%u\n", run, frame, (double)r.end_ns * 1e-6,
                         (double)(r.end_ns - previous_end) * 1e-6, r.tick, r.vertices, r.indices,
                         r.producer_us) < 0)
            return -1;
        previous_end = r.end_ns;
    }
    return std::fflush(to) == 0 ? 0 : -1;
}

static FILE* log_file = nullptr;
static const char* log_path = nullptr;

static void write_log_at_exit()
{
    if (stats_rows_dropped)
        fprintf(stderr, "flythrough: %u frames past the log's capacity are not in %s\n",
                unsigned(stats_rows_dropped), log_path);
    const bool written = write_frame_log(log_file) == 0;
    if (std::fclose(log_file) != 0 || !written)
        fprintf(stderr, "flythrough: could not write %s\n", log_path);
}

int32_t open_frame_log(const char* path)
{
    log_file = std::fopen(path, "w");
    if (!log_file) {
        fprintf(stderr, "flythrough: cannot write %s\n", path);
        return -1;
    }
    if (stats_keep_rows() < 0) {
        fprintf(stderr, "flythrough: no memory for the frame log\n");
        return -1;
    }
    log_path = path;
    std::atexit(write_log_at_exit);
    return 0;
}

// --- on-screen statistics ---------------------------------------------------------

int32_t stats_lines(const StatsValues& v, char lines[STATS_MAX_LINES][STATS_LINE_SIZE])
{
    int32_t n = 0;
    snprintf(lines[n++], STATS_LINE_SIZE, "frame time %.1f ms", v.frame_ms);
    snprintf(lines[n++], STATS_LINE_SIZE, "strip %.0f vertices, %.0f triangles", v.vertices,
             v.triangles);
    snprintf(lines[n++], STATS_LINE_SIZE, "producer %.1f ms, %.0f refinements/s", v.producer_ms,
             v.refinements_per_s);
    if (v.refusals)
        snprintf(lines[n++], STATS_LINE_SIZE, "capacity bound: %u splits refused", v.refusals);
    // The level-of-detail line (the factor D and its pixel error) goes here.
    return n;
}

// Text origin and line step of the frame-rate line, whose cells are 24
// pixels high; the box spans the lines above it, not the frame-rate line.
constexpr float TEXT_X = 10.0f, TEXT_Y = 30.0f, LINE_STEP = 26.0f, MARGIN = 6.0f;

void draw_statistics()
{
    char lines[STATS_MAX_LINES][STATS_LINE_SIZE];
    const int32_t n = stats_lines(stats_values, lines);
    // One text of n lines, one draw call.
    char text[STATS_MAX_LINES * STATS_LINE_SIZE];
    size_t length = 0;
    for (int32_t i = 0; i < n; i++)
        length += (size_t)snprintf(text + length, sizeof text - length, "%s\n", lines[i]);
    const float width = text_width(overlay_font, text);
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_CULL_FACE);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0.0, screen_width, 0.0, screen_height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Opaque: a blended box would cost a read of every pixel under it.
    glColor3f(0.0f, 0.0f, 0.0f);
    glRectf(TEXT_X - MARGIN, TEXT_Y + LINE_STEP - 1.0f, TEXT_X + width + MARGIN,
            TEXT_Y + LINE_STEP * (float)(n + 1) + 1.0f);
    glColor3f(1.0f, 1.0f, 1.0f);
    glEnable(GL_TEXTURE_2D);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_BLEND);
    glAlphaFunc(GL_GREATER, 0.5f);
    glEnable(GL_ALPHA_TEST);
    draw_text(overlay_font, TEXT_X, TEXT_Y + LINE_STEP * (float)n, LINE_STEP, text);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glPopAttrib();
}
