/*
 * Counts starts and returns the preset result; nothing here resets either global.
 */
#include "tests/terrain_build/renderer_stub.h"

#include "terrain_build/terrain.h"

int32_t renderer_start_calls = 0;
int32_t renderer_start_result = 0;

int32_t renderer_start()
{
    renderer_start_calls++;
    return renderer_start_result;
}
