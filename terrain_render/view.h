// view.h - the view the refinement works against: the eye and five unit
// frustum planes, the program's projection, and the hand-over of the view
// from the main thread to the producer.
//
// Main thread, once per frame: extract_view() (the one GL call here, in
// view_gl.cpp) reads the matrices, computes the ViewState and publishes it; the producer copies it
// at the start of every refinement.  A copy never mixes two publications.
#pragma once
#include <cstdint>

struct ViewState {
    float eye[3];
    float planes[5][4];  // left, right, bottom, top, near; unit normal, d
};

// The program's projection: vertical field of view, aspect, near and far.
constexpr double VIEW_FIELD_OF_VIEW = 60.0;
constexpr double VIEW_ASPECT = 1.3333333333333333;  // 4/3, as 1024 x 768 gives it
constexpr double VIEW_NEAR = 1.0;
constexpr double VIEW_FAR = 16000.0;
// The aspect of a drawable of width x height: width / height, VIEW_ASPECT
// itself (bit for bit) for 1024 x 768 and for a size of no shape (0 or less,
// e.g. a minimised window).
constexpr double view_aspect(int32_t width, int32_t height)
{
    return width > 0 && height > 0 ? (double)width / (double)height : VIEW_ASPECT;
}
static_assert(view_aspect(1024, 768) == VIEW_ASPECT);

// The unit view direction of a camera turned by yaw about +z (0 looks along
// +x) and tilted by pitch (positive up), in single precision:
// (cos pitch cos yaw, cos pitch sin yaw, sin pitch).
void view_direction(float yaw, float pitch, float out[3]);

extern ViewState view_state;  // main thread: the last extract_view result
// Pure part of extract_view: column-major model-view m and projection p.
void compute_view(const float m[16], const float p[16], ViewState* out);
// Reads the model-view and projection matrices of the current GL context,
// computes the view into view_state and publishes it.
void extract_view();
// publish_view() (main thread) and copy_view() (producer) go through a
// sequence counter, so a copy never mixes two publications.
void publish_view(const ViewState& view);
void copy_view(ViewState* out);
// Column-major matrices as gluPerspective and gluLookAt build them (double
// precision, stored as float the way the GL stores them), for tools and
// tests that need the program's matrices without a window.
void perspective_matrix(double fovy_degrees, double aspect, double z_near, double z_far,
                        float out[16]);
void look_at_matrix(const double eye[3], const double centre[3], const double up[3], float out[16]);
// The view of the program's camera at (x, y, z), turned by yaw and pitch
// (radians, up +z), under the program's projection: what extract_view gives
// in the program, without a window.
ViewState camera_view(float x, float y, float z, float yaw, float pitch);
