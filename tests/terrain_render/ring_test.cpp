// The geometry buffer ring without the GL: hand-over, supersession and
// give-back step by step, then the real producer thread against a consumer
// that checks every drawn buffer, at different speeds (also under TSan).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "terrain_render/detail.h"
#include "terrain_render/levels.h"
#include "terrain_render/ring.h"

namespace {

std::vector<StripVertex> vertex_memory(3 * BUFFER_VERTICES);
std::vector<uint32_t> index_memory(3 * BUFFER_INDICES);

// Stand-in refinement: generation g writes n = 1 + g % 61 indices of value g
// and one vertex (g, n, the level of detail it was given), and reports g % 3
// refused splits; producer thread only.
uint32_t fake_generation = 0;
std::atomic<int32_t> fake_delay_us{0};
std::atomic<int32_t> torn_views{0};

void fake_refine()
{
    // Every published view has all its words equal.
    const float* words = &refine_view.eye[0];
    for (int i = 1; i < 23; i++)
        if (words[i] != words[0]) torn_views.fetch_add(1);
    const uint32_t g = ++fake_generation;
    const uint32_t n = 1 + g % 61;
    for (uint32_t i = 0; i < n; i++) *strip_index_cursor++ = g;
    *strip_vertex_cursor++ = StripVertex{(float)g, (float)n, refine_detail, g};
    strip_vertex_count = 1;
    strip_capacity_refusals = g % 3;
    if (const int32_t d = fake_delay_us.load())
        std::this_thread::sleep_for(std::chrono::microseconds(d));
}

int32_t state(int b) { return geometry_buffers[b].state.load(); }

void init_ring()
{
    fake_generation = 0;
    ASSERT_EQ(ring_init(vertex_memory.data(), index_memory.data()), 0);
}

// One producer pass by hand, without its wait.
int32_t produce()
{
    const int32_t b = producer_take_buffer();
    if (b >= 0) {
        producer_fill(b, fake_refine);
        producer_publish(b);
    }
    return b;
}

int32_t frame(int32_t (*fence_done)(int32_t) = nullptr)
{
    int32_t retired;
    const int32_t taken = ring_hand_over(&retired);
    ring_give_back(fence_done);
    return taken;
}

TEST(Ring, NothingIsDrawnBeforeTheFirstFinishedBuffer)
{
    init_ring();
    EXPECT_EQ(frame(), -1);
    EXPECT_EQ(draw_count, 0);
    EXPECT_EQ(current_buffer, -1);
}

TEST(Ring, HandOverRetiresAndGivesBackInTheSameFrameWithoutFences)
{
    init_ring();
    ASSERT_EQ(produce(), 0);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(draw_count, 3);  // generation 1: two indices and the closing 0
    EXPECT_EQ(draw_indices, geometry_buffers[0].indices + 1);
    ASSERT_EQ(produce(), 1);
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(state(0), GEOMETRY_BUFFER_FREE);
    EXPECT_EQ(state(1), GEOMETRY_BUFFER_IN_USE);
    EXPECT_EQ(draw_count, 4);
}

// The strip's counts and the routine's time go with the buffer, for the
// statistics of the frame that draws it.
TEST(Ring, FillNotesTheStripsCountsAndTheRoutinesTime)
{
    init_ring();
    fake_delay_us.store(3000);
    ASSERT_EQ(produce(), 0);
    fake_delay_us.store(0);
    EXPECT_EQ(geometry_buffers[0].vertex_count, 1);
    EXPECT_EQ(geometry_buffers[0].capacity_refusals, 1u);
    EXPECT_GE(geometry_buffers[0].refine_us, 3000u);
    EXPECT_LT(geometry_buffers[0].refine_us, 3000000u);
}

TEST(Ring, SlowProducerLeavesTheSameBufferDrawnWithItsOwnCount)
{
    init_ring();
    produce();
    frame();
    const int32_t count = draw_count;
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(frame(), -1);
        EXPECT_EQ(current_buffer, 0);
        EXPECT_EQ(draw_count, count);
    }
}

TEST(Ring, BufferFinishedTwiceBetweenFramesIsSupersededAndNeverDrawn)
{
    init_ring();
    ASSERT_EQ(produce(), 0);
    ASSERT_EQ(produce(), 1);
    EXPECT_EQ(state(0), GEOMETRY_BUFFER_SUPERSEDED);
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(state(0), GEOMETRY_BUFFER_FREE);  // given back by the same frame's pass
    EXPECT_EQ(draw_count, 4);
}

int32_t fence_pending(int32_t) { return 0; }
int32_t fence_complete(int32_t) { return 1; }

TEST(Ring, RetiredBufferWaitsForItsFence)
{
    init_ring();
    produce();
    frame(fence_pending);
    produce();
    frame(fence_pending);
    EXPECT_EQ(state(0), GEOMETRY_BUFFER_RETIRED);
    // The producer can only take the third buffer, never the retired one.
    EXPECT_EQ(produce(), 2);
    EXPECT_EQ(producer_take_buffer(), -1);
    frame(fence_pending);
    EXPECT_EQ(state(0), GEOMETRY_BUFFER_RETIRED);
    frame(fence_complete);
    EXPECT_EQ(state(0), GEOMETRY_BUFFER_FREE);
}

// --- the real producer thread -------------------------------------------------

struct Speed {
    const char* what;
    int32_t producer_us;
    int32_t consumer_us;
    bool fences;  // retired buffers wait two frames
};

int32_t frames_since_retire[3];
int32_t fence_after_two_frames(int32_t b) { return ++frames_since_retire[b] > 2; }

class RingStress : public ::testing::TestWithParam<Speed> {};

