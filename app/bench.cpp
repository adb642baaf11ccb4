// bench.cpp - benchmark runs of a recording and their figures.
#include "app/bench.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/camera.h"
#include "app/loop.h"
#include "app/meter.h"
#include "app/stats.h"
#include "platform/input.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "terrain_render/ring.h"

// --- the figures -------------------------------------------------------------------

double percentile(const double* sorted, size_t n, double p)
{
    if (n == 0) return 0.0;
    const double position = p / 100.0 * (double)(n - 1);
    const size_t below = (size_t)position;
    if (below + 1 >= n) return sorted[n - 1];
    const double fraction = position - (double)below;
    return sorted[below] + fraction * (sorted[below + 1] - sorted[below]);
}

RunFigures run_figures(std::vector<double> frame_ms, double seconds)
{
    RunFigures f = {};
    f.frames = (uint32_t)frame_ms.size();
    f.seconds = seconds;
    if (frame_ms.empty()) return f;
    f.mean_fps = seconds > 0.0 ? (double)f.frames / seconds : 0.0;
    std::sort(frame_ms.begin(), frame_ms.end());
    f.median_ms = percentile(frame_ms.data(), frame_ms.size(), 50.0);
    f.p99_ms = percentile(frame_ms.data(), frame_ms.size(), 99.0);
    const size_t slowest = (frame_ms.size() + 99) / 100;
    double slow_ms = 0.0;
    for (size_t i = frame_ms.size() - slowest; i < frame_ms.size(); i++) slow_ms += frame_ms[i];
    f.low_fps = slow_ms > 0.0 ? (double)slowest * 1000.0 / slow_ms : 0.0;
    return f;
}

uint64_t hash_floats(uint64_t hash, const float* values, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], 4);
        for (int b = 0; b < 4; b++) {
            hash ^= (bits >> (8 * b)) & 0xFF;
            hash *= 0x100000001b3ull;
        }
    }
    return hash;
}

// --- the runs ----------------------------------------------------------------------

// The benchmark: its recording and runs, and the figures' stream (the
// standard output the program was started with).
static struct {
    const char* recording = nullptr;
    int32_t repeat = 1;
    FILE* figures_out = nullptr;
    // The current run.
    uint32_t run_number = 0;
    bool playing = false;
    int64_t end_ns = 0;
    uint64_t path_hash = FNV_OFFSET;
    uint32_t path_ticks = 0;
    uint32_t frames_start = 0;
    uint32_t refinements_start = 0;
    int64_t inactive_ns = 0;  // waited for the display in this run
    bool disturbed = false;   // some run lost the display: status 4
} bench;

