// frame.cpp - the main loop's cost beside a bare draw loop, same flight.
//
//   frame RECORDING     (in a run directory: data/ or data.zip beside it)
//
// Pass 1, bare: the camera path of RECORDING is simulated up front (one pose
// per 30 ms tick); the loop then only sets the pose of the current tick and
// draws the strip: clear, view, extract_view, renderer_draw, swap.  Pass 2,
// full: the program's own loop plays RECORDING (ticks with input, overlay,
// meter).  Both passes follow the same clock, so they draw the same strips;
// the ratio of their frame rates is what the main loop costs on top.
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <GL/gl.h>
#include "app/app.h"
#include "bench/frame/flight.h"
#include "platform/platform.h"
#include "terrain_render/render.h"

static void set_pose(const Pose& p)
{
    camera_x = p.x, camera_y = p.y, camera_z = p.z;
    camera_yaw = p.yaw, camera_pitch = p.pitch;
}

static double bare_fps;
static uint32_t bare_frames;
static double bare_seconds;

static void print_both()
{
    fprintf(stderr, "bare loop: %u frames in %.2f s, %.1f fps\n", bare_frames, bare_seconds,
            bare_fps);
    fprintf(stderr, "full loop, ");
    print_playback_summary();
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: frame RECORDING\n");
        return 2;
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

    // Bare pass.
    uint32_t begin = clock_ms();
    uint32_t frames = 0;
    for (;;) {
        uint32_t tick = (clock_ms() - begin) / TICK_MS;
        if (tick >= poses.size()) break;
        set_pose(poses[tick]);
        glClear(GL_COLOR_BUFFER_BIT);
        apply_camera_view();
        extract_view();
        renderer_draw();
        swap_buffers();
        frames += 1;
    }
    bare_frames = frames;
    bare_seconds = double(clock_ms() - begin) * 0.001;
    bare_fps = double(frames) / bare_seconds;

    // Full pass: the program's loop from the same start, until the playback
    // ends the process.
    set_pose(home);
    playback_end_hook = print_both;
    uint32_t last = clock_ms();
    if (start_playback(argv[1]) < 0) return 1;
    note_playback_start();
    for (;;) {
        last = run_ticks(clock_ms(), last);
        draw_frame();
    }
}
