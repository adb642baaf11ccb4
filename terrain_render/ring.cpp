// The ring of three geometry buffers between the producer thread and the
// draw call: states, a counting semaphore that paces the producer, one
// atomically exchanged hand-over word, and the GL side (vertex pointer,
// fences when the driver offers them, the draw).
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#include "fileio/files.h"
#include "platform/gl.h"
#include "platform/cpu.h"
#include "platform/platform.h"
#include "terrain_render/detail.h"
#include "terrain_render/levels.h"
#include "terrain_render/ring.h"

#ifndef GL_ALL_COMPLETED_NV
#define GL_ALL_COMPLETED_NV 0x84F2
#endif
#ifndef GL_VERTEX_ARRAY_RANGE_NV
#define GL_VERTEX_ARRAY_RANGE_NV 0x851D
#endif

GeometryBuffer geometry_buffers[3];
std::atomic<int32_t> pending_buffer{-1};
int32_t current_buffer = -1;
const uint32_t* draw_indices = nullptr;
int32_t draw_count = 0;
uint32_t draw_capacity_refusals = 0;
int32_t use_vertex_array_range = 0;
std::atomic<uint32_t> producer_refinements{0};
std::atomic<const uint16_t*> level_colour_heights{nullptr};
void (*forced_refine_routine)() = nullptr;

// A counting semaphore of a lock and a condition.  Not the standard one:
// built by MinGW-w64's libstdc++ its release did not always wake the waiting
// producer (the ring's stress tests hung under Wine, and the program drew
// its first strip for ever).
struct BufferSemaphore {
    explicit BufferSemaphore(int32_t initial) : count(initial) {}
    void acquire()
    {
        std::unique_lock<std::mutex> hold(lock);
        freed.wait(hold, [this] { return count > 0; });
        count--;
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            count++;
        }
        freed.notify_one();
    }
    std::mutex lock;
    std::condition_variable freed;
    int32_t count;
};
static BufferSemaphore* buffer_semaphore = nullptr;
static PlatformThread* producer_thread = nullptr;
// The producer beside its thread and semaphore: the routine it runs, the
// stop flag it reads between refinements, and whether renderer_start ran.
static struct {
    void (*routine)() = nullptr;
    std::atomic<int32_t> stop_requested{0};
    bool running = false;
} producer;
// The geometry buffers' memory: vertices in driver memory when the
// vertex-array-range path has it (use_vertex_array_range), indices always
// from alloc_buffer.
static struct {
    void* vertices = nullptr;
    uint32_t* indices = nullptr;
} driver_memory;

int32_t ring_init(StripVertex* vertices, uint32_t* indices)
{
    delete buffer_semaphore;
    buffer_semaphore = new (std::nothrow) BufferSemaphore(2);
    if (!buffer_semaphore) return -1;
    for (int b = 0; b < 3; b++) {
        GeometryBuffer& g = geometry_buffers[b];
        g.vertices = vertices + b * BUFFER_VERTICES;
        g.indices = indices + b * BUFFER_INDICES;
        g.indices[0] = 0;
        g.state.store(GEOMETRY_BUFFER_FREE, std::memory_order_relaxed);
        g.index_count = 0;
        g.capacity_refusals = 0;
        g.vertex_count = 0;
        g.refine_us = 0;
    }
    pending_buffer.store(-1);
    current_buffer = -1;
    draw_indices = nullptr;
    draw_count = 0;
    draw_capacity_refusals = 0;
    producer.stop_requested.store(0);
    return 0;
}

int32_t producer_take_buffer()
{
    for (int32_t b = 0; b < 3; b++) {
        if (geometry_buffers[b].state.load(std::memory_order_acquire) == GEOMETRY_BUFFER_FREE) {
            geometry_buffers[b].state.store(GEOMETRY_BUFFER_IN_USE, std::memory_order_relaxed);
            return b;
        }
    }
    return -1;
}

