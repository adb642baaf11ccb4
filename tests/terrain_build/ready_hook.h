// ready_hook.h - a terrain_ready_hook for tests of the build and the load:
// it counts its calls and returns what the test sets (the program points the
// hook at the renderer's start).
#pragma once
#include <cstdint>

#include "terrain_build/terrain.h"

inline int32_t ready_calls = 0;
inline int32_t ready_result = 0;
inline int32_t count_ready()
{
    ready_calls++;
    return ready_result;
}
