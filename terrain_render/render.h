// render.h - view extraction, view-dependent refinement into one triangle
// strip, and the ring of three geometry buffers fed by the producer thread.
//
// Main thread, once per frame: extract_view() (matrices -> eye and five unit
// planes), renderer_draw() (take the newest finished buffer, give back the
// ones no longer needed, draw).  Producer thread: copy the view, refine the
// bintree over the hierarchy of terrain.h into a free buffer, publish it.
#pragma once
#include <atomic>
#include <cstdint>
#include "terrain_build/terrain.h"

struct ViewState {
    float eye[3];
    float planes[5][4];  // left, right, bottom, top, near; unit normal, d
};

struct StripVertex {
    float x, y, z;
    uint32_t packed;  // never read; the SSE routine stores the grid position
};
static_assert(sizeof(StripVertex) == 16);

constexpr uint32_t BUFFER_VERTICES = 204800;  // per geometry buffer
constexpr uint32_t BUFFER_INDICES = 409600;   // slots, slot 0 included

// --- view --------------------------------------------------------------------
extern ViewState view_state;  // main thread: the last extract_view result
// Pure part of extract_view: column-major model-view m and projection p.
void compute_view(const float m[16], const float p[16], ViewState* out);
void extract_view();
// The view the producer sees: publish_view() (main thread) and copy_view()
// (producer) go through a sequence counter, so a copy never mixes two
// publications.  extract_view() publishes what it computed.
void publish_view(const ViewState& view);
void copy_view(ViewState* out);
// Column-major matrices as gluPerspective and gluLookAt build them (double
// precision, stored as float the way the GL stores them), for tools and
// tests that need the program's matrices without a window.
void perspective_matrix(double fovy_degrees, double aspect, double z_near, double z_far,
                        float out[16]);
void look_at_matrix(const double eye[3], const double centre[3], const double up[3], float out[16]);
// The view of the program's camera at (x, y, z), turned by yaw and pitch
// (radians, up +z), under the start-up projection (60 degrees, 4/3, near 1,
// far 16000): what extract_view gives in the program, without a window.
ViewState camera_view(float x, float y, float z, float yaw, float pitch);

// --- refinement (producer thread) --------------------------------------------
extern const float activation_factor;
extern const float full_morph_factor;
extern ViewState refine_view;  // the producer's copy, read by the refinement
extern StripVertex* strip_vertex_cursor;
extern uint32_t* strip_index_cursor;
extern int32_t strip_vertex_count;
extern int32_t strip_last_id;
extern int32_t strip_second_last_id;
extern int32_t strip_parity;

// Points the strip writer at a buffer: vertices, and indices with slot 0
// holding 0; the strip starts at slot 1.  vertex_capacity and index_capacity
// (slot 0 and the closing 0 included) bound the refinement: a split is made
// only while every append still owed (at most strip_reserve(terrain_levels))
// fits behind it, so the strip always closes inside the buffer.  The
// capacities must be at least strip_reserve(terrain_levels) vertices and
// twice that plus one slots (an append may store at the cursors before the
// cursors move, e.g. the repeat candidate of the SSE routine).  Reads
// terrain_levels, so reset after the hierarchy is in place.
void strip_reset(StripVertex* vertices, uint32_t* indices, uint32_t vertex_capacity,
                 uint32_t index_capacity);
// Appends still owed at any split: 15 from the top level, 2 per pending first
// child, 3 for the split itself.
constexpr uint32_t strip_reserve(uint32_t levels) { return 2 * levels + 16; }
extern int32_t strip_split_vertex_limit;         // no split once the count passes it
extern const uint32_t* strip_split_index_limit;  // ... or the index cursor does
extern uint32_t strip_capacity_refusals;         // splits refused by the bound
void strip_append(int32_t id, BaseVertex vertex, int32_t parity);
// Writes the closing 0 at the cursor; returns the drawn count (slot 1 through
// the closing 0).
int32_t strip_close(const uint32_t* indices);
void refine_terrain();
// SSE/SSE2 version of the processor-specific routine (left and right planes
// only, reciprocal estimate, non-temporal vertex stores, store fence at the
// end).  Where there is no SSE2 it is refine_terrain.
void refine_terrain_3dnow();

// --- geometry buffer ring ------------------------------------------------------
enum { BUFFER_FREE = 0, BUFFER_IN_USE = 1, BUFFER_SUPERSEDED = 2, BUFFER_RETIRED = 3 };
constexpr uint32_t VERTEX_MEMORY_BYTES = 3 * BUFFER_VERTICES * sizeof(StripVertex);
constexpr uint32_t INDEX_MEMORY_BYTES = 3 * BUFFER_INDICES * 4;

struct GeometryBuffer {
    StripVertex* vertices;
    uint32_t* indices;           // slot 0 holds 0 for the whole run
    uint32_t fence;              // only with use_vertex_array_range
    std::atomic<int32_t> state;  // BUFFER_*
    int32_t index_count;         // producer writes it before publishing
};
extern GeometryBuffer geometry_buffers[3];
extern std::atomic<int32_t> pending_buffer;  // -1 or the newest finished buffer
extern int32_t current_buffer;               // main thread: -1 or drawn buffer
extern const uint32_t* draw_indices;
extern int32_t draw_count;
extern int32_t use_vertex_array_range;

// Refinements the producer has finished and published (for run summaries).
extern std::atomic<uint32_t> producer_refinements;
int32_t renderer_start();
void renderer_draw();
// Asks the producer to stop (flag and one semaphore release), joins it after
// its current refinement, then frees the driver memory.  Safe to call twice.
void renderer_stop();

// The ring without the GL, as renderer_start/renderer_draw use it (tests
// drive it with a stand-in refinement and a stand-in fence).
// ring_init: buffers over the given memory (3 parts each), all free, nothing
// pending or current, semaphore at 2.  -1 when the semaphore cannot be made.
// No producer may be running.
int32_t ring_init(StripVertex* vertex_memory, uint32_t* index_memory);
// Producer steps.  take: first free buffer, now in use (-1: none).  fill:
// copy the view, reset the writer, run the routine, close the strip.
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