void producer_fill(int32_t buffer, void (*routine)())
{
    GeometryBuffer& g = geometry_buffers[buffer];
    copy_view(&refine_view);
    refine_detail = copy_detail();
    strip_reset(g.vertices, g.indices, BUFFER_VERTICES, BUFFER_INDICES);
    const auto begin = std::chrono::steady_clock::now();
    routine();
    const auto took = std::chrono::steady_clock::now() - begin;
    g.index_count = strip_close(g.indices);
    g.capacity_refusals = strip_capacity_refusals;
    g.vertex_count = strip_vertex_count;
    g.refine_us = (uint32_t)std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    // After the clock: the colours are the view's cost, not the refinement's.
    const uint16_t* heights = level_colour_heights.load(std::memory_order_acquire);
    g.coloured = heights != nullptr;
    if (heights)
        colour_strip_levels(g.vertices, strip_vertex_count, heights, terrain_side, terrain_levels);
}

void producer_publish(int32_t buffer)
{
    // Release: the strip and index_count are visible to whoever takes it.
    const int32_t previous = pending_buffer.exchange(buffer, std::memory_order_acq_rel);
    if (previous >= 0)
        geometry_buffers[previous].state.store(GEOMETRY_BUFFER_SUPERSEDED,
                                               std::memory_order_relaxed);
    producer_refinements.fetch_add(1, std::memory_order_relaxed);
}

int32_t producer_wait()
{
    buffer_semaphore->acquire();
    return producer.stop_requested.load(std::memory_order_acquire);
}

int32_t producer_loop(int32_t)
{
    void (*routine)() = producer.routine;
    for (;;) {
        const int32_t b = producer_take_buffer();
        // The semaphore never counts more than the free buffers, so a wait
        // that returned without a stop request always finds one.
        if (b < 0) return -1;
        producer_fill(b, routine);
        producer_publish(b);
        if (producer_wait()) return 0;
    }
}

int32_t ring_start_producer(void (*routine)())
{
    producer.routine = routine;
    producer.stop_requested.store(0);
    producer_thread = start_thread(producer_loop);
    return producer_thread ? 0 : -1;
}

int32_t ring_stop_producer()
{
    if (!producer_thread) return -2;
    // The producer finishes its refinement and then sees the flag after its
    // next wait; no thread is ever cut off while it writes a buffer.
    producer.stop_requested.store(1, std::memory_order_release);
    buffer_semaphore->release();
    const int32_t result = join_thread(producer_thread);
    producer_thread = nullptr;
    return result;
}

int32_t ring_hand_over(int32_t* retired)
{
    *retired = -1;
    const int32_t x = pending_buffer.exchange(-1, std::memory_order_acq_rel);
    if (x < 0) return -1;
    if (current_buffer >= 0) {
        geometry_buffers[current_buffer].state.store(GEOMETRY_BUFFER_RETIRED,
                                                     std::memory_order_relaxed);
        *retired = current_buffer;
    }
    current_buffer = x;
    draw_indices = geometry_buffers[x].indices + 1;
    draw_count = geometry_buffers[x].index_count;
    draw_capacity_refusals = geometry_buffers[x].capacity_refusals;
    return x;
}

void ring_give_back(int32_t (*fence_done)(int32_t))
{
    for (int32_t b = 0; b < 3; b++) {
        const int32_t state = geometry_buffers[b].state.load(std::memory_order_relaxed);
        if (state == GEOMETRY_BUFFER_SUPERSEDED ||
            (state == GEOMETRY_BUFFER_RETIRED && (!fence_done || fence_done(b)))) {
            // Written before the release, read by the producer after its wait.
            geometry_buffers[b].state.store(GEOMETRY_BUFFER_FREE, std::memory_order_release);
            buffer_semaphore->release();
        }
    }
}

// --- GL side --------------------------------------------------------------------

static int32_t test_fence(int32_t buffer)
{
    return glTestFenceNV_ptr(geometry_buffers[buffer].fence) ? 1 : 0;
}

// Gives back the buffer memory: to the driver when it came from there, to
// the file buffers otherwise.
static void release_memory()
{
    if (use_vertex_array_range) {
        if (wglFreeMemoryNV_ptr) wglFreeMemoryNV_ptr(driver_memory.vertices);
    } else {
        release_buffer(driver_memory.vertices);
    }
    release_buffer(driver_memory.indices);
    driver_memory.vertices = nullptr;
    driver_memory.indices = nullptr;
    use_vertex_array_range = 0;
}

