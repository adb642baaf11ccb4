// Real window-system input on an X server: xdotool's keys and pointer moves
// must come out of process_input as Windows key codes and screen positions.
// Runs under xvfb-run (see CMakeLists.txt).
#include "platform/input.h"
#include "platform/platform.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string seen;

uint8_t log_handler(const InputEvent* event)
{
    if (event->type == EVENT_CURSOR)
        seen += "C" + std::to_string(event->cursor.x) + "," + std::to_string(event->cursor.y) + " ";
    else
        seen += (event->type == EVENT_KEY_DOWN ? "D" : "U") + std::to_string(event->key) + " ";
    return 1;
}

// Pumps ticks until `until` has been seen or five seconds passed.
void pump_until(const std::string& until)
{
    uint32_t start = clock_ms();
    while (seen.find(until) == std::string::npos && clock_ms() - start < 5000) {
        ++tick_count;
        process_input();
        swap_buffers();
        usleep(10000);
    }
}

TEST(X11Input, KeysAndPointerBecomeEvents)
{
    char pattern[] = "/tmp/platform_x11_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    ASSERT_EQ(chdir(pattern), 0);
    std::fflush(stdout);
    int terminal = dup(1);
    platform_init();
    dup2(terminal, 1);
    close(terminal);
    ASSERT_EQ(set_video_mode(1024, 768, 16, 1), 0);
    ASSERT_EQ(add_input_handler(log_handler), 0);

    // The first tick after centring reports the centred cursor.
    set_cursor_position(512, 384);
    pump_until("C512,384 ");
    EXPECT_EQ(seen, "C512,384 ");

    seen.clear();
    ASSERT_EQ(std::system("xdotool key a Escape F1 Left 9 r Shift_L"), 0);
    pump_until("U16 ");
    EXPECT_EQ(seen, "D65 U65 D27 U27 D112 U112 D37 U37 D57 U57 D82 U82 D16 U16 ");

    // Held long enough for the server's auto-repeat: several downs, one up.
    seen.clear();
    ASSERT_EQ(std::system("xdotool keydown 0 sleep 0.8 keyup 0"), 0);
    pump_until("U48 ");
    EXPECT_EQ(seen.rfind("D48 D48 ", 0), 0u) << seen;
    EXPECT_EQ(seen.find("U48 "), seen.size() - 4) << seen;

    seen.clear();
    ASSERT_EQ(std::system("xdotool mousemove 100 200"), 0);
    pump_until("C100,200 ");
    ASSERT_EQ(std::system("xdotool mousemove 1023 767"), 0);
    pump_until("C1023,767 ");
    EXPECT_EQ(seen, "C100,200 C1023,767 ");
    // Nothing above may have looked like a loss of focus to the layer.
    EXPECT_NE(SDL_GL_GetCurrentContext(), nullptr);
}

}  // namespace
