// stats.h - per-frame statistics: the frame rows behind the benchmark figures
// and --log, and the on-screen statistics (Tab, --stats).
//
// stats_note_frame() is called at the end of draw_frame, and only while the
// overlay is shown or rows are kept, so the default loop does none of this.
// It reads one clock and the counts the producer left in the buffer being
// drawn (current_buffer of the ring: its vertices, index_count, refinement
// time, refused splits); nothing is counted during the refinement.
//
// Rows: stats_keep_rows() reserves room for STATS_ROW_CAPACITY rows once
// (memory the system backs only as rows fill it); a frame past the capacity
// is counted in stats_rows_dropped and not kept.  A run (stats_begin_run)
// counts its frames, ticks and time from its start; a frame's time runs
// from the end of the frame before it (the run's start for its first) to
// its own end, the ticks simulated before it included.
// Triangles are those with three different vertices (strip_triangle_count
// of terrain_render/strip.h).
//
// The overlay shows the means of a window of at least half a second,
// refreshed when it ends (and at the first frame after a gap, when the
// statistics were off): frame time, the strip's vertices and triangles, the
// producer's time per strip, refinements per second, whether a strip
// reached the buffer's capacity bound, and the level of detail with the
// pixel error it stands for.  It is drawn above the "%d fps"
// line, which stays as it is, white text on black bands so that it is
// legible over the white wireframe.
#pragma once
#include <cstdint>
#include <cstdio>

struct FrameRow {
    int64_t end_ns;        // the end of the frame, from the run's start
    uint32_t run;          // from 1
    uint32_t tick;         // the run's ticks simulated before this frame
    int32_t vertices;      // of the strip drawn (0 before the first strip)
    int32_t indices;       // drawn, the closing 0 included
    uint32_t producer_us;  // the producer's time for that strip
};

constexpr uint32_t STATS_ROW_CAPACITY = 1u << 21;  // 35 minutes at 1000 fps

extern bool stats_keeping_rows;
extern FrameRow* stats_rows;
extern uint32_t stats_row_count;
extern uint32_t stats_rows_dropped;

// Rows are kept from now on; -1 when their memory cannot be had.
int32_t stats_keep_rows();
// A new run: its number, its start (now) and its first tick (the next one);
// `keep` false starts the rows afresh (a benchmark without a log needs only
// the rows of its current run).
void stats_begin_run(uint32_t run, bool keep);
// Nanoseconds since the current run began.
int64_t stats_run_ns();
// The rows of the current run: *count of them from the returned one.
const FrameRow* stats_run_rows(uint32_t* count);
void stats_note_frame();

// The log: a header line, then one line per row kept:
// run,frame,ms,frame_ms,tick,vertices,indices,producer_us.  -1 when a write
// fails.
int32_t write_frame_log(FILE* to);
// --log: opens a temporary file beside `path` (`path`.<process id>.tmp) and
// keeps rows from now on; the log is written there when the process exits
// (any exit through the runtime: Esc, the end of a playback or benchmark, a
// signal) and then renamed over `path`, so a log that could not be written
// whole leaves `path` as it was.  -1 with one message on stderr when the
// temporary cannot be made, something other than a regular file is at
// `path` (a directory, FIFO or device is never replaced), or the rows
// cannot be had.
int32_t open_frame_log(const char* path);
// Writes the log and puts it in place (done at exit): 0, also when no log
// was opened; -1 with one message on stderr when it could not be written
// (the temporary is removed), and the process then ends with status 1.
int32_t close_frame_log();

// --- on-screen statistics ---------------------------------------------------------
struct StatsValues {
    float frame_ms;
    float vertices, triangles;  // means over the frames of the window
    float producer_ms;          // the mean of the strips drawn
    float refinements_per_s;
    uint32_t refusals;  // the most splits refused in one strip drawn, 0 for none
    float detail;       // the level of detail D (terrain_render/detail.h)
    float pixel_error;  // the screen-space error D stands for, in pixels
    bool operator==(const StatsValues&) const = default;
};
extern StatsValues stats_values;  // what the overlay shows now

constexpr int32_t STATS_MAX_LINES = 8;
constexpr int32_t STATS_LINE_SIZE = 96;
// The overlay's text, top line first; returns the number of lines.
int32_t stats_lines(const StatsValues& values, char lines[STATS_MAX_LINES][STATS_LINE_SIZE]);
// Draws stats_lines(stats_values), each line on a black band, above the
// "%d fps" line, which it draws too, the very pixels print_text gives: all
// in one draw of textured quads from an image, where a line is laid out
// again only when it changes (a draw a glyph costs a software rasterizer
// dearly).  The lines are formatted only when stats_values, frame_rate or
// the font differ from the last frame's.
// The text in `font`, in the drawable's pixels.  draw_overlay calls it
// instead of the frame-rate text, in the overlay's block (both matrices
// pushed, the projection current; the enables restored by its pop).
void draw_statistics(int32_t font);
