// Eye and frustum planes from the matrices, for the starting camera.
#include <gtest/gtest.h>

#include <cmath>

#include "strip_tools.h"

namespace {

// Signed distance to plane p when its normal has unit length; positive means outside, negative
// inside.
float plane_value(const ViewState& v, int p, float x, float y, float z)
{
    const float* q = v.planes[p];
    return q[0] * x + q[1] * y + q[2] * z + q[3];
}

TEST(View, IdentityModelViewPutsTheEyeAtTheOrigin)
{
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, p[16];
    perspective_matrix(VIEW_FIELD_OF_VIEW, VIEW_ASPECT, VIEW_NEAR, VIEW_FAR, p);
    // Left uninitialised, so the eye checked below comes from compute_view alone.
    ViewState v;
    compute_view(m, p, &v);
    for (float e : v.eye) EXPECT_EQ(e, 0.0f);
}

TEST(View, StartingCameraGivesTheKnownPlanesAndDistances)
{
    const ViewState v = camera_view(0, 0, 150, 0, 0);
    EXPECT_NEAR(v.eye[0], 0.0f, 1e-4f);
    EXPECT_NEAR(v.eye[1], 0.0f, 1e-4f);
    EXPECT_NEAR(v.eye[2], 150.0f, 1e-4f);
    // Two side planes, then the two that slope in z, then the near plane. The first four pass
    // through the eye: 0.866 * 150 = 129.904 cancels the eye's height. The near plane is 1 ahead
    // of it, as -x + 1.
    const float expected[5][4] = {{-0.610f, 0.792f, 0, 0},
                                  {-0.610f, -0.792f, 0, 0},
                                  {-0.5f, 0, -0.866f, 129.904f},
                                  {-0.5f, 0, 0.866f, -129.904f},
                                  {-1, 0, 0, 1}};
    for (int p = 0; p < 5; p++) {
        for (int i = 0; i < 4; i++)
            EXPECT_NEAR(v.planes[p][i], expected[p][i], 2e-3f) << p << "," << i;
        const float* q = v.planes[p];
        // Unit normals make the plane values true distances; this bound is tighter than the one on
        // single components.
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2], 1.0f, 1e-5f);
    }
    struct Point {
        float x, y, z;
        float values[5];
    };
    // A point 100 straight ahead of the eye: -0.61 * 100 = -61, -0.5 * 100 = -50, and -100 + 1 =
    // -99 for the near plane.
    const Point points[] = {{100, 0, 150, {-61.0f, -61.0f, -50, -50, -99}}};
    for (const Point& pt : points)
        for (int p = 0; p < 5; p++)
            EXPECT_NEAR(plane_value(v, p, pt.x, pt.y, pt.z), pt.values[p], 0.1f) << p;
    // Behind the eye: outside the near plane and every side plane.
    EXPECT_NEAR(plane_value(v, 4, -10, 0, 150), 11.0f, 1e-3f);
    for (int p = 0; p < 4; p++) EXPECT_GT(plane_value(v, p, -10, 0, 150), 0.0f) << p;
    // On the edge of the view: -0.610 * 100 and 0.792 * 76.98 cancel.
    EXPECT_NEAR(plane_value(v, 0, 100, 76.98f, 150), 0.0f, 0.02f);
}

TEST(View, LevelCamerasHaveVerticalSidePlanes)
{
    for (float yaw : {0.0f, 0.7f, 2.0f, -2.5f, 3.1f}) {
        const ViewState v = camera_view(500, 800, 40, yaw, 0);
        // With no z component, height has no influence on which side of these planes a point lies.
        EXPECT_NEAR(v.planes[0][2], 0.0f, 1e-6f) << yaw;
        EXPECT_NEAR(v.planes[1][2], 0.0f, 1e-6f) << yaw;
    }
}

TEST(View, CopyReturnsWhatWasPublished)
{
    const ViewState v = camera_view(1, 2, 3, 0.5f, 0.25f);
    publish_view(v);
    ViewState copy;
    copy_view(&copy);
    // Compares every byte of the struct, so the copy has to be exact, with no float tolerance.
    EXPECT_EQ(memcmp(&copy, &v, sizeof v), 0);
}

}  // namespace
