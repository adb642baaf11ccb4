// camera.cpp - flight camera and its key and cursor bindings.
#include <cmath>
#include <cstdlib>
#include "app/camera.h"
#include "platform/gl.h"
#include "terrain_render/view.h"

const int32_t screen_width = 1024;
const int32_t screen_height = 768;
const int32_t color_bits = 16;
const int32_t fullscreen = 1;

float camera_x = 0.0f, camera_y = 0.0f, camera_z = 150.0f;
float camera_yaw = 0.0f, camera_yaw_rate = 0.0f;
float camera_pitch = 0.0f, camera_pitch_rate = 0.0f;
float camera_speed = 0.0f, camera_acceleration = 0.0f;
bool stats_shown = false;
int32_t joystick_centre_x = screen_width / 2, joystick_centre_y = screen_height / 2;

// The pose the camera starts in: the defined one over the fractal terrain,
// or where the terrain's choice put it (set_start_pose).
static Pose start_pose = {0.0f, 0.0f, 150.0f, 0.0f, 0.0f};

void set_start_pose(const Pose& pose)
{
    start_pose = pose;
    reset_camera();
}

void reset_camera()
{
    camera_x = start_pose.x, camera_y = start_pose.y, camera_z = start_pose.z;
    camera_yaw = start_pose.yaw, camera_yaw_rate = 0.0f;
    camera_pitch = start_pose.pitch, camera_pitch_rate = 0.0f;
    camera_speed = 0.0f, camera_acceleration = 0.0f;
}

static void key_down(uint32_t key)
{
    switch (key) {
    case KEY_ESCAPE: std::exit(0);
    case KEY_0: camera_acceleration = 0.1f; break;  // set, so auto-repeat does not add up
    case KEY_8:
        camera_speed = 0.0f;
        camera_acceleration = 0.0f;
        break;
    case KEY_9: camera_acceleration = -0.1f; break;
    default: break;
    }
}

static void key_up(uint32_t key)
{
    // A benchmark plays its recording alone: the recording keys in it start
    // no other recording or playback.
    if (input_sealed && (key == KEY_R || key == KEY_S || key == KEY_P)) return;
    switch (key) {
    // Each release cancels only its own direction: holding 0, pressing 9
    // and letting go of 0 keeps braking.
    case KEY_0:
        if (camera_acceleration > 0.0f) camera_acceleration = 0.0f;
        break;
    case KEY_8: camera_acceleration = 0.0f; break;
    case KEY_9:
        if (camera_acceleration < 0.0f) camera_acceleration = 0.0f;
        break;
    case KEY_R: start_recording("rec"); break;
    case KEY_S:
        stop_recording();
        start_playback("rec");
        break;
    case KEY_P: start_playback("rec"); break;
    case KEY_TAB: stats_shown = !stats_shown; break;
    default: break;
    }
}

uint8_t flight_input_handler(const InputEvent* event)
{
    switch (event->type) {
    case EVENT_KEY_DOWN: key_down(event->key); break;
    case EVENT_KEY_UP: key_up(event->key); break;
    case EVENT_CURSOR: {
        int32_t dx = joystick_centre_x - int32_t(event->cursor.x);
        int32_t dy = joystick_centre_y - int32_t(event->cursor.y);
        camera_yaw_rate = float(dx) * 0.0005f;
        camera_pitch_rate = float(dy) * 0.0006666667f;
        break;
    }
    default: break;
    }
    return 1;
}

void advance_camera()
{
    camera_yaw += camera_yaw_rate;
    camera_pitch += camera_pitch_rate;
    camera_speed += camera_acceleration;
    float d[3];
    view_direction(camera_yaw, camera_pitch, d);
    camera_x += d[0] * camera_speed;
    camera_y += d[1] * camera_speed;
    camera_z += d[2] * camera_speed;
}

void apply_camera_view()
{
    float d[3];
    view_direction(camera_yaw, camera_pitch, d);
    glLoadIdentity();
    gluLookAt(camera_x, camera_y, camera_z, camera_x + d[0], camera_y + d[1], camera_z + d[2], 0.0,
              0.0, 1.0);
}