TEST_P(RingStress, EveryDrawnBufferIsNewestWholeAndUntouchedUntilGivenBack)
{
    const Speed speed = GetParam();
    init_ring();
    torn_views.store(0);
    fake_delay_us.store(speed.producer_us);
    const uint32_t start_refinements = producer_refinements.load();
    ASSERT_EQ(ring_start_producer(fake_refine), 0);

    uint32_t last_generation = 0, draws = 0;
    float last_detail = 0;
    int32_t retired_copy[3][2] = {};  // generation and count seen when retired
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (int32_t f = 0; std::chrono::steady_clock::now() < end; f++) {
        ViewState v;
        float* words = &v.eye[0];
        for (int i = 0; i < 23; i++) words[i] = (float)f;
        publish_view(v);
        publish_detail((float)(f + 1));

        int32_t retired;
        const int32_t taken = ring_hand_over(&retired);
        if (retired >= 0) {
            frames_since_retire[retired] = 0;
            const StripVertex& rv = geometry_buffers[retired].vertices[0];
            retired_copy[retired][0] = (int32_t)rv.packed;
            retired_copy[retired][1] = (int32_t)rv.y;
        }
        // A retired buffer keeps its contents until the give-back frees it.
        for (int b = 0; b < 3; b++)
            if (state(b) == GEOMETRY_BUFFER_RETIRED) {
                ASSERT_EQ((int32_t)geometry_buffers[b].vertices[0].packed, retired_copy[b][0]);
                ASSERT_EQ(geometry_buffers[b].indices[1], (uint32_t)retired_copy[b][0]);
            }
        ring_give_back(speed.fences ? fence_after_two_frames : nullptr);
        if (current_buffer >= 0) {
            ASSERT_EQ(state(current_buffer), GEOMETRY_BUFFER_IN_USE);
            // "Draw": the buffer's own count over its own, unchanged indices.
            const GeometryBuffer& g = geometry_buffers[current_buffer];
            const uint32_t gen = g.vertices[0].packed, n = (uint32_t)g.vertices[0].y;
            if (taken >= 0) {
                ASSERT_GT(gen, last_generation);  // newest, and nothing superseded comes back
                last_generation = gen;
                // The level of detail of a frame published so far, never an
                // older one than the strip before had.
                ASSERT_GE(g.vertices[0].z, last_detail);
                ASSERT_LE(g.vertices[0].z, (float)(f + 1));
                last_detail = g.vertices[0].z;
                draws++;
            }
            ASSERT_EQ(draw_count, (int32_t)n + 1);
            ASSERT_EQ(draw_capacity_refusals, gen % 3);  // the drawn buffer's own
            ASSERT_EQ(draw_indices, g.indices + 1);
            for (uint32_t i = 0; i < n; i++) ASSERT_EQ(draw_indices[i], gen);
            ASSERT_EQ(draw_indices[n], 0u);
        }
        if (speed.consumer_us)
            std::this_thread::sleep_for(std::chrono::microseconds(speed.consumer_us));
    }
    EXPECT_EQ(ring_stop_producer(), 0);
    EXPECT_GT(draws, 10u);
    EXPECT_EQ(torn_views.load(), 0);
    EXPECT_GE(producer_refinements.load() - start_refinements, draws);
    publish_detail(1.0f);
}

INSTANTIATE_TEST_SUITE_P(Speeds, RingStress,
                         ::testing::Values(Speed{"both_flat_out", 0, 0, false},
                                           Speed{"producer_faster", 0, 300, false},
                                           Speed{"producer_slower", 300, 0, false},
                                           Speed{"with_fences", 0, 100, true},
                                           Speed{"slow_with_fences", 200, 0, true}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(Ring, StopJoinsAProducerThatIsMidRefinement)
{
    init_ring();
    fake_delay_us.store(20000);
    ASSERT_EQ(ring_start_producer(fake_refine), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(ring_stop_producer(), 0);
    EXPECT_EQ(ring_stop_producer(), -2);
    fake_delay_us.store(0);
}

// The levels view: the real producer colours the strips it makes while the
// rest heights are published, and only those (also under TSan: the heights
// go over with the pointer, the colours with the buffer).
void one_vertex_refine()
{
    *strip_index_cursor++ = 0;
    *strip_vertex_cursor++ = StripVertex{1, 1, 0, 0xABCD};
    strip_vertex_count = 1;
}

TEST(Ring, LevelColoursComeWithTheStripsMadeWhileTheViewIsOn)
{
    init_ring();
    const uint32_t side = terrain_side, levels = terrain_levels;
    terrain_side = 5, terrain_levels = 4;
    std::vector<uint16_t> rest(25, 0);  // every point at rest at height 0
    ASSERT_EQ(ring_start_producer(one_vertex_refine), 0);
    // Frames until a drawn buffer shows `coloured`, the view on or off, for
    // up to 10 s by the clock: a short sleep may return at once (on Windows
    // it does), so a count of frames bounds no time.
    auto drawn_until = [](bool coloured) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            const int32_t b = frame();
            if (b >= 0 && geometry_buffers[b].coloured == coloured) return b;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        return -1;
    };
    level_colour_heights.store(rest.data(), std::memory_order_release);
    int32_t b = drawn_until(true);
    ASSERT_GE(b, 0);
    // (1, 1) on a side of 5 splits a diagonal of the finest drawn level, 2.
    EXPECT_EQ(geometry_buffers[b].vertices[0].packed, level_colour(2, 4, false));
    level_colour_heights.store(nullptr, std::memory_order_relaxed);
    b = drawn_until(false);
    ASSERT_GE(b, 0);
    EXPECT_EQ(geometry_buffers[b].vertices[0].packed, 0xABCDu);  // as the routine wrote it
    EXPECT_EQ(ring_stop_producer(), 0);
    terrain_side = side, terrain_levels = levels;
}

}  // namespace
