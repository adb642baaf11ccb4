// keys.h - the program's keys, once: the table that --help prints and F1
// shows on screen (the README's key table lists the same keys; a test
// compares them).
//
// The handlers (app/camera.cpp for the flight and the recording,
// app/desktop.cpp for the desktop keys) bind them; a key added there gets
// its row here.
#pragma once
#include <cstdint>

struct KeyBinding {
    const char* key;     // as written on the key ("Esc", "F12", "+ / -")
    const char* edge;    // when it acts, in its label: "hold", "release", "press"; "" unmarked
    const char* action;  // one short line (it fits the F1 box)
};

extern const KeyBinding key_bindings[];
extern const int32_t key_binding_count;

// "KEY (EDGE)", or KEY alone when the edge is unmarked; the README's label.
// Returns the length written (cut to `size`).
int32_t key_label(const KeyBinding& binding, char* out, int32_t size);
