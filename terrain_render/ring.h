// ring.h - the ring of three geometry buffers between the producer thread
// and the draw call.
//
// renderer_start() (main thread, GL context current, hierarchy in place)
// obtains the buffer memory (driver memory declared as a vertex array range
// when the driver offers GL_NV_vertex_array_range and GL_NV_fence, else the
// heap) and starts the producer: take a free buffer, copy the view, refine
// into it, publish it, wait on the semaphore.  renderer_draw() (main thread,
// once per frame, after extract_view) takes the newest finished buffer,
// retires the previous one behind a fence, gives back every buffer no longer
// needed and draws the current strip.
#pragma once
#include <atomic>
#include <cstdint>

#include "terrain_render/strip.h"

// The capacity bound reserves strip_reserve(terrain_levels) appends (68 at
// side 8193) of these; a strip that would not fit stays coarser where the
// bound refuses splits, closed and drawn whole.
constexpr uint32_t BUFFER_VERTICES = 204800;  // per geometry buffer
constexpr uint32_t BUFFER_INDICES = 409600;   // slots, slot 0 included
enum {
    GEOMETRY_BUFFER_FREE = 0,
    GEOMETRY_BUFFER_IN_USE = 1,
    GEOMETRY_BUFFER_SUPERSEDED = 2,
    GEOMETRY_BUFFER_RETIRED = 3
};
constexpr uint32_t VERTEX_MEMORY_BYTES = 3 * BUFFER_VERTICES * sizeof(StripVertex);
constexpr uint32_t INDEX_MEMORY_BYTES = 3 * BUFFER_INDICES * 4;

struct GeometryBuffer {
    StripVertex* vertices;
    uint32_t* indices;           // slot 0 holds 0 for the whole run
    uint32_t fence;              // only with use_vertex_array_range
    std::atomic<int32_t> state;  // BUFFER_*
    int32_t index_count;         // producer writes it before publishing
    uint32_t capacity_refusals;  // splits its capacity bound refused (likewise)
    // Likewise, for the statistics: the strip's vertices and the time the
    // refinement routine took in microseconds.
    int32_t vertex_count;
    uint32_t refine_us;
    // The producer wrote level colours into its vertices (levels.h).
    bool coloured;
};
extern GeometryBuffer geometry_buffers[3];
extern std::atomic<int32_t> pending_buffer;  // -1 or the newest finished buffer
extern int32_t current_buffer;               // main thread: -1 or drawn buffer
extern const uint32_t* draw_indices;
extern int32_t draw_count;
// The drawn buffer's capacity_refusals: nonzero when its strip reached the
// buffer's capacity bound (the refinement stopped splitting there; the
// terrain is drawn coarser where it does not fit).  The first draw of such a
// strip says so once on standard error.
extern uint32_t draw_capacity_refusals;
extern int32_t use_vertex_array_range;

// Refinements the producer has finished and published (for run summaries).
extern std::atomic<uint32_t> producer_refinements;
// The refinement routine renderer_start gives the producer: null (the
// default) chooses refine_terrain_3dnow when has_3dnow_ext is set, else
// refine_terrain.  Set it before the renderer starts to force one.
extern void (*forced_refine_routine)();
// The routine the running producer refines with; null while none runs.
void (*producer_refine_routine())();
// The levels view (main thread writes, the producer reads once per strip):
// the hierarchy's rest heights (level_rest_heights, levels.h) while the view
// is on, null otherwise.  While set, each strip's vertices get their level
// colours after the refinement, and renderer_draw draws a coloured strip
// with its colours.  The heights must stay until the renderer stops.
extern std::atomic<const uint16_t*> level_colour_heights;
// 0 when the renderer runs (also when it already ran); -1 when its memory,
// its semaphore or its thread cannot be had, and then nothing is kept, so a
// later call tries again.
int32_t renderer_start();
void renderer_draw();
// Draws the current strip once more, as renderer_draw drew it this frame (no
// hand-over): a second pass of the same strip in another style.
void renderer_redraw();
// Asks the producer to stop (flag and one semaphore release), joins it after
// its current refinement, then gives the memory back (driver memory and its
// fences, or the heap blocks) and draws nothing from then on.  Safe to call
// twice; renderer_start may start it again.
void renderer_stop();

// The ring without the GL, as renderer_start/renderer_draw use it (tests
// drive it with a stand-in refinement and a stand-in fence).
// ring_init: buffers over the given memory (3 parts each), all free, nothing
// pending or current, semaphore at 2.  -1 when the semaphore cannot be made.
// No producer may be running.
int32_t ring_init(StripVertex* vertex_memory, uint32_t* index_memory);
// Producer steps.  take: first free buffer, now in use (-1: none).  fill:
// copy the view and the level of detail (detail.h), reset the writer, run
// the routine (timed), close the strip and note its counts in the buffer.
// publish: exchange into pending_buffer; a buffer that comes back was never
// taken and is superseded.  wait: 0 to go on, 1 when asked to stop.
int32_t producer_take_buffer();
void producer_fill(int32_t buffer, void (*routine)());
void producer_publish(int32_t buffer);
int32_t producer_wait();
int32_t producer_loop(int32_t);
// Starts the producer thread with this routine; -1 when it cannot start.
int32_t ring_start_producer(void (*routine)());
// Stops and joins it: producer_loop's result (0 stopped on request, -1 it
// found no free buffer after a wait), or -2 when no producer runs.
int32_t ring_stop_producer();
// Main-thread steps.  hand_over: takes the pending buffer if any (returned,
// else -1); the previous current is then retired and stored in *retired
// (else -1).  give_back: frees superseded buffers and retired ones whose
// fence has completed (fence_done null: no fences), one release each.
int32_t ring_hand_over(int32_t* retired);
void ring_give_back(int32_t (*fence_done)(int32_t buffer));
