// frame.cpp - the main loop's cost beside a bare draw loop, same flight.
//
//   frame RECORDING [--stats] [--log FILE.csv]   (in a run directory: data/ or
//                                                data.zip beside it)
//
// The camera path of RECORDING is simulated up front, one pose per 30 ms
// tick.  Pass 1 flies it once with the two kinds of frame interleaved, each
// frame timed from the end of the previous one to the end of its swap:
// bare frames only set the pose of the current tick and draw the strip
// (clear, view, extract_view, renderer_draw, swap); full frames are the
// program's own loop body (ticks with input, the same draw, overlay, meter).
// Interleaving lets both see the same machine load, which varies a lot here.
// Pass 2 plays RECORDING through the program's loop as `--play` does, for
// the demo flight's own frame rate.  --stats and --log are the program's
// options: the full frames of both passes then draw the statistics and keep
// a row each (the log, with the rows of both passes, is written at the end).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "platform/gl.h"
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

static double bare_fps, full_fps, bare_frames_s, full_frames_s;
static uint32_t bare_frames, full_frames;

static void print_all()
{
    fprintf(stderr, "pass 1, interleaved: bare loop %u frames in %.2f s, %.1f fps\n",
            unsigned(bare_frames), bare_frames_s, bare_fps);
    fprintf(stderr,
            "                     full loop %u frames in %.2f s, %.1f fps; full/bare %.3f\n",
            unsigned(full_frames), full_frames_s, full_fps, full_fps / bare_fps);
    fprintf(stderr, "pass 2, the demo flight: ");
    print_playback_summary();
}

int main(int argc, char** argv)
{
    const char usage[] =
        "usage: frame RECORDING [--stats] [--log FILE.csv]    (in a run directory, under X)\n";
    static const char* const known[] = {"--stats", "--log", nullptr};
    if (int status = check_options(argc, argv, usage, known); status >= 0) return status;
    if (argc < 2 || argv[1][0] == '-') return usage_error(usage);
    for (int i = 2; i < argc; i++) {
        if (strcmp(argv[i], "--stats") == 0) {
            stats_shown = true;
        } else if (strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            if (open_frame_log(argv[++i]) < 0) return 1;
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

    // Pass 1.  Frame times come from the time-stamp counter (its low 32
    // bits wrap after a few seconds, so only differences are summed).
    uint32_t begin = clock_ms();
    uint32_t last = begin;
    uint32_t previous = read_time_stamp();
    uint64_t bare_cycles = 0, full_cycles = 0;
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
            draw_frame();
        }
        uint32_t stamp = read_time_stamp();
        (n % 2 == 0 ? bare_cycles : full_cycles) += uint32_t(stamp - previous);
        (n % 2 == 0 ? bare_frames : full_frames) += 1;
        previous = stamp;
    }
    bare_frames_s = double(bare_cycles) / double(processor_hz);
    full_frames_s = double(full_cycles) / double(processor_hz);
    bare_fps = bare_frames / bare_frames_s;
    full_fps = full_frames / full_frames_s;

    // Pass 2: the program's loop from the same start, until the playback
    // ends the process.
    set_pose(home);
    platform_hooks.playback_start = note_playback_start;
    platform_hooks.playback_end = print_all;
    last = clock_ms();
    if (start_playback(argv[1]) < 0) return 1;
    for (;;) {
        last = run_ticks(clock_ms(), last);
        draw_frame();
    }
}
