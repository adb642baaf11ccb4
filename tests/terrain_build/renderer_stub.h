// Stand-in for the renderer: counts renderer_start() calls so the terrain
// tests run without a GL context or a producer thread.
#pragma once
#include <cstdint>

extern int32_t renderer_start_calls;
extern int32_t renderer_start_result;  // what the next calls return
