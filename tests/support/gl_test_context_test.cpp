/*
 * Makes a context, clears it to magenta, reads a pixel back and destroys it, twice over, so the
 * second round starts after a full shutdown.
 */
#include "gl_test_context.h"

#include "platform/gl.h"
#include <gtest/gtest.h>

#include <cstdint>

TEST(GlTestContext, ClearsAndReadsBackAndCanBeRecreated)
{
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(gl_test_context_create(64, 32));
        glViewport(0, 0, 64, 32);
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        uint8_t pixel[4] = {};
        glReadBuffer(GL_BACK);
        // (63, 31) is the last pixel of the 64 x 32 window.
        glReadPixels(63, 31, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(pixel[0], 255);
        EXPECT_EQ(pixel[1], 0);
        EXPECT_EQ(pixel[2], 255);
        gl_test_context_destroy();
    }
    gl_test_context_destroy();  // harmless without a context
}
