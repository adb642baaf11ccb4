// input.cpp - input events, the handler chain, recording and playback.
#include "platform/input.h"

#include "platform/os.h"
#include "platform/platform.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>

// Live input and replayed input meet here and go down one handler chain. process_input is the
// per-tick entry: it first feeds the records of a playback that are due, then drains the live
// event source until that reports nothing more. A live event is written to the file, if one is
// being recorded, before the handlers see it. Recording and playback share one file pointer, and
// recording_state tells which of the two it serves, so starting either closes whatever was open.
uint32_t tick_count;
int32_t recording_state;
bool input_sealed;
// process_input calls event_source without a null test, so that entry must hold a function at all
// times; the playback, escape and screen entries are tested before each call.
PlatformHooks platform_hooks = {nullptr, nullptr, nullptr, nullptr, poll_event, nullptr};

static InputHandler input_handlers[4];
static int32_t input_handler_count;
static FILE* recording_file;
// Already shifted by tick_offset, so it compares directly with tick_count; it means nothing while
// playback_exhausted is set.
static uint32_t next_event_tick;
static uint32_t tick_offset;
static bool playback_exhausted;  // the file held no further event tick
// Both start at 0, so a cursor that is at (0, 0) on the first poll gives no event.
static int32_t last_cursor_x, last_cursor_y;

constexpr int PLAYBACK_END_STATUS = 7585917;

// --- key codes ------------------------------------------------------------------

struct KeyCode {
    int32_t sdl;
    uint32_t vk;
};

// Keys whose SDL code says which key it is, layout included.
// clang-format off
static const KeyCode keycode_table[] = {
    {SDLK_BACKSPACE, 8}, {SDLK_TAB, 9}, {SDLK_CLEAR, 12}, {SDLK_RETURN, 13},
    {SDLK_KP_ENTER, 13}, {SDLK_LSHIFT, 16}, {SDLK_RSHIFT, 16}, {SDLK_LCTRL, 17},
    {SDLK_RCTRL, 17}, {SDLK_PAUSE, 19}, {SDLK_CAPSLOCK, 20}, {SDLK_ESCAPE, 27},
    {SDLK_SPACE, 32}, {SDLK_PAGEUP, 33}, {SDLK_PAGEDOWN, 34}, {SDLK_END, 35},
    {SDLK_HOME, 36}, {SDLK_LEFT, 37}, {SDLK_UP, 38}, {SDLK_RIGHT, 39},
    {SDLK_DOWN, 40}, {SDLK_SELECT, 41}, {SDLK_EXECUTE, 43}, {SDLK_PRINTSCREEN, 44},
    {SDLK_INSERT, 45}, {SDLK_DELETE, 46}, {SDLK_HELP, 47}, {SDLK_LGUI, 91},
    {SDLK_RGUI, 92}, {SDLK_APPLICATION, 93}, {SDLK_SLEEP, 95}, {SDLK_KP_MULTIPLY, 106},
    {SDLK_KP_PLUS, 107}, {SDLK_KP_MINUS, 109}, {SDLK_KP_DIVIDE, 111},
    {SDLK_NUMLOCKCLEAR, 144}, {SDLK_SCROLLLOCK, 145}, {SDLK_AC_BACK, 166},
    {SDLK_AC_FORWARD, 167}, {SDLK_AC_REFRESH, 168}, {SDLK_AC_STOP, 169},
    {SDLK_AC_SEARCH, 170}, {SDLK_AC_BOOKMARKS, 171}, {SDLK_AC_HOME, 172},
    {SDLK_MUTE, 173}, {SDLK_VOLUMEDOWN, 174}, {SDLK_VOLUMEUP, 175},
    {SDLK_AUDIONEXT, 176}, {SDLK_AUDIOPREV, 177}, {SDLK_AUDIOSTOP, 178},
    {SDLK_AUDIOPLAY, 179}, {SDLK_MAIL, 180}, {SDLK_MEDIASELECT, 181},
    {SDLK_SEMICOLON, 186}, {SDLK_EQUALS, 187}, {SDLK_PLUS, 187}, {SDLK_COMMA, 188},
    {SDLK_MINUS, 189}, {SDLK_PERIOD, 190}, {SDLK_SLASH, 191}, {SDLK_BACKQUOTE, 192},
    {SDLK_LEFTBRACKET, 219}, {SDLK_BACKSLASH, 220}, {SDLK_RIGHTBRACKET, 221},
    {SDLK_QUOTE, 222},
};
// clang-format on

