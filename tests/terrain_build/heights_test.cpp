// Height field: the random sequence, the number of draws per side, and the
// properties the smoothing and the byte mapping guarantee.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "terrain_build/build.h"

namespace {

uint32_t advance(uint32_t seed, uint64_t draws)
{
    for (uint64_t i = 0; i < draws; i++) seed = seed * 214013u + 2531011u;
    return seed;
}

TEST(NextDisplacement, FollowsTheGeneratorFromItsState)
{
    height_seed = 1;
    // 1 * 214013 + 2531011 = 2745024; bits 16..30 are 41.
    EXPECT_EQ(next_displacement(), 41 - 16383);
    EXPECT_EQ(height_seed, 2745024u);
    // States chosen so the next state is 0, 0x7FFF0000 and 0x80000000:
    // bits 16..30 give the range ends, bit 31 is ignored.
    const struct {
        uint32_t seed;
        int32_t value;
    } cases[] = {{0xA170F641u, -16383}, {0xF01BF641u, 16384}, {0x2170F641u, -16383}};
    for (const auto& c : cases) {
        height_seed = c.seed;
        EXPECT_EQ(next_displacement(), c.value) << std::hex << c.seed;
    }
}

TEST(GenerateHeights, DrawCountPerSide)
{
    // e^2 centre draws and 2 (e - 1)^2 edge draws per level.
    const struct {
        uint32_t side;
        uint64_t draws;
    } cases[] = {{3, 1}, {5, 1 + 4 + 2}, {9, 7 + 16 + 18}, {17, 41 + 64 + 98}, {129, 0}};
    for (const auto& c : cases) {
        uint64_t draws = c.draws;
        if (draws == 0)
            for (uint64_t e = 1; e < c.side - 1; e *= 2) draws += e * e + 2 * (e - 1) * (e - 1);
        height_seed = 1;
        uint8_t* grid = generate_heights(c.side);
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(height_seed, advance(1, draws)) << "side " << c.side;
        free(grid);
    }
}

TEST(GenerateHeights, SidesOfAnotherFormGiveNoGrid)
{
    for (uint32_t side : {0u, 1u, 2u, 4u, 6u, 10u, 2048u}) {
        height_seed = 1;
        EXPECT_EQ(generate_heights(side), nullptr) << side;
        EXPECT_EQ(height_seed, 1u) << side;  // no draws either
    }
}

TEST(GenerateHeights, BorderRowAndColumnZeroAreFlatAndRangeIsFull)
{
    const uint32_t side = 129, last = side - 1;
    height_seed = 1;
    uint8_t* grid = generate_heights(side);
    ASSERT_NE(grid, nullptr);
    for (uint32_t i = 0; i < side; i++) {
        EXPECT_EQ(grid[i], grid[0]) << "row 0, x " << i;
        EXPECT_EQ(grid[i * side], grid[0]) << "column 0, y " << i;
    }
    // The far row and column carry smoothed values, not the zero border.
    bool far_varies = false;
    for (uint32_t i = 1; i < side; i++)
        far_varies |= grid[last * side + i] != grid[last * side + i - 1] ||
                      grid[i * side + last] != grid[(i - 1) * side + last];
    EXPECT_TRUE(far_varies);
    uint32_t zeros = 0, top = 0;
    for (uint32_t i = 0; i < side * side; i++) {
        zeros += grid[i] == 0;
        top += grid[i] == 255;
    }
    EXPECT_GE(zeros, 1u);  // only the minimum maps to 0 (rounded up)
    EXPECT_GE(top, 1u);
    free(grid);
}

TEST(GenerateHeights, SameSeedSameGridNextCallDiffers)
{
    const uint32_t side = 65;
    height_seed = 1;
    uint8_t* first = generate_heights(side);
    height_seed = 1;
    uint8_t* again = generate_heights(side);
    uint8_t* next = generate_heights(side);  // the sequence continues
    ASSERT_TRUE(first && again && next);
    EXPECT_EQ(memcmp(first, again, side * side), 0);
    EXPECT_NE(memcmp(first, next, side * side), 0);
    free(first);
    free(again);
    free(next);
}

TEST(GenerateHeights, SideThreeWorkedByHand)
{
    // One draw, r = -16342: v(1,1) = r * A = -17.95.  Row pass: v(1,1) =
    // -5.39 after the column pass, v(2,1) = 0.7 * -17.95 = -12.57 (the
    // minimum; column 2 skips the column pass), v(1,2) = 0.7 * -5.39 = -3.77.
    // The maximum is the zero border.  Bytes: ceil(255 t^2).
    height_seed = 1;
    uint8_t* grid = generate_heights(3);
    ASSERT_NE(grid, nullptr);
    const uint8_t expected[9] = {255, 255, 255, 255, 84, 0, 255, 125, 255};
    for (int i = 0; i < 9; i++) EXPECT_EQ(grid[i], expected[i]) << "sample " << i;
    free(grid);
}

}  // namespace
