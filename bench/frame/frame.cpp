// frame.cpp - the main loop's cost beside a bare draw loop, same flight.
//
//   frame RECORDING [--stats] [--log FILE.csv] [--rounds N]
//         [--overlay none|state|quad|glyph]
//                                     (in a run directory: data/ or data.zip
//                                     beside it)
//
// The camera path of RECORDING is simulated up front, one pose per 30 ms
// tick.  Pass 1 flies it once with the two kinds of frame interleaved, each
// frame timed from the end of the previous one to the end of its swap:
// bare frames only set the pose of the current tick and draw the strip
// (clear, view, extract_view, renderer_draw, swap); full frames are the
// program's own loop body (ticks with input, the same draw, overlay, meter).
// Interleaving lets both see the same machine load, which varies a lot here.
// --rounds N flies pass 1 N times and gives the spread of the ratios.
// Pass 2 plays RECORDING through the program's loop as `--play` does, for
// the demo flight's own frame rate.  --stats and --log are the program's
// options: the full frames of both passes then draw the statistics and keep
// a row each (the log, with the rows of both passes, is written at the end).
// --overlay draws, in pass 1's full frames, only a part of the frame-rate
// overlay in its place, to see what each part costs: none of it, its state
// changes alone, those and one textured quad, or those and the display list
// of one glyph.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "platform/gl.h"
#include "overlay/overlay.h"
#include "app/camera.h"
#include "app/desktop.h"
#include "app/loop.h"
#include "app/meter.h"
#include "app/stats.h"
#include "bench/frame/flight.h"
#include "platform/cpu.h"
#include "platform/platform.h"
#include "terrain_render/ring.h"
#include "terrain_render/view.h"
#include "tools/usage.h"

static void set_pose(const Pose& p)
{
    camera_x = p.x, camera_y = p.y, camera_z = p.z;
    camera_yaw = p.yaw, camera_pitch = p.pitch;
}

// The parts of the overlay --overlay names, in the overlay's place.
static void overlay_none() {}
static void overlay_state()
{
    begin_overlay();
    end_overlay();
}
static void overlay_quad()
{
    begin_overlay();
    select_font(overlay_font);  // its texture
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(0.0625f, 0.0f);
    glVertex2f(16.0f, 0.0f);
    glTexCoord2f(0.0625f, 0.09375f);
    glVertex2f(16.0f, 24.0f);
    glTexCoord2f(0.0f, 0.09375f);
    glVertex2f(0.0f, 24.0f);
    glEnd();
    end_overlay();
}
static void overlay_glyph()
{
    begin_overlay();
    select_font(overlay_font);
    print_text("8");
    end_overlay();
}
static void (*full_overlay)() = draw_overlay;

// One flight of pass 1: frames and time-stamp cycles of each kind.
struct Round {
    uint32_t bare_frames, full_frames;
    uint64_t bare_cycles, full_cycles;
};

static double fps(uint32_t frames, uint64_t cycles)
{
    return frames / (double(cycles) / double(processor_hz));
}

static double ratio(const Round& r)
{
    return fps(r.full_frames, r.full_cycles) / fps(r.bare_frames, r.bare_cycles);
}

static void print_round(const Round& r, uint32_t number, uint32_t rounds)
{
    if (rounds > 1) fprintf(stderr, "round %u of %u: ", unsigned(number), unsigned(rounds));
    fprintf(stderr, "pass 1, interleaved: bare loop %u frames in %.2f s, %.1f fps\n",
            unsigned(r.bare_frames), double(r.bare_cycles) / double(processor_hz),
            fps(r.bare_frames, r.bare_cycles));
    fprintf(stderr,
            "                     full loop %u frames in %.2f s, %.1f fps; full/bare %.3f\n",
            unsigned(r.full_frames), double(r.full_cycles) / double(processor_hz),
            fps(r.full_frames, r.full_cycles), ratio(r));
}

