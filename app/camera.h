// camera.h - the flight camera, its start pose and its key and cursor
// bindings.
//
// The camera is a free flyer steered like a joystick: the cursor's offset
// from the screen centre sets the turn rates; one camera step a 30 ms tick
// (app/loop.h).  All camera arithmetic is single precision.
#pragma once
#include <cstdint>
#include "platform/input.h"

extern const int32_t screen_width;   // 1024
extern const int32_t screen_height;  // 768
extern const int32_t color_bits;     // 16
extern const int32_t fullscreen;     // 1

extern float camera_x, camera_y, camera_z;
extern float camera_yaw, camera_yaw_rate;
extern float camera_pitch, camera_pitch_rate;
extern float camera_speed, camera_acceleration;

// The joystick's centre in screen pixels (the coordinates of cursor events):
// the middle of the window, (512, 384) for the defined screen.
extern int32_t joystick_centre_x, joystick_centre_y;

// A place and a heading: the start pose, a benchmark's poses.
struct Pose {
    float x, y, z, yaw, pitch;
};
// Back to the start pose, at rest (rates, speed and acceleration 0): by
// default (0, 0, 150) looking along +x, level; set_start_pose moves it (and
// the camera there) for a terrain of another size.
void reset_camera();
void set_start_pose(const Pose& pose);

uint8_t flight_input_handler(const InputEvent* event);
void advance_camera();
void apply_camera_view();
// The statistics overlay (app/stats.h) is drawn while this is set; a release
// of Tab toggles it, --stats sets it at start.
extern bool stats_shown;
