// The handler chain: at most four handlers, newest first, a consuming
// handler hides the event from the older ones.
#include "platform/input.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string calls;
uint8_t consume[4];

template <int N>
uint8_t handler(const InputEvent* event)
{
    calls += std::to_string(N) + (event->key == 70 ? "f" : "?");
    return consume[N];
}

TEST(HandlerChain, FourAtMostNewestFirstStopsAtTheFirstConsumer)
{
    EXPECT_EQ(add_input_handler(nullptr), -1);  // refused without taking a slot
    EXPECT_EQ(add_input_handler(handler<0>), 0);
    EXPECT_EQ(add_input_handler(handler<1>), 0);
    EXPECT_EQ(add_input_handler(handler<2>), 0);
    EXPECT_EQ(add_input_handler(handler<3>), 0);
    EXPECT_EQ(add_input_handler(handler<3>), -1);
    EXPECT_EQ(add_input_handler(handler<0>), -1);

    InputEvent event = {};
    event.type = EVENT_KEY_DOWN;
    event.key = 70;
    struct Case {
        uint8_t consume[4];
        const char* calls;
    } cases[] = {
        {{0, 0, 0, 0}, "3f2f1f0f"},
        {{0, 0, 1, 0}, "3f2f"},
        {{0, 0, 0, 7}, "3f"},
        {{1, 1, 0, 0}, "3f2f1f"},
    };
    for (const Case& c : cases) {
        std::copy(c.consume, c.consume + 4, consume);
        calls.clear();
        dispatch_event(&event);
        EXPECT_EQ(calls, c.calls);
    }
}

}  // namespace