// The flight once, bare and full frames taking turns.  Frame times come
// from the time-stamp counter (its low 32 bits wrap after a few seconds, so
// only differences are summed).
static Round fly_interleaved(const std::vector<Pose>& poses)
{
    Round r = {};
    uint32_t begin = clock_ms();
    uint32_t last = begin;
    uint32_t previous = read_time_stamp();
    for (uint32_t n = 0;; ++n) {
        uint32_t tick = (clock_ms() - begin) / TICK_MS;
        if (tick >= poses.size()) break;
        if (n % 2 == 0) {
            set_pose(poses[tick]);
            glClear(GL_COLOR_BUFFER_BIT);
            apply_camera_view();
            extract_view();
            renderer_draw();
            swap_buffers();
        } else {
            last = run_ticks(clock_ms(), last);
            set_pose(poses[tick]);
            draw_frame_with_overlay(full_overlay);
        }
        uint32_t stamp = read_time_stamp();
        (n % 2 == 0 ? r.bare_cycles : r.full_cycles) += uint32_t(stamp - previous);
        (n % 2 == 0 ? r.bare_frames : r.full_frames) += 1;
        previous = stamp;
    }
    return r;
}

static void print_pass2()
{
    fprintf(stderr, "pass 2, the demo flight: ");
    print_playback_summary();
}

int main(int argc, char** argv)
{
    const char usage[] =
        "usage: frame RECORDING [--stats] [--log FILE.csv] [--rounds N]\n"
        "             [--overlay none|state|quad|glyph]    (in a run directory, under X)\n";
    static const char* const known[] = {"--stats", "--log", "--rounds", "--overlay", nullptr};
    static const struct {
        const char* name;
        void (*draw)();
    } parts[] = {{"none", overlay_none},
                 {"state", overlay_state},
                 {"quad", overlay_quad},
                 {"glyph", overlay_glyph}};
    uint32_t rounds = 1;
    if (int status = check_options(argc, argv, usage, known); status >= 0) return status;
    if (argc < 2 || argv[1][0] == '-') return usage_error(usage);
    for (int i = 2; i < argc; i++) {
        if (strcmp(argv[i], "--stats") == 0) {
            stats_shown = true;
        } else if (strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            if (open_frame_log(argv[++i]) < 0) return 1;
        } else if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            char* end = nullptr;
            long n = strtol(argv[++i], &end, 10);
            if (*end || n < 1 || n > 1000) return usage_error(usage);
            rounds = uint32_t(n);
        } else if (strcmp(argv[i], "--overlay") == 0 && i + 1 < argc) {
            const char* name = argv[++i];
            full_overlay = nullptr;
            for (const auto& part : parts)
                if (strcmp(name, part.name) == 0) full_overlay = part.draw;
            if (!full_overlay) return usage_error(usage);
        } else {
            return usage_error(usage);
        }
    }
    std::vector<Pose> poses = simulate_flight(argv[1]);
    if (poses.empty()) {
        fprintf(stderr, "frame: no flight in %s\n", argv[1]);
        return 1;
    }
    Pose home{0.0f, 0.0f, 150.0f, 0.0f, 0.0f};
    set_pose(home);
    camera_yaw_rate = camera_pitch_rate = camera_speed = camera_acceleration = 0.0f;
    if (start_up() < 0) return 1;

    // Pass 1, each round printed as it ends.
    std::vector<double> ratios;
    for (uint32_t i = 1; i <= rounds; i++) {
        const Round r = fly_interleaved(poses);
        print_round(r, i, rounds);
        ratios.push_back(ratio(r));
    }
    if (rounds > 1) {
        std::sort(ratios.begin(), ratios.end());
        const size_t half = ratios.size() / 2;
        const double median =
            ratios.size() % 2 ? ratios[half] : 0.5 * (ratios[half - 1] + ratios[half]);
        fprintf(stderr, "full/bare over %u rounds: min %.3f, median %.3f, max %.3f\n",
                unsigned(rounds), ratios.front(), median, ratios.back());
    }

    // Pass 2: the program's loop from the same start, until the playback
    // ends the process.
    set_pose(home);
    platform_hooks.playback_start = note_playback_start;
    platform_hooks.playback_end = print_pass2;
    uint32_t last = clock_ms();
    if (start_playback(argv[1]) < 0) return 1;
    for (;;) {
        last = run_ticks(clock_ms(), last);
        draw_frame();
    }
}
