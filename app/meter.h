// meter.h - the frame-rate meter and the count of frames drawn.
//
// update_frame_rate() runs once a frame, after the swap: frames per second
// from the time-stamp counter, smoothed over the last ten accepted frames,
// isolated outliers dropped; frame_rate is what the overlay shows as
// "%d fps".  All meter arithmetic is single precision.
#pragma once
#include <cstdint>

extern int32_t frame_rate;
void update_frame_rate();

// Meter state, exposed for tests.
extern uint32_t last_tick_stamp;
extern float rate_ring[10];
extern int32_t ring_position;
extern float rate_sum;
extern int32_t outlier_count;
// The counter the meter reads: null means read_time_stamp() (cpu.h); tests
// put a scripted counter here.
extern uint32_t (*frame_stamp_source)();

// Frames drawn since start, counted by draw_frame; the statistics and the
// run summaries count from it.
extern uint32_t frames_drawn;