// A run lasts as long as its recording's ticks say: ticks that go back, or
// a last tick far ahead (a damaged file), would have it run for years.
static bool bench_check_ticks(FILE* f, const char* recording)
{
    std::rewind(f);
    uint8_t bytes[12];
    uint32_t start = 0, previous = 0, record = 0;
    auto tick = [&] {
        return (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 |
               (uint32_t)bytes[3] << 24;
    };
    if (std::fread(bytes, 1, 4, f) != 4) return false;
    start = previous = tick();
    while (std::fread(bytes, 1, 12, f) == 12) {
        record += 1;
        if (tick() < previous) {
            fprintf(stderr,
                    "flythrough: %s is no recording for a benchmark: record %u goes back from tick "
                    "%u to %u\n",
                    recording, unsigned(record), unsigned(previous), unsigned(tick()));
            return false;
        }
        previous = tick();
    }
    if (previous - start > BENCH_MAX_TICKS) {
        fprintf(stderr,
                "flythrough: %s is no recording for a benchmark: it lasts %u ticks, more than the "
                "%u of 24 hours\n",
                recording, unsigned(previous - start), unsigned(BENCH_MAX_TICKS));
        return false;
    }
    return true;
}

int32_t bench_prepare(const char* recording, int32_t repeat)
{
    FILE* f = open_regular_file(recording, 0);
    if (!f) {
        fprintf(stderr, "flythrough: cannot open %s\n", recording);
        return -1;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 16 || (size - 4) % 12 != 0) {
        std::fclose(f);
        fprintf(stderr, "flythrough: %s is no recording (a start tick, then 12-byte records)\n",
                recording);
        return -1;
    }
    const bool timed = bench_check_ticks(f, recording);
    std::fclose(f);
    if (!timed) return -1;
    bench.figures_out = duplicate_standard_output();
    if (!bench.figures_out) {
        fprintf(stderr, "flythrough: no standard output for the figures\n");
        return -1;
    }
    bench.recording = recording;
    bench.repeat = repeat;
    return 0;
}

static void hash_camera()
{
    const float state[6] = {camera_x, camera_y, camera_z, camera_yaw, camera_pitch, camera_speed};
    bench.path_hash = hash_floats(bench.path_hash, state, 6);
    bench.path_ticks += 1;
}

static void on_run_end()
{
    bench.end_ns = stats_run_ns();
    bench.playing = false;
}

// The figures of the current run, up to `end_ns`; returns its mean rate.
static double print_run(int64_t end_ns, const char* how)
{
    uint32_t count = 0;
    const FrameRow* rows = stats_run_rows(&count);
    std::vector<double> frame_ms(count);
    double vertices = 0.0, triangles = 0.0;
    int64_t previous = 0;
    for (uint32_t i = 0; i < count; i++) {
        frame_ms[i] = (double)(rows[i].end_ns - previous) * 1e-6;
        previous = rows[i].end_ns;
        vertices += rows[i].vertices;
        triangles += strip_triangle_count(rows[i].vertices);
    }
    const uint32_t frames = frames_drawn - bench.frames_start;
    if (count < frames)
        fprintf(stderr, "flythrough: %u frames past the rows' capacity are left out\n",
                unsigned(frames - count));
    const RunFigures f = run_figures(std::move(frame_ms), (double)end_ns * 1e-9);
    const double per_frame = count ? 1.0 / count : 0.0;
    const uint32_t refinements = producer_refinements.load() - bench.refinements_start;
    fprintf(bench.figures_out,
            "run %u of %d%s: %u frames in %.2f s, %.1f fps, frame time median %.2f ms, 99th "
            "percentile %.2f ms, 1%% low %.1f fps, %u refinements, %.0f vertices and %.0f "
            "triangles per frame\n",
            unsigned(bench.run_number), bench.repeat, how, unsigned(f.frames), f.seconds,
            f.mean_fps, f.median_ms, f.p99_ms, f.low_fps, unsigned(refinements),
            vertices * per_frame, triangles * per_frame);
    fprintf(bench.figures_out, "path checksum: %016llx over %u ticks\n",
            (unsigned long long)bench.path_hash, unsigned(bench.path_ticks));
    fflush(bench.figures_out);
    return f.mean_fps;
}

// ", disturbed: ..." after a run that lost the display, else "".
static const char* disturbance()
{
    static char text[80];
    text[0] = 0;
    if (bench.inactive_ns)
        snprintf(text, sizeof text, ", disturbed: the window inactive for %.2f s",
                 (double)bench.inactive_ns * 1e-9);
    return text;
}

static void on_escape()
{
    char how[128];
    snprintf(how, sizeof how, ", cut short by Esc%s", disturbance());
    print_run(stats_run_ns(), how);
    std::exit(3);
}

// Another window took the focus from the full screen: frames would draw
// nothing, as fast as they can.  The run waits instead, its ticks too (the
// flight goes on where it stopped), until the display comes back; Esc still
// cuts it short.
static uint32_t wait_for_display(uint32_t last)
{
    const int64_t start = stats_run_ns();
    const uint32_t stopped = clock_ms();
    while (!display_active()) {
        wait_for_events(100);
        InputEvent event;
        while (platform_hooks.event_source(&event))
            if (event.type == EVENT_KEY_DOWN && event.key == KEY_ESCAPE) on_escape();
    }
    bench.inactive_ns += stats_run_ns() - start;
    bench.disturbed = true;
    return last + (clock_ms() - stopped);  // the ticks due as when it stopped
}

// One tick at a time (run_ticks with a clock just past the next tick), so
// that the camera is hashed after each and the run stops in the tick in
// which its recording ends.
static uint32_t bench_ticks(uint32_t now, uint32_t last)
{
    for (uint32_t n = ticks_due(now, last); n > 0 && bench.playing; --n) {
        last = run_ticks(last + TICK_MS + 1, last);
        if (bench.playing) hash_camera();
    }
    return last;
}

void run_benchmark()
{
    input_sealed = true;
    platform_hooks.sealed_escape = on_escape;
    platform_hooks.playback_end = on_run_end;
    platform_hooks.playback_start = nullptr;
    // Without a log only the current run's rows are needed.
    const bool keep_rows = stats_keeping_rows;
    if (!keep_rows && stats_keep_rows() < 0) {
        fprintf(stderr, "flythrough: no memory for the frame rows\n");
        std::exit(1);
    }
    std::vector<double> rates;
    for (bench.run_number = 1; bench.run_number <= (uint32_t)bench.repeat; bench.run_number++) {
        reset_camera();
        bench.path_hash = FNV_OFFSET;
        bench.path_ticks = 0;
        uint32_t last = clock_ms();
        if (start_playback(bench.recording) < 0) {
            fprintf(stderr, "flythrough: cannot open %s\n", bench.recording);
            std::exit(1);
        }
        bench.playing = true;
        stats_begin_run(bench.run_number, keep_rows);
        bench.frames_start = frames_drawn;
        bench.refinements_start = producer_refinements.load();
        bench.inactive_ns = 0;
        while (bench.playing) {
            if (!display_active()) last = wait_for_display(last);
            last = bench_ticks(clock_ms(), last);
            if (bench.playing) draw_frame();
        }
        rates.push_back(print_run(bench.end_ns, disturbance()));
    }
    if (rates.size() > 1) {
        std::sort(rates.begin(), rates.end());
        fprintf(bench.figures_out, "spread over %zu runs: min %.1f, median %.1f, max %.1f fps\n",
                rates.size(), rates.front(), percentile(rates.data(), rates.size(), 50.0),
                rates.back());
        fflush(bench.figures_out);
    }
    std::exit(bench.disturbed ? 4 : 0);
}
