// stats.cpp - frame rows, the log, the on-screen statistics.
#include "app/stats.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "app/desktop.h"
#include "app/meter.h"
#include "overlay/overlay.h"
#include "platform/gl.h"
#include "platform/input.h"
#include "platform/os.h"
#include "terrain_render/detail.h"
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

// The overlay's window: sums over its frames.
struct Window {
    int64_t start_ns;
    uint32_t frames;
    uint64_t vertices, triangles, producer_us;
    uint32_t refusals;     // the most in one frame's strip
    uint32_t refinements;  // producer_refinements at its start
};

static struct {
    // The current run.
    uint32_t run_number = 1;
    int64_t run_start_ns = now_ns();
    uint32_t run_first_tick = 0;
    uint32_t run_first_row = 0;
    uint32_t noted_frame = 0;  // frames_drawn at the last noted frame
    Window window = {};
    bool refresh_at_next_frame = true;
    // --log: written into log_temporary, renamed over log_path at the end
    FILE* log_file = nullptr;
    const char* log_path = nullptr;
    char log_temporary[512] = {};
    // The label image of the overlay and the text it holds.
    uint32_t label_texture = 0;
    char label_text[STATS_MAX_LINES + 1][STATS_LINE_SIZE] = {};
    int32_t label_lines = -1;  // of statistics, the frame-rate line's band after them
    int32_t label_widths[STATS_MAX_LINES + 1] = {};  // of each line's text
    // What the label's lines were formatted from.
    StatsValues label_values = {};
    int32_t label_rate = 0;
    int32_t label_font = -1;
} stats;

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
    stats.window = Window{now, 0, 0, 0, 0, 0, producer_refinements.load(std::memory_order_relaxed)};
}

void stats_begin_run(uint32_t run, bool keep)
{
    if (!keep) stats_row_count = 0;
    stats.run_number = run;
    stats.run_start_ns = now_ns();
    stats.run_first_tick = tick_count;
    stats.run_first_row = stats_row_count;
    stats.noted_frame = frames_drawn;
    start_window(stats.run_start_ns);
    stats.refresh_at_next_frame = true;
}

int64_t stats_run_ns() { return now_ns() - stats.run_start_ns; }

const FrameRow* stats_run_rows(uint32_t* count)
{
    *count = stats_row_count - stats.run_first_row;
    return stats_rows ? stats_rows + stats.run_first_row : nullptr;
}

static void refresh_values(int64_t now)
{
    const float frames = (float)stats.window.frames;
    const float seconds = (float)(now - stats.window.start_ns) * 1e-9f;
    StatsValues& v = stats_values;
    v.frame_ms = seconds * 1000.0f / frames;
    v.vertices = (float)stats.window.vertices / frames;
    v.triangles = (float)stats.window.triangles / frames;
    v.producer_ms = (float)stats.window.producer_us * 0.001f / frames;
    const uint32_t refinements =
        producer_refinements.load(std::memory_order_relaxed) - stats.window.refinements;
    v.refinements_per_s = seconds > 0.0f ? (float)refinements / seconds : 0.0f;
    v.refusals = stats.window.refusals;
    v.detail = detail_factor(desktop.detail_step);
    v.pixel_error = detail_pixel_error(v.detail, desktop.drawable_height);
}

