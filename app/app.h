// app.h - start-up and main loop, flight camera, frame-rate meter.
#pragma once
#include <cstdint>
#include "platform/input.h"

// Flight state shared by three steps: input events set the rates, a tick adds them up, and the
// view transform reads the result.
extern const int32_t screen_width;   // 1024
extern const int32_t screen_height;  // 768
extern const int32_t color_bits;     // 16
extern const int32_t fullscreen;     // 1

// --- flight camera -------------------------------------------------------------
extern float camera_x, camera_y, camera_z;
extern float camera_yaw, camera_yaw_rate;
extern float camera_pitch, camera_pitch_rate;
extern float camera_speed, camera_acceleration;

// Returns 1 even for events it ignores.
uint8_t flight_input_handler(const InputEvent* event);
// Adds rates and acceleration before moving, so the step already uses the new heading and speed.
void advance_camera();
void apply_camera_view();

// --- frame-rate meter ----------------------------------------------------------
extern int32_t frame_rate;
void update_frame_rate();