int32_t renderer_start()
{
    if (producer.running) return 0;
    static bool registered = false;
    if (!registered) atexit(renderer_stop), registered = true;

    use_vertex_array_range = 0;
    if (has_extension("GL_NV_vertex_array_range") && has_extension("GL_NV_fence") &&
        wglAllocateMemoryNV_ptr && glVertexArrayRangeNV_ptr && glGenFencesNV_ptr &&
        glSetFenceNV_ptr && glTestFenceNV_ptr) {
        driver_memory.vertices =
            wglAllocateMemoryNV_ptr((int32_t)VERTEX_MEMORY_BYTES, 0.2f, 0.2f, 0.5f);
        use_vertex_array_range = driver_memory.vertices ? 1 : 0;
    }
    if (!driver_memory.vertices) driver_memory.vertices = alloc_buffer(VERTEX_MEMORY_BYTES);
    driver_memory.indices = (uint32_t*)alloc_buffer(INDEX_MEMORY_BYTES);
    // Nothing is kept from a start that fails, so a later call tries again
    // instead of reporting a renderer that never runs.
    if (!driver_memory.vertices || !driver_memory.indices ||
        ring_init((StripVertex*)driver_memory.vertices, driver_memory.indices) < 0) {
        release_memory();
        return -1;
    }

    glEnableClientState(GL_VERTEX_ARRAY);
    if (use_vertex_array_range) {
        uint32_t fences[3];
        glGenFencesNV_ptr(3, fences);
        for (int b = 0; b < 3; b++) geometry_buffers[b].fence = fences[b];
        glVertexArrayRangeNV_ptr((int32_t)VERTEX_MEMORY_BYTES, driver_memory.vertices);
        glEnableClientState(GL_VERTEX_ARRAY_RANGE_NV);
    }
    void (*routine)() = forced_refine_routine;
    if (!routine) routine = has_3dnow_ext ? refine_terrain_3dnow : refine_terrain;
    if (ring_start_producer(routine) < 0) {
        renderer_stop();
        return -1;
    }
    producer.running = true;
    return 0;
}

void renderer_draw()
{
    int32_t retired;
    const int32_t taken = ring_hand_over(&retired);
    if (retired >= 0 && use_vertex_array_range)
        glSetFenceNV_ptr(geometry_buffers[retired].fence, GL_ALL_COMPLETED_NV);
    if (taken >= 0)
        glVertexPointer(3, GL_FLOAT, sizeof(StripVertex), geometry_buffers[taken].vertices);
    if (buffer_semaphore) ring_give_back(use_vertex_array_range ? test_fence : nullptr);
    const bool colours = current_buffer >= 0 && geometry_buffers[current_buffer].coloured &&
                         level_colour_heights.load(std::memory_order_relaxed);
    if (colours) {
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(StripVertex),
                       &geometry_buffers[current_buffer].vertices->packed);
        glEnableClientState(GL_COLOR_ARRAY);
    }
    glDrawElements(GL_TRIANGLE_STRIP, draw_count, GL_UNSIGNED_INT, draw_indices);
    if (colours) glDisableClientState(GL_COLOR_ARRAY);
    static bool capacity_told = false;
    if (!capacity_told && draw_capacity_refusals) {
        capacity_told = true;
        fprintf(stderr,
                "flythrough: the view needs more than the %u vertices of a geometry buffer; "
                "the terrain is drawn coarser where it does not fit\n",
                BUFFER_VERTICES);
    }
}

void renderer_redraw()
{
    glDrawElements(GL_TRIANGLE_STRIP, draw_count, GL_UNSIGNED_INT, draw_indices);
}

void (*producer_refine_routine())() { return producer.running ? producer.routine : nullptr; }

void renderer_stop()
{
    ring_stop_producer();
    producer.running = false;
    if (!driver_memory.vertices) return;
    const bool fences = use_vertex_array_range;
    release_memory();  // the driver memory first, then its fences
    if (fences && glDeleteFencesNV_ptr) {
        uint32_t names[3] = {geometry_buffers[0].fence, geometry_buffers[1].fence,
                             geometry_buffers[2].fence};
        glDeleteFencesNV_ptr(3, names);
    }
    // Nothing left to draw: later frames draw no indices.
    pending_buffer.store(-1);
    current_buffer = -1;
    draw_indices = nullptr;
    draw_count = 0;
    draw_capacity_refusals = 0;
}