// Keypad keys: with Num Lock the digit codes, without it the navigation keys
// the same key carries.
struct KeypadCode {
    int32_t sdl;
    uint32_t with_numlock, without;
};
// clang-format off
static const KeypadCode keypad_table[] = {
    {SDLK_KP_0, 96, 45},  {SDLK_KP_1, 97, 35},  {SDLK_KP_2, 98, 40},
    {SDLK_KP_3, 99, 34},  {SDLK_KP_4, 100, 37}, {SDLK_KP_5, 101, 12},
    {SDLK_KP_6, 102, 39}, {SDLK_KP_7, 103, 36}, {SDLK_KP_8, 104, 38},
    {SDLK_KP_9, 105, 33}, {SDLK_KP_PERIOD, 110, 46},
};
// clang-format on

uint32_t virtual_key_from_sdl(int32_t keycode, int32_t scancode, int32_t numlock)
{
    if (keycode >= 'a' && keycode <= 'z') return (uint32_t)(keycode - 'a' + 'A');
    if (keycode >= '0' && keycode <= '9') return (uint32_t)keycode;
    // F5 gives 112 + 4 = 116. F13 to F24 need their own line because SDL's codes for them do not
    // follow on from F12.
    if (keycode >= SDLK_F1 && keycode <= SDLK_F12) return (uint32_t)(112 + keycode - SDLK_F1);
    if (keycode >= SDLK_F13 && keycode <= SDLK_F24) return (uint32_t)(124 + keycode - SDLK_F13);
    // Keypad 1 gives 97 with Num Lock and 35, the code of End, without it.
    for (const KeypadCode& k : keypad_table)
        if (k.sdl == keycode) return numlock ? k.with_numlock : k.without;
    for (const KeyCode& k : keycode_table)
        if (k.sdl == keycode) return k.vk;
    // A layout whose letters are not Latin: the key's position decides, as
    // the Windows codes of letters and digits do for such layouts.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return (uint32_t)('A' + scancode - SDL_SCANCODE_A);
    // SDL's scancodes run from 1 to 9 and then 0, so 0 cannot join this range and is tested by
    // itself.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return (uint32_t)('1' + scancode - SDL_SCANCODE_1);
    if (scancode == SDL_SCANCODE_0) return '0';
    if (scancode == SDL_SCANCODE_NONUSBACKSLASH) return 226;
    return 0;
}

// Keys that Windows reports as system keys (no key message): Alt, F10, and
// anything pressed with Alt but without Ctrl.
static bool is_system_key(const SDL_KeyboardEvent& key)
{
    SDL_Keycode code = key.keysym.sym;
    if (code == SDLK_LALT || code == SDLK_RALT || code == SDLK_F10) return true;
    // Alt together with Ctrl passes, since Windows reports AltGr as that pair.
    return (key.keysym.mod & KMOD_ALT) && !(key.keysym.mod & KMOD_CTRL);
}

