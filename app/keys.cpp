// keys.cpp - the key table.
#include "app/keys.h"

#include <cstdio>

// Holds the rows that print_help turns into one help line each: it walks the table up to
// key_binding_count and has key_label build the left column. Nothing here binds a key.
const KeyBinding key_bindings[] = {
    {"mouse", "", "offset from the centre: turn, climb, dive"},
    {"0", "hold", "accelerate forward (+0.1 a tick)"},
    {"9", "hold", "accelerate backward, brake"},
    {"8", "", "stop at once"},
    {"R", "release", "record the input to rec"},
    {"S", "release", "stop recording, play rec from its start"},
    {"P", "release", "play rec back"},
    {"Tab", "release", "show or hide the statistics"},
    {"+ / -", "press", "more / less detail"},
    {"F", "release", "freeze the level of detail / follow again"},
    {"W", "release", "wireframe, shaded, both, levels"},
    {"C", "release", "contour lines in the shaded views"},
    {"Home", "press", "back to the start pose, at rest"},
    {"F12", "release", "screenshot flythrough-NNNN.png"},
    {"F1", "release", "show or hide these keys"},
    {"Esc", "", "quit"},
};
// Taken from the array's own size, so a new row is counted without another edit.
const int32_t key_binding_count = (int32_t)(sizeof key_bindings / sizeof key_bindings[0]);

int32_t key_label(const KeyBinding& binding, char* out, int32_t size)
{
    // snprintf returns the length it wanted, not what fitted: "R (release)" needs 11, so with size
    // 8 the result is 7. `size` must be at least 1.
    const int n = binding.edge[0]
                      ? snprintf(out, (size_t)size, "%s (%s)", binding.key, binding.edge)
                      : snprintf(out, (size_t)size, "%s", binding.key);
    return n < 0 ? 0 : (n < size ? n : size - 1);
}