void stats_note_frame()
{
    const int64_t now = now_ns();
    const bool after_gap = frames_drawn != stats.noted_frame + 1;
    stats.noted_frame = frames_drawn;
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
            stats_rows[stats_row_count++] = FrameRow{now - stats.run_start_ns,
                                                     stats.run_number,
                                                     tick_count - stats.run_first_tick,
                                                     vertices,
                                                     draw_count,
                                                     producer_us};
        else
            stats_rows_dropped += 1;
    }
    // After a gap the time since the last noted frame is no frame time: the
    // window starts here and is shown after its first whole frame.
    if (after_gap) {
        start_window(now);
        stats.refresh_at_next_frame = true;
        return;
    }
    stats.window.frames += 1;
    stats.window.vertices += (uint32_t)vertices;
    stats.window.triangles += (uint32_t)strip_triangle_count(vertices);
    stats.window.producer_us += producer_us;
    stats.window.refusals = std::max(stats.window.refusals, refusals);
    if (stats.refresh_at_next_frame || now - stats.window.start_ns >= WINDOW_NS) {
        refresh_values(now);
        start_window(now);
        stats.refresh_at_next_frame = false;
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

int32_t close_frame_log()
{
    if (!stats.log_file) return 0;
    if (stats_rows_dropped)
        fprintf(stderr, "flythrough: %u frames past the log's capacity are not in %s\n",
                unsigned(stats_rows_dropped), stats.log_path);
    bool written = write_frame_log(stats.log_file) == 0;
    written = std::fclose(stats.log_file) == 0 && written &&
              replace_file(stats.log_temporary, stats.log_path) == 0;
    stats.log_file = nullptr;
    if (written) return 0;
    std::remove(stats.log_temporary);
    fprintf(stderr, "flythrough: could not write %s\n", stats.log_path);
    return -1;
}

// The last exit handler but the runtime's own (registered before start-up),
// so a failure can still change the status.
static void write_log_at_exit()
{
    if (close_frame_log() == 0) return;
    std::fflush(nullptr);
    std::_Exit(1);
}

int32_t open_frame_log(const char* path)
{
    // A half-written log never stands at `path`: the rows go beside it and
    // take its place when whole.  Something other than a file there is kept.
    const int length =
        snprintf(stats.log_temporary, sizeof stats.log_temporary, "%s.%u.tmp", path, process_id());
    if (file_kind(path) != FILE_OTHER && length > 0 && length < (int)sizeof stats.log_temporary)
        stats.log_file = open_regular_file(stats.log_temporary, 1);
    if (!stats.log_file) {
        fprintf(stderr, "flythrough: cannot write %s\n", path);
        return -1;
    }
    if (stats_keep_rows() < 0) {
        fprintf(stderr, "flythrough: no memory for the frame log\n");
        return -1;
    }
    stats.log_path = path;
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
    snprintf(lines[n++], STATS_LINE_SIZE, "detail %.2f, pixel error %.1f", v.detail, v.pixel_error);
    return n;
}

// The lines lie above the frame-rate line, at its origin and with a step
// of its 24-pixel cells and two more.  The label image has a band of
// LINE_STEP rows a line, the frame-rate line's last, each text MARGIN
// pixels in and a row up.  The statistics bands are opaque: black, the text
// white over it.  The frame-rate band keeps the font's own texels, so that
// one draw in print_text's state (blend, alpha test) gives the bands and,
// pixel for pixel, the frame-rate line, whose draw a glyph would cost a
// software rasterizer more than all the statistics.
constexpr int32_t TEXT_X = 10, TEXT_Y = 30, LINE_STEP = 26, MARGIN = 6;
constexpr int32_t LABEL_WIDTH = 512, LABEL_HEIGHT = 256;
static_assert((STATS_MAX_LINES + 1) * LINE_STEP <= LABEL_HEIGHT);

// Lays out again each band whose line changed (all of them when the number
// of lines did): the frame-rate line may change every frame.  The texture
// is made the first time.
static void update_label(int32_t font, char lines[][STATS_LINE_SIZE], int32_t n)
{
    static uint8_t image[LABEL_HEIGHT][LABEL_WIDTH][2];
    if (!stats.label_texture) {
        glGenTextures(1, &stats.label_texture);
        glBindTexture(GL_TEXTURE_2D, stats.label_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, LABEL_WIDTH, LABEL_HEIGHT, 0,
                     GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, nullptr);
    }
    glBindTexture(GL_TEXTURE_2D, stats.label_texture);
    const bool all = n != stats.label_lines;
    stats.label_lines = n;
    for (int32_t i = 0; i <= n; i++) {
        if (!all && strcmp(lines[i], stats.label_text[i]) == 0) continue;
        memcpy(stats.label_text[i], lines[i], STATS_LINE_SIZE);
        uint8_t(*band)[LABEL_WIDTH][2] = image + i * LINE_STEP;
        memset(band, 0, sizeof image[0] * LINE_STEP);
        stats.label_widths[i] = std::min(
            text_to_image(font, lines[i], &band[0][0][0], LABEL_WIDTH, LINE_STEP, MARGIN, 1),
            LABEL_WIDTH - 2 * MARGIN);
        if (i < n)
            for (int32_t y = 0; y < LINE_STEP; y++)
                for (auto& pixel : band[y]) {
                    pixel[0] = pixel[1] >= 128 ? pixel[1] : 0;  // the alpha test at 0.5, over black
                    pixel[1] = 255;
                }
        // Rows of 1024 bytes: the default unpack alignment fits.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, i * LINE_STEP, LABEL_WIDTH, LINE_STEP,
                        GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, band);
    }
}

// The label's pixels from (column, row) on, at (x, y) on the screen.
static void label_quad(int32_t column, int32_t row, int32_t x, int32_t y, int32_t width,
                       int32_t height)
{
    const float s0 = (float)column / LABEL_WIDTH, s1 = (float)(column + width) / LABEL_WIDTH;
    const float t0 = (float)row / LABEL_HEIGHT, t1 = (float)(row + height) / LABEL_HEIGHT;
    const float x0 = (float)x, x1 = (float)(x + width), y0 = (float)y, y1 = (float)(y + height);
    glTexCoord2f(s0, t0);
    glVertex2f(x0, y0);
    glTexCoord2f(s1, t0);
    glVertex2f(x1, y0);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y1);
    glTexCoord2f(s0, t1);
    glVertex2f(x0, y1);
}

void draw_statistics(int32_t font)
{
    // Most frames show what the frame before showed: no formatting then.
    if (stats.label_lines < 0 || !(stats_values == stats.label_values) ||
        frame_rate != stats.label_rate || font != stats.label_font) {
        char lines[STATS_MAX_LINES + 1][STATS_LINE_SIZE] = {};
        const int32_t n = stats_lines(stats_values, lines);
        snprintf(lines[n], STATS_LINE_SIZE, "%d fps", frame_rate);
        if (font != stats.label_font) stats.label_lines = -1;  // every band again
        update_label(font, lines, n);
        stats.label_values = stats_values;
        stats.label_rate = frame_rate;
        stats.label_font = font;
    } else {
        glBindTexture(GL_TEXTURE_2D, stats.label_texture);
    }
    const int32_t n = stats.label_lines;
    // In the overlay's block: both matrices pushed, the projection current,
    // the enables restored by its pop.
    glLoadIdentity();
    glOrtho(0.0, desktop.drawable_width, 0.0, desktop.drawable_height, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const int32_t cell_height = (uint32_t)font < font_count ? font_table[font].cell_height : 0;
    // The current colour is white, so modulating gives the texels as they
    // are; replacing gives the same pixels and spares a software rasterizer
    // the colour's interpolation.  The environment is not in the overlay's
    // pushed bits: set back by hand.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    for (int32_t i = 0; i < n; i++)
        label_quad(0, i * LINE_STEP, TEXT_X - MARGIN, TEXT_Y + LINE_STEP * (n - i) - 1,
                   stats.label_widths[i] + 2 * MARGIN, LINE_STEP);
    label_quad(MARGIN, n * LINE_STEP + 1, TEXT_X, TEXT_Y, stats.label_widths[n], cell_height);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glMatrixMode(GL_PROJECTION);
}
