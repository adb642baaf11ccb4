// meter.cpp - frames per second from the time-stamp counter, smoothed over
// the last ten accepted frames, isolated outliers dropped.
#include <cmath>
#include <cstdint>
#include "app/meter.h"
#include "platform/cpu.h"

int32_t frame_rate = 0;
uint32_t last_tick_stamp = 0;
float rate_ring[10] = {};
int32_t ring_position = 0;
float rate_sum = 0.0f;
int32_t outlier_count = 0;
uint32_t (*frame_stamp_source)() = nullptr;
uint32_t frames_drawn = 0;

static uint32_t frame_stamp()
{
    return frame_stamp_source ? frame_stamp_source() : read_time_stamp();
}

// Nearest integer, ties to even; clamped, since a float beyond the int range
// has no defined conversion.
static int32_t shown_rate(float mean)
{
    float r = std::nearbyintf(mean);
    if (!(r > -2147483648.0f)) return INT32_MIN;  // also NaN
    if (r >= 2147483648.0f) return INT32_MAX;
    return int32_t(r);
}

void update_frame_rate()
{
    uint32_t cycles = frame_stamp() - last_tick_stamp;  // modulo 2^32
    if (cycles == 0) cycles = 1;                        // keeps the rate finite
    float rate = processor_hz / float(cycles);
    float sample = rate * 0.1f;
    float s1 = rate_ring[(ring_position + 9) % 10];
    float s2 = rate_ring[(ring_position + 8) % 10];
    bool falling = s2 > s1 && s1 > sample;
    bool rising = s2 < s1 && s1 < sample;

    if (std::fabs(s1 - sample) > 0.05f * s1) {
        if (outlier_count == 0) {
            // One odd frame (a stall, a page fault) is not shown.
            outlier_count = 1;
            last_tick_stamp = frame_stamp();
            return;
        }
        outlier_count += 1;
    } else {
        outlier_count = 0;
    }

    rate_sum = (rate_sum - rate_ring[ring_position]) + sample;
    rate_ring[ring_position] = sample;
    ring_position = (ring_position + 1) % 10;

    // Follow a trend at once, but hold the number steady against jitter.
    float shown = float(frame_rate);
    float diff = rate_sum - shown;
    bool change;
    if (rising)
        change = rate_sum > shown || diff < -4.0f || std::fabs(diff) > 5.0f;
    else if (falling)
        change = rate_sum < shown || diff > 4.0f || std::fabs(diff) > 5.0f;
    else
        change = std::fabs(diff) > 5.0f;
    if (change) frame_rate = shown_rate(rate_sum);

    // The meter's own time is not counted in the next frame.
    last_tick_stamp = frame_stamp();
}