int32_t poll_event(InputEvent* event)
{
    // Leaving through exit in ordinary context runs the exit handlers, which close an open
    // recording. Signal 2 gives status 130.
    if (int32_t signal_number = pending_interrupt()) exit(128 + signal_number);
    SDL_Event message;
    // One call returns at most one event; messages behind the returned key stay queued for the
    // next call. Those that yield no event are consumed on the way.
    while (SDL_PollEvent(&message)) {
        if (message.type == SDL_KEYDOWN || message.type == SDL_KEYUP) {
            const SDL_KeyboardEvent& key = message.key;
            if (is_system_key(key)) continue;
            uint32_t code = virtual_key_from_sdl(key.keysym.sym, key.keysym.scancode,
                                                 (key.keysym.mod & KMOD_NUM) != 0);
            if (!code) continue;
            event->type = message.type == SDL_KEYDOWN ? EVENT_KEY_DOWN : EVENT_KEY_UP;
            event->key = code;
            return 1;
        }
        if (message.type == SDL_WINDOWEVENT) {
            if (message.window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
                handle_activation(1);
            else if (message.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                handle_activation(0);
            else if ((message.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                      message.window.event == SDL_WINDOWEVENT_MOVED) &&
                     platform_hooks.screen_change)
                platform_hooks.screen_change();
        }
    }
    int32_t x = 0, y = 0;
    get_cursor_position(&x, &y);
    if (x == last_cursor_x && y == last_cursor_y) return 0;
    event->type = EVENT_CURSOR;
    event->cursor.x = (uint16_t)x;
    event->cursor.y = (uint16_t)y;
    // Remembering the position makes the next call return 0 if the cursor rests, which is what
    // ends the loop in process_input.
    last_cursor_x = x;
    last_cursor_y = y;
    return 1;
}

// --- handler chain ----------------------------------------------------------------

int32_t add_input_handler(InputHandler handler)
{
    // A handler added twice takes two of the four slots and may run twice for one event.
    if (input_handler_count >= 4 || !handler) return -1;
    input_handlers[input_handler_count++] = handler;
    return 0;
}

void dispatch_event(const InputEvent* event)
{
    // The handler added last is asked first, and a nonzero return keeps the event from the earlier
    // ones.
    for (int32_t i = input_handler_count - 1; i >= 0; --i)
        if (input_handlers[i](event)) return;
}

// --- recording and playback -------------------------------------------------------

static void put_u32(uint8_t* bytes, uint32_t value)
{
    // Lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) bytes[i] = (uint8_t)(value >> (8 * i));
}

static bool read_u32(FILE* file, uint32_t* value)
{
    uint8_t bytes[4];
    // A short read leaves *value untouched.
    if (std::fread(bytes, 1, 4, file) != 4) return false;
    *value = (uint32_t)bytes[0] | (uint32_t)bytes[1] << 8 | (uint32_t)bytes[2] << 16 |
             (uint32_t)bytes[3] << 24;
    return true;
}

static void read_event(FILE* file, InputEvent* event)
{
    // Zeroed so that a truncated record has defined contents; process_input then finds no tick
    // after it and drops it.
    uint8_t bytes[8] = {};
    std::fread(bytes, 1, 8, file);
    event->type = bytes[0];
    for (int i = 0; i < 3; ++i) event->reserved[i] = bytes[1 + i];
    if (event->type == EVENT_CURSOR) {
        event->cursor.x = (uint16_t)(bytes[4] | bytes[5] << 8);
        event->cursor.y = (uint16_t)(bytes[6] | bytes[7] << 8);
    } else {
        event->key = (uint32_t)bytes[4] | (uint32_t)bytes[5] << 8 | (uint32_t)bytes[6] << 16 |
                     (uint32_t)bytes[7] << 24;
    }
}

static void write_record(FILE* file, uint32_t tick, const InputEvent* event)
{
    // Bytes 0-3 hold the tick, 4 the type, 5-7 the reserved bytes and 8-11 the key or the cursor.
    // F1 pressed at tick 5 is 05 00 00 00, 00, 00 00 00, 70 00 00 00.
    uint8_t bytes[12];
    put_u32(bytes, tick);
    bytes[4] = event->type;
    for (int i = 0; i < 3; ++i) bytes[5 + i] = event->reserved[i];
    if (event->type == EVENT_CURSOR) {
        bytes[8] = (uint8_t)event->cursor.x, bytes[9] = (uint8_t)(event->cursor.x >> 8);
        bytes[10] = (uint8_t)event->cursor.y, bytes[11] = (uint8_t)(event->cursor.y >> 8);
    } else {
        put_u32(bytes + 8, event->key);
    }
    std::fwrite(bytes, 1, 12, file);
}

static void close_recording()
{
    if (recording_file) std::fclose(recording_file);
    recording_file = nullptr;
    recording_state = RECORDING_IDLE;
}

void stop_recording() { close_recording(); }

static void end_playback()
{
    // Closing comes first, so the hook already sees the idle state and no open file.
    close_recording();
    if (platform_hooks.playback_end) platform_hooks.playback_end();
    if (!input_sealed) std::exit(PLAYBACK_END_STATUS);
}

// Steps shared by both starts: the exit handler once, the old file closed.
static void begin_start()
{
    // This test must precede close_recording, which sets the state to idle; the other way round
    // the exit handler would never be registered.
    if (recording_state == RECORDING_UNUSED) std::atexit(stop_recording);
    close_recording();
}

int32_t start_recording(const char* path)
{
    begin_start();
    // Only a regular file: a FIFO or device is not waited on, truncated or
    // written.  Unbuffered, so that every record is in the file as soon as
    // it is written, however the program ends.
    recording_file = open_regular_file(path, 1);
    // On failure the state is idle and the earlier recording or playback is already closed.
    if (!recording_file) return -1;
    // setvbuf has to come before any other operation on the stream.
    std::setvbuf(recording_file, nullptr, _IONBF, 0);
    uint8_t bytes[4];
    put_u32(bytes, tick_count);
    std::fwrite(bytes, 1, 4, recording_file);
    recording_state = RECORDING_WRITING;
    return 0;
}

int32_t start_playback(const char* path)
{
    begin_start();
    // Only a regular file: a FIFO is not waited on, and a device such as
    // /dev/zero would feed events for ever within one tick.
    recording_file = open_regular_file(path, 0);
    if (!recording_file) return -1;
    uint32_t start_tick = 0;
    playback_exhausted = !read_u32(recording_file, &start_tick);
    // Unsigned wrap-around makes this work in both directions. A recording begun at tick 100 and
    // played from tick 40 has offset -60 modulo 2^32, so its event at tick 130 falls due at 70.
    tick_offset = tick_count - start_tick;
    if (!playback_exhausted) playback_exhausted = !read_u32(recording_file, &next_event_tick);
    next_event_tick += tick_offset;
    recording_state = RECORDING_PLAYING;
    // Called even for a file too short to hold an event; the first process_input after that ends
    // the playback.
    if (platform_hooks.playback_start) platform_hooks.playback_start();
    return 0;
}

void process_input()
{
    // poll_event does not set the reserved bytes, so without this a record could contain
    // uninitialised memory.
    InputEvent event = {};
    // end_playback returns only with sealed input.
    while (recording_state == RECORDING_PLAYING) {
        if (playback_exhausted) {
            end_playback();
            break;
        }
        // Events due at or before the current tick are all fed in this one call, in file order.
        if (next_event_tick > tick_count) break;
        read_event(recording_file, &event);
        // The next tick is read and shifted before the dispatch because a handler may stop this
        // playback or start another, which closes the file and sets next_event_tick anew. The loop
        // condition then looks at the state again.
        if (!read_u32(recording_file, &next_event_tick)) {
            end_playback();
            break;
        }
        next_event_tick += tick_offset;
        dispatch_event(&event);
    }
    while (platform_hooks.event_source(&event)) {
        if (input_sealed) {
            if (event.type == EVENT_KEY_DOWN && event.key == KEY_ESCAPE &&
                platform_hooks.sealed_escape)
                platform_hooks.sealed_escape();
            continue;
        }
        // Written before the dispatch: a key whose handler stops the recording is still in the
        // file, while one whose handler starts it is not.
        if (recording_state == RECORDING_WRITING) write_record(recording_file, tick_count, &event);
        // A live key press takes over from the playback without playback_end or an exit, and is
        // itself still dispatched. Key releases and cursor moves leave the playback running and
        // mix with its events.
        if (recording_state == RECORDING_PLAYING && event.type == EVENT_KEY_DOWN) close_recording();
        dispatch_event(&event);
    }
}
