// input.h - input events, the handler chain, recording and playback.
//
// Window-system input becomes 8-byte InputEvents carrying Windows virtual-key
// codes, pumped only inside simulation ticks.  A recording ("rec") is a start
// tick followed by (tick, event) records of 12 bytes; a playback feeds them
// back in step with tick_count.
//
// poll_event(): key downs (auto-repeats included) and key ups in queue
// order, then one cursor event when the cursor (window position plus the
// window-relative mouse state, screen pixels) moved since the last one.
// Alt-held keys, F10 and Alt itself are system keys and give no event; so do
// keys without a Windows code.  Window focus changes are handled on the way
// (handle_activation in platform.h), and so are resizes and moves of a
// window (platform_hooks.screen_change); nothing here ends the program.
//
// start_recording and start_playback take only a regular file (-1 for a
// FIFO, directory or device, found out without waiting on it).  A recording
// is written unbuffered: every record is in the file as soon as it is made.
//
// A playback whose file ends - or that is shorter than its first event tick -
// closes the file at the next due tick, calls platform_hooks.playback_end and exits
// with 7585917 (POSIX keeps the low 8 bits: 125).  The record whose tick
// cannot be read after it is never dispatched.
//
// Sealed input (input_sealed set, for benchmark runs): live events are still
// pumped, so the window stays responsive, but none is dispatched or
// recorded; a key down of Esc calls platform_hooks.sealed_escape instead.  A playback
// that reaches its end then calls platform_hooks.playback_end and returns (the rest of
// that tick's feed is skipped) instead of exiting.  With input_sealed clear
// everything behaves as above.
#pragma once
#include "platform/hooks.h"
#include <cstdint>

enum { EVENT_KEY_DOWN = 0, EVENT_KEY_UP = 1, EVENT_CURSOR = 2 };

// The Windows virtual-key codes of the keys the program binds; letters and
// digits are their upper-case character codes.
enum : uint32_t {
    KEY_TAB = 9,
    KEY_ESCAPE = 27,
    KEY_HOME = 36,
    KEY_0 = '0',
    KEY_8 = '8',
    KEY_9 = '9',
    KEY_C = 'C',
    KEY_F = 'F',
    KEY_P = 'P',
    KEY_R = 'R',
    KEY_S = 'S',
    KEY_W = 'W',
    KEY_KEYPAD_PLUS = 107,
    KEY_KEYPAD_MINUS = 109,
    KEY_F1 = 112,
    KEY_F12 = 123,
    KEY_PLUS = 187,  // the + key of the main keyboard (= on US layouts)
    KEY_MINUS = 189,
};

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
// recording_state: never used (no exit handler registered yet), idle,
// recording to a file, or playing one back.
enum {
    RECORDING_UNUSED = 0,
    RECORDING_IDLE = 1,
    RECORDING_WRITING = 2,
    RECORDING_PLAYING = 3,
};
extern int32_t recording_state;  // RECORDING_*, RECORDING_UNUSED at start

int32_t poll_event(InputEvent* event);
int32_t add_input_handler(InputHandler handler);
void dispatch_event(const InputEvent* event);
void process_input();
int32_t start_recording(const char* path);
int32_t start_playback(const char* path);
void stop_recording();

// Windows virtual-key code of an SDL key (SDL_Keycode, SDL_Scancode), 0 when
// the key has none and is dropped.  `numlock` selects the keypad's digit or
// navigation codes.
uint32_t virtual_key_from_sdl(int32_t keycode, int32_t scancode, int32_t numlock);

extern bool input_sealed;
// The playback and sealed-Esc calls upward, and the event source: platform/hooks.h.
