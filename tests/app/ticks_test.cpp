// Tick arithmetic: strict 30 ms steps, modulo 2^32.
#include <gtest/gtest.h>
#include "app/loop.h"

namespace {

struct TickCase {
    uint32_t now, last;
    uint32_t ticks;
};

TEST(TicksDue, Table)
{
    const TickCase cases[] = {
        {95, 0, 3},  // 95, 65 and 35 are past 30; 5 is not
        {30, 0, 0},  // exactly 30 runs nothing
        {31, 0, 1},
        {60, 0, 1},  // 60 runs one, the remaining 30 waits
        {61, 0, 2},
        {0, 0, 0},
        {1000 + 95, 1000, 3},
        {5, 0xFFFFFFF0u, 0},                    // clock wrapped: 21 ms, not 4 billion
        {20, 0xFFFFFFF0u, 1},                   // 36 ms across the wrap
        {0x7FFFFFFFu, 0x7FFFFFFFu - 3000, 99},  // a 3 s stall runs every missed tick
    };
    for (const TickCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "now " << c.now << " last " << c.last);
        uint32_t n = ticks_due(c.now, c.last);
        EXPECT_EQ(n, c.ticks);
        // Whatever ran, the remainder is never more than one tick.
        uint32_t rest = c.now - (c.last + n * TICK_MS);
        EXPECT_LE(rest, TICK_MS);
    }
}

TEST(TicksDue, LastEndsFiveBehindAfterNinetyFive)
{
    uint32_t last = 100;
    last += ticks_due(195, last) * TICK_MS;
    EXPECT_EQ(195 - last, 5u);
}

}  // namespace
