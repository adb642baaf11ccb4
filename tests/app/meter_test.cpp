// Frame-rate meter against a scripted time-stamp counter at 1 GHz.
#include <gtest/gtest.h>
#include <vector>
#include "app/meter.h"
#include "platform/cpu.h"

namespace {

// The meter reads the counter twice per call: at its start (the frame's
// end) and at its end (the next frame's start).
uint32_t stamp_at_start, stamp_at_end;
int stamp_reads;
uint32_t scripted_stamp() { return (stamp_reads++ % 2 == 0) ? stamp_at_start : stamp_at_end; }

class Meter : public testing::Test {
protected:
    void SetUp() override
    {
        frame_rate = 0;
        last_tick_stamp = 0;
        for (float& r : rate_ring) r = 0.0f;
        ring_position = 0;
        rate_sum = 0.0f;
        outlier_count = 0;
        processor_hz = 1e9f;
        frame_stamp_source = scripted_stamp;
        stamp_reads = 0;
        now = 0;
    }
    void TearDown() override { frame_stamp_source = nullptr; }

    // One frame of `cycles`, and `meter_cycles` spent inside the meter.
    int32_t frame(uint32_t cycles, uint32_t meter_cycles = 0)
    {
        now += cycles;
        stamp_at_start = now;
        now += meter_cycles;
        stamp_at_end = now;
        update_frame_rate();
        return frame_rate;
    }
    // A state in which the ten ring entries are `ring` (oldest first, the
    // next to be overwritten at index 0), with `sum` as the running mean.
    void set_ring(const std::vector<float>& ring, float sum, int32_t shown)
    {
        for (int i = 0; i < 10; ++i) rate_ring[i] = ring[i];
        ring_position = 0;
        rate_sum = sum;
        frame_rate = shown;
        outlier_count = 1;  // accept the next sample whatever it is
    }
    uint32_t now;
};

TEST_F(Meter, SteadyHundredClimbsInTenthsAndHolds)
{
    EXPECT_EQ(frame(10'000'000), 0);  // first call: dropped as an outlier
    EXPECT_EQ(outlier_count, 1);
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(frame(10'000'000), 10 * i) << "call " << i + 1;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(frame(10'000'000), 100);
    EXPECT_EQ(outlier_count, 0);
}

TEST_F(Meter, TimeInsideTheMeterIsNotCounted)
{
    // 5 ms of every 15 ms frame are spent in the meter: 100 fps, not 67.
    for (int i = 0; i < 12; ++i) frame(10'000'000, 5'000'000);
    EXPECT_EQ(frame_rate, 100);
}

TEST_F(Meter, CounterWrapIsAFrameLikeAnyOther)
{
    now = 0xFFFFFFFFu - 35'000'000u;
    frame(1);  // primes last_tick_stamp near the top of the range
    for (int i = 0; i < 12; ++i) frame(10'000'000);  // crosses 2^32
    EXPECT_EQ(frame_rate, 100);
}

TEST_F(Meter, IsolatedOutlierIsDroppedARunIsAccepted)
{
    for (int i = 0; i < 15; ++i) frame(10'000'000);
    ASSERT_EQ(frame_rate, 100);
    float sum = rate_sum;
    int32_t position = ring_position;

    frame(5'000'000);  // one frame at 200 fps
    EXPECT_EQ(outlier_count, 1);
    EXPECT_EQ(ring_position, position);
    EXPECT_FLOAT_EQ(rate_sum, sum);

    frame(10'000'000);  // back within 5 %: accepted, the run is over
    EXPECT_EQ(outlier_count, 0);
    EXPECT_EQ(ring_position, (position + 1) % 10);

    frame(5'000'000);  // dropped again
    frame(5'000'000);  // second in a row: accepted
    EXPECT_EQ(outlier_count, 2);
    EXPECT_EQ(ring_position, (position + 2) % 10);
    frame(4'000'000);  // 250 fps: more than 5 % from 200, still accepted
    EXPECT_EQ(outlier_count, 3);
    EXPECT_EQ(ring_position, (position + 3) % 10);
}

TEST_F(Meter, FivePercentIsNotAnOutlier)
{
    for (int i = 0; i < 15; ++i) frame(10'000'000);
    frame(9'600'000);  // 104.2 fps: 4.2 % off
    EXPECT_EQ(outlier_count, 0);
}

// Thresholds of the shown value.  A sample follows the samples (s2, s1);
// the ring's oldest entry (10) leaves.  Values are exact in binary so that
// the boundaries are met exactly.
TEST_F(Meter, ShownValueThresholds)
{
    struct Case {
        const char* name;
        float s2, s1, sample;
        float mean;  // running mean after the sample
        int32_t shown;
    };
    const Case cases[] = {
        {"none: exactly 5 above holds", 10, 10, 10.25f, 105.0f, 100},
        {"none: 5.25 above shows", 10, 10, 10.25f, 105.25f, 105},
        {"none: 4.75 below holds", 10, 10, 10.25f, 95.25f, 100},
        {"rising: any rise shows", 9, 10, 10.25f, 100.75f, 101},
        {"rising: more than 4 below shows", 9, 10, 10.25f, 95.5f, 96},
        {"rising: 4 below holds", 9, 10, 10.25f, 96.0f, 100},
        {"rising: 4.75 above shows", 9, 10, 10.25f, 104.75f, 105},
        {"falling: any fall shows", 11, 10, 9.75f, 99.25f, 99},
        {"falling: more than 4 above shows, ties to even", 11, 10, 9.75f, 104.5f, 104},
        {"falling: 3.75 above holds", 11, 10, 9.75f, 103.75f, 100},
        {"falling: 4.75 below shows", 11, 10, 9.75f, 95.25f, 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::vector<float> ring(10, 10.0f);
        ring[8] = c.s2;
        ring[9] = c.s1;
        set_ring(ring, c.mean - c.sample + ring[0], 100);
        processor_hz = c.sample * 1e7f;  // 1e6 cycles then give the sample
        frame(1'000'000);
        EXPECT_EQ(rate_sum, c.mean);
        EXPECT_EQ(frame_rate, c.shown);
    }
}

TEST_F(Meter, ZeroCycleFrameStaysFinite)
{
    for (int i = 0; i < 12; ++i) frame(10'000'000);
    frame(0);
    frame(0);  // a second in a row would be accepted
    EXPECT_GT(frame_rate, 100);
    for (int i = 0; i < 30; ++i) frame(10'000'000);
    // Recovers; the running sum keeps a rounding error from the huge samples.
    EXPECT_NEAR(frame_rate, 100, 10);
}

}  // namespace
