// input.h - input events, the handler chain, recording and playback.
//
// Window-system input becomes 8-byte InputEvents carrying Windows virtual-key
// codes, pumped only inside simulation ticks.  A recording ("rec") is a start
// tick followed by (tick, event) records of 12 bytes; a playback feeds them
// back in step with tick_count.
#pragma once
#include <cstdint>

enum { EVENT_KEY_DOWN = 0, EVENT_KEY_UP = 1, EVENT_CURSOR = 2 };

struct InputEvent {
    uint8_t type;
    uint8_t reserved[3];
    union {
        uint32_t key;  // Windows virtual-key code
        struct {
            uint16_t x, y;  // screen pixels, y down
        } cursor;
    };
};
static_assert(sizeof(InputEvent) == 8);

using InputHandler = uint8_t (*)(const InputEvent* event);

extern uint32_t tick_count;
extern int32_t recording_state;  // 0 never used, 1 idle, 2 recording, 3 playing

int32_t poll_event(InputEvent* event);
int32_t add_input_handler(InputHandler handler);
void dispatch_event(const InputEvent* event);
void process_input();
int32_t start_recording(const char* path);
int32_t start_playback(const char* path);
void stop_recording();

// Called once when a playback reaches the end of its file, right before the
// process exits (the program prints its run summary there).  May be null.
extern void (*playback_end_hook)();
