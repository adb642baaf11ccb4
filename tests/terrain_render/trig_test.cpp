// The program's sine and cosine: right, and the same bits on every system
// (the figures below were taken on Linux; the Windows build checks them too).
#include "terrain_render/trig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

uint32_t bits(float value)
{
    uint32_t b;
    std::memcpy(&b, &value, 4);
    return b;
}

// FNV-1a over the results' bits for every 4099th float in [-8, 8], both
// signs: about a million arguments, tiny ones to the camera's usual angles.
uint64_t hash_of(float (*f)(float))
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint32_t b = 0; b <= bits(8.0f); b += 4099)
        for (uint32_t sign : {0u, 0x80000000u}) {
            float x;
            const uint32_t pattern = b | sign;
            std::memcpy(&x, &pattern, 4);
            hash = (hash ^ bits(f(x))) * 0x100000001b3ull;
        }
    return hash;
}

TEST(Trig, FloatResultsAreTheSameBitsOnEverySystem)
{
    EXPECT_EQ(hash_of(trig_sinf), 0x7dac09437eadfb3dull) << std::hex << hash_of(trig_sinf);
    EXPECT_EQ(hash_of(trig_cosf), 0x0bd816e20a2da057ull) << std::hex << hash_of(trig_cosf);
}

// Within a unit in the last place of a double (where the runtimes are, too);
// the quadrants and their signs; zero keeps its sign in the sine.
TEST(Trig, AgreesWithTheRuntimeWithinTheExactRange)
{
    const double cases[] = {0.0,
                            1e-300,
                            1e-8,
                            0.5,
                            0.7853981633974483,
                            1.0,
                            1.5707963267948966,
                            2.0,
                            3.141592653589793,
                            4.0,
                            -5.5,
                            6.283185307179586,
                            100.25,
                            -1234.5678,
                            1e5};
    for (double x : cases) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(trig_sin(x), std::sin(x), 2.3e-16);
        EXPECT_NEAR(trig_cos(x), std::cos(x), 2.3e-16);
    }
    EXPECT_TRUE(std::signbit(trig_sin(-0.0)));
    EXPECT_EQ(trig_cos(-0.0), 1.0);
}

// Beyond it, bounded; NaN and infinities give NaN.
TEST(Trig, LargeAndNonFiniteArguments)
{
    for (double x : {1e7, -1e10, 1e20, 3e38, -1.7e308}) {
        SCOPED_TRACE(x);
        EXPECT_LE(std::fabs(trig_sin(x)), 1.0);
        EXPECT_LE(std::fabs(trig_cos(x)), 1.0);
    }
    for (double x :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_TRUE(std::isnan(trig_sin(x)));
        EXPECT_TRUE(std::isnan(trig_cos(x)));
    }
}

}  // namespace
