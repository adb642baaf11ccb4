// The level of detail: its steps, its meaning in pixels, its hand-over.
#include "terrain_render/detail.h"

#include <atomic>
#include <cmath>

#include "terrain_render/strip.h"
#include "terrain_render/view.h"

int32_t clamp_detail_step(int32_t step)
{
    return step < DETAIL_STEP_MIN   ? DETAIL_STEP_MIN
           : step > DETAIL_STEP_MAX ? DETAIL_STEP_MAX
                                    : step;
}

float detail_factor(int32_t step)
{
    // 2^(j/4) for j = 0..3, then a power of two: no rounding at all at
    // multiples of 4.
    static const float quarter[4] = {1.0f, 1.18920712f, 1.41421356f, 1.68179283f};
    step = clamp_detail_step(step);
    const int32_t whole = step >= 0 ? step / 4 : -((-step + 3) / 4);
    return std::ldexp(quarter[step - 4 * whole], whole);
}

float detail_pixel_error(float detail, int32_t viewport_height)
{
    const double half_fov = VIEW_FIELD_OF_VIEW / 2 * 3.14159265358979323846 / 180;
    return (float)(viewport_height / 2.0 /
                   (std::tan(half_fov) * (double)activation_factor * (double)detail));
}

static std::atomic<float> published_detail{1.0f};

void publish_detail(float detail) { published_detail.store(detail, std::memory_order_relaxed); }

float copy_detail() { return published_detail.load(std::memory_order_relaxed); }
