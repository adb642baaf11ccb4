// detail.h - the level of detail D: both refinement factors
// (activation_factor, full_morph_factor) times D, in steps of 2^(1/4)
// between 1/4 and 4.  D = 1 is the defined refinement bit for bit: the
// factors are multiplied by exactly 1.0f.
//
// The main thread publishes D; the producer takes it with its copy of the
// view, at the start of every refinement, into refine_detail (strip.h), and
// the routines multiply once per refinement, not per vertex.
//
// What D means on screen: a vertex activates when
// (activation_factor · D · error + radius)² > d², that is (for a small
// radius) when its error is seen at more than 1 / (activation_factor · D)
// radians; detail_pixel_error() gives that angle in pixels of a viewport of
// the given height under the program's projection.
#pragma once
#include <cstdint>

constexpr int32_t DETAIL_STEP_MIN = -8;  // D = 1/4
constexpr int32_t DETAIL_STEP_MAX = 8;   // D = 4

// Step k clamped to the range above.
int32_t clamp_detail_step(int32_t step);
// D for step k: 2^(k/4) in single precision, exact powers of two at
// multiples of 4 (1.0f at 0); steps beyond the range are clamped.
float detail_factor(int32_t step);
// The screen-space error in pixels that D stands for: (height / 2) /
// (tan(fov / 2) · activation_factor · D), fov the program's vertical field
// of view.
float detail_pixel_error(float detail, int32_t viewport_height);

// Hand-over (atomic, so a producer reading it while the main thread
// publishes is well defined).  Starts at 1.
void publish_detail(float detail);
float copy_detail();
