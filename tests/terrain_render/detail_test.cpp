// The level of detail's steps and what it stands for on screen.
#include <gtest/gtest.h>

#include <cmath>

#include "terrain_render/detail.h"
#include "terrain_render/strip.h"

namespace {

TEST(Detail, StepsArePowersOfTheFourthRootOfTwoExactAtPowersOfTwo)
{
    struct Case {
        int32_t step;
        float exact;  // 0: not a power of two
    } cases[] = {{0, 1.0f}, {4, 2.0f},   {8, 4.0f},   {-4, 0.5f},    {-8, 0.25f},
                 {9, 4.0f}, {100, 4.0f}, {-9, 0.25f}, {-100, 0.25f}, {1, 0},
                 {-1, 0},   {5, 0},      {-5, 0},     {7, 0}};
    for (const Case& c : cases) {
        const float d = detail_factor(c.step);
        if (c.exact != 0) {
            EXPECT_EQ(d, c.exact) << c.step;
        } else {
            EXPECT_NEAR(d, std::exp2(c.step / 4.0), 1e-6 * d) << c.step;
        }
    }
    EXPECT_EQ(clamp_detail_step(12), DETAIL_STEP_MAX);
    EXPECT_EQ(clamp_detail_step(-12), DETAIL_STEP_MIN);
    EXPECT_EQ(clamp_detail_step(3), 3);
    for (int32_t k = DETAIL_STEP_MIN; k < DETAIL_STEP_MAX; k++)
        EXPECT_NEAR(detail_factor(k + 1) / detail_factor(k), 1.18920712f, 1e-6f) << k;
}

TEST(Detail, PixelErrorIsTheActivationAngleOnTheViewport)
{
    // 768 pixels high under a 60 degree field of view: 384 / tan 30 pixels
    // per radian, and an error activates beyond 1 / (97.78 D) radians.
    const double per_radian = 384.0 / std::tan(3.14159265358979323846 / 6);
    EXPECT_NEAR(detail_pixel_error(1.0f, 768), per_radian / 97.78, 1e-4);
    EXPECT_NEAR(detail_pixel_error(1.0f, 768), 6.80, 0.01);
    EXPECT_NEAR(detail_pixel_error(2.0f, 768), detail_pixel_error(1.0f, 768) / 2, 1e-5);
    EXPECT_NEAR(detail_pixel_error(1.0f, 1536), detail_pixel_error(1.0f, 768) * 2, 1e-5);
    EXPECT_NEAR(detail_pixel_error(0.25f, 768), 27.2, 0.05);
}

}  // namespace
