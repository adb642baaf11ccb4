// Benchmark figures: percentiles, the run's figures, the path hash.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/bench.h"

namespace {

// Each expected value follows from the rank p / 100 * (n - 1), counted from 0, with a linear step
// between its two neighbours. For 1..100 at 99 the rank is 98.01, so the result is 99 + 0.01 * 1 =
// 99.01; for {3, 3, 3, 7} it is 2.97, giving 3 + 0.97 * 4 = 6.88. No values at all give 0.
TEST(Percentile, LinearBetweenTheNearestRanks)
{
    std::vector<double> hundred;
    for (int i = 1; i <= 100; i++) hundred.push_back(i);
    const struct Case {
        const char* what;
        std::vector<double> sorted;
        double p, expected;
    } cases[] = {
        {"none", {}, 50, 0},
        {"one", {5}, 50, 5},
        {"one, 99th", {5}, 99, 5},
        {"two", {10, 20}, 50, 15},
        {"two, 99th", {10, 20}, 99, 19.9},
        {"1..100 median", hundred, 50, 50.5},
        {"1..100 99th", hundred, 99, 99.01},
        {"1..100 lowest", hundred, 0, 1},
        {"1..100 highest", hundred, 100, 100},
        {"ties", {3, 3, 3, 7}, 50, 3},
        {"ties, 99th", {3, 3, 3, 7}, 99, 6.88},
        {"all tied", {4, 4, 4}, 99, 4},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(percentile(c.sorted.data(), c.sorted.size(), c.p), c.expected, 1e-9) << c.what;
}

// In the row of 150 frames the 99th percentile has rank 0.99 * 149 = 147.51, between 5 and 20 in
// sorted order. The low figure is the rate over the slowest frames: two frames in 30 + 20 = 50 ms
// give 40 per second.
TEST(RunFigures, OfKnownFrameTimes)
{
    // 99 frames of 10 ms and one of 100 ms in the middle; 150 frames, whose
    // slowest 1 % is two frames.
    std::vector<double> one_slow(100, 10.0);
    // The slow frames stand in the middle so that the figures cannot depend on the times arriving
    // sorted.
    one_slow[40] = 100.0;
    std::vector<double> two_slow(150, 5.0);
    two_slow[3] = 30.0, two_slow[77] = 20.0;
    const struct Case {
        const char* what;
        std::vector<double> ms;
        double seconds;
        RunFigures expected;
    } cases[] = {
        {"no frame", {}, 0.5, {0, 0.5, 0, 0, 0, 0}},
        {"one frame", {20}, 0.02, {1, 0.02, 50, 20, 20, 50}},
        {"two frames", {30, 10}, 0.04, {2, 0.04, 50, 20, 29.8, 1000.0 / 30}},
        {"one slow of 100", one_slow, 1.09, {100, 1.09, 100 / 1.09, 10, 10.9, 10}},
        {"two slow of 150", two_slow, 0.79, {150, 0.79, 150 / 0.79, 5, 5 + 0.51 * 15, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunFigures f = run_figures(c.ms, c.seconds);
        EXPECT_EQ(f.frames, c.expected.frames);
        EXPECT_DOUBLE_EQ(f.seconds, c.expected.seconds);
        EXPECT_NEAR(f.mean_fps, c.expected.mean_fps, 1e-9);
        EXPECT_NEAR(f.median_ms, c.expected.median_ms, 1e-9);
        EXPECT_NEAR(f.p99_ms, c.expected.p99_ms, 1e-9);
        EXPECT_NEAR(f.low_fps, c.expected.low_fps, 1e-9);
    }
}

TEST(PathHash, IsFnv1a64OfTheFloatBytes)
{
    // Floats whose little-endian bytes spell "abcd" and "efgh".
    float values[2];
    std::memcpy(values, "abcdefgh", 8);
    // The count is in floats, not bytes: 0 returns the running hash unchanged, 1 takes in four
    // bytes.
    EXPECT_EQ(hash_floats(FNV_OFFSET, values, 0), FNV_OFFSET);
    EXPECT_EQ(hash_floats(FNV_OFFSET, values, 1), 0xfc179f83ee0724ddull);
    EXPECT_EQ(hash_floats(FNV_OFFSET, values, 2), 0x25da8c1836a8d66dull);
    // In steps, as tick after tick.
    EXPECT_EQ(hash_floats(hash_floats(FNV_OFFSET, values, 1), values + 1, 1),
              0x25da8c1836a8d66dull);
    // 0.0 and -0.0 are different states.
    const float zero = 0.0f, negative_zero = -0.0f;
    // The two compare equal with ==, so only a hash over the bytes tells them apart.
    EXPECT_NE(hash_floats(FNV_OFFSET, &zero, 1), hash_floats(FNV_OFFSET, &negative_zero, 1));
}

}  // namespace
