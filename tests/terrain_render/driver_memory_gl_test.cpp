// The renderer's driver-memory path (vertex array range and fences), which
// Mesa does not offer: the extension list and the entry points are stand-ins
// that record every call, around a real Mesa context that draws.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gl_test_context.h"
#include "platform/gl.h"
#include "platform/platform.h"
#include "strip_tools.h"

namespace {

constexpr uint32_t FIRST_FENCE = 41;  // the names the stand-in driver gives

// The stand-in driver: main thread only, as the GL is.
struct Driver {
    const char* extensions = "";
    bool allocation_fails = false;
    void* memory = nullptr;
    int32_t allocated_size = 0;
    float frequencies[3] = {};
    int32_t range_size = 0;
    const void* range_pointer = nullptr;
    bool completed[3] = {};
    bool set_since_completed[3] = {};
    std::vector<std::string> calls;
    int32_t tests_before_set = 0;
};
Driver driver;

const char* driver_extensions() { return driver.extensions; }
void* allocate_memory(int32_t size, float read, float write, float priority)
{
    driver.calls.push_back("allocate");
    driver.allocated_size = size;
    driver.frequencies[0] = read, driver.frequencies[1] = write, driver.frequencies[2] = priority;
    if (driver.allocation_fails) return nullptr;
    driver.memory = malloc((size_t)size);
    return driver.memory;
}
void free_memory(void* pointer)
{
    driver.calls.push_back(pointer == driver.memory ? "free" : "free other");
    free(pointer);
}
void vertex_array_range(int32_t size, const void* pointer)
{
    driver.calls.push_back("range");
    driver.range_size = size;
    driver.range_pointer = pointer;
}
void gen_fences(int32_t n, uint32_t* fences)
{
    driver.calls.push_back("gen " + std::to_string(n));
    for (int32_t i = 0; i < n; i++) fences[i] = FIRST_FENCE + (uint32_t)i;
}
void delete_fences(int32_t n, const uint32_t* fences)
{
    std::string call = "delete";
    for (int32_t i = 0; i < n; i++) call += " " + std::to_string(fences[i]);
    driver.calls.push_back(call);
}
void set_fence(uint32_t fence, uint32_t condition)
{
    driver.calls.push_back("set " + std::to_string(fence) + " " + std::to_string(condition));
    driver.set_since_completed[fence - FIRST_FENCE] = true;
    driver.completed[fence - FIRST_FENCE] = false;  // a fence set anew is pending again
}
uint8_t test_fence(uint32_t fence)
{
    driver.calls.push_back("test " + std::to_string(fence));
    if (!driver.set_since_completed[fence - FIRST_FENCE]) driver.tests_before_set++;
    return driver.completed[fence - FIRST_FENCE] ? 1 : 0;
}

class DriverMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl_test_context_create(64, 64));
        driver = Driver{};
        platform_hooks.extension_string = driver_extensions;
        wglAllocateMemoryNV_ptr = allocate_memory;
        wglFreeMemoryNV_ptr = free_memory;
        glVertexArrayRangeNV_ptr = vertex_array_range;
        glGenFencesNV_ptr = gen_fences;
        glDeleteFencesNV_ptr = delete_fences;
        glSetFenceNV_ptr = set_fence;
        glTestFenceNV_ptr = test_fence;
        build_real_hierarchy(17);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(VIEW_FIELD_OF_VIEW, VIEW_ASPECT, VIEW_NEAR, VIEW_FAR);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(8, -30, 60, 8, 8, 0, 0, 0, 1);
        extract_view();
    }
    void TearDown() override
    {
        renderer_stop();
        platform_hooks.extension_string = nullptr;
        gl_test_context_destroy();
    }

    // Draws frames until `done` holds or two seconds pass.
    template <class Done>
    bool draw_until(Done done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
            renderer_draw();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    static int32_t state(int32_t b) { return geometry_buffers[b].state.load(); }
    static int32_t count_calls(const std::string& prefix)
    {
        int32_t n = 0;
        for (const std::string& c : driver.calls) n += c.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
};

TEST_F(DriverMemory, VerticesLiveInTheRangeAndBuffersWaitForTheirFences)
{
    driver.extensions = "GL_ARB_multitexture GL_NV_vertex_array_range GL_NV_fence GL_EXT_bgra";
    ASSERT_EQ(renderer_start(), 0);
    while (glGetError() != GL_NO_ERROR) {}  // Mesa does not know the range's client state
    ASSERT_EQ(use_vertex_array_range, 1);
    EXPECT_EQ(driver.allocated_size, (int32_t)VERTEX_MEMORY_BYTES);
    EXPECT_FLOAT_EQ(driver.frequencies[0], 0.2f);
    EXPECT_FLOAT_EQ(driver.frequencies[1], 0.2f);
    EXPECT_FLOAT_EQ(driver.frequencies[2], 0.5f);
    EXPECT_EQ(driver.range_size, (int32_t)VERTEX_MEMORY_BYTES);
    EXPECT_EQ(driver.range_pointer, driver.memory);
    for (int b = 0; b < 3; b++) {
        EXPECT_EQ((void*)geometry_buffers[b].vertices,
                  (uint8_t*)driver.memory + b * BUFFER_VERTICES * sizeof(StripVertex));
        EXPECT_EQ(geometry_buffers[b].fence, FIRST_FENCE + (uint32_t)b);
    }
    const std::vector<std::string> start = {"allocate", "gen 3", "range"};
    EXPECT_EQ(driver.calls, start);

    // No fence ever completes: the two buffers retired after the first one
    // drawn stay retired, the producer runs out of buffers and waits.
    ASSERT_TRUE(draw_until([] { return count_calls("set ") >= 2; }));
    int32_t retired = 0, current = current_buffer;
    for (int32_t b = 0; b < 3; b++) retired += state(b) == GEOMETRY_BUFFER_RETIRED;
    EXPECT_EQ(retired, 2);
    const uint32_t refinements = producer_refinements.load();
    for (int i = 0; i < 50; i++) {
        renderer_draw();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(producer_refinements.load(), refinements);  // nothing was refilled
    EXPECT_EQ(current_buffer, current);
    for (int32_t b = 0; b < 3; b++)
        EXPECT_TRUE(b == current || state(b) == GEOMETRY_BUFFER_RETIRED) << b;
    EXPECT_GT(draw_count, 16);
    // Every fence is tested only after it was set, and set with the condition
    // that follows every draw call made with its buffer.
    EXPECT_EQ(driver.tests_before_set, 0);
    for (const std::string& c : driver.calls)
        EXPECT_TRUE(c.compare(0, 4, "set ") != 0 || c.substr(c.rfind(' ') + 1) == "34034") << c;

    // One fence completes: that buffer alone goes back to the producer.
    int32_t waiting = -1;
    for (int32_t b = 0; b < 3; b++)
        if (state(b) == GEOMETRY_BUFFER_RETIRED) waiting = b;
    driver.completed[waiting] = true;
    ASSERT_TRUE(draw_until([&] { return producer_refinements.load() > refinements; }));
    for (int32_t b = 0; b < 3; b++)
        EXPECT_TRUE(b == waiting || b == current_buffer || state(b) == GEOMETRY_BUFFER_RETIRED)
            << b;
    EXPECT_EQ(driver.tests_before_set, 0);

    // At exit: the driver memory goes back, then the fences.
    const size_t before_stop = driver.calls.size();
    renderer_stop();
    const std::vector<std::string> stop(driver.calls.begin() + (long)before_stop,
                                        driver.calls.end());
    const std::vector<std::string> expected = {"free", "delete 41 42 43"};
    EXPECT_EQ(stop, expected);
    EXPECT_EQ(use_vertex_array_range, 0);
    renderer_stop();  // the exit handler runs it again: nothing is freed twice
    EXPECT_EQ(driver.calls.size(), before_stop + 2);
}

TEST_F(DriverMemory, HeapBuffersWhenTheDriverRefusesOrLacksAnExtension)
{
    struct Case {
        const char* extensions;
        bool allocation_fails;
        int32_t allocations;  // requests the driver sees
    };
    const Case cases[] = {
        {"GL_NV_vertex_array_range GL_NV_fence", true, 1},  // the driver has no memory
        {"GL_NV_vertex_array_range", false, 0},             // no fences
        {"GL_NV_fence GL_NV_vertex_array_range2", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extensions);
        driver = Driver{};
        driver.extensions = c.extensions;
        driver.allocation_fails = c.allocation_fails;
        ASSERT_EQ(renderer_start(), 0);
        EXPECT_EQ(use_vertex_array_range, 0);
        EXPECT_EQ(count_calls("allocate"), c.allocations);
        ASSERT_NE(geometry_buffers[0].vertices, nullptr);
        // Strips arrive and buffers come back without any fence.
        const uint32_t before = producer_refinements.load();
        ASSERT_TRUE(draw_until(
            [&] { return producer_refinements.load() > before + 5 && draw_count >= 16; }));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        renderer_stop();
        EXPECT_EQ((int32_t)driver.calls.size(), c.allocations);  // no range, fence or free
    }
}

}  // namespace
