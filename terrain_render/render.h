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
extern ViewState view_state;  // written by extract_view, copied by the producer
// Pure part of extract_view: column-major model-view m and projection p.
void compute_view(const float m[16], const float p[16], ViewState* out);
void extract_view();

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
// (slot 0 and the closing 0 included) bound the refinement.
void strip_reset(StripVertex* vertices, uint32_t* indices, uint32_t vertex_capacity,
                 uint32_t index_capacity);
void strip_append(int32_t id, BaseVertex vertex, int32_t parity);
void refine_terrain();
void refine_terrain_3dnow();

// --- geometry buffer ring ------------------------------------------------------
// Refinements the producer has finished and published (for run summaries).
extern std::atomic<uint32_t> producer_refinements;
int32_t renderer_start();
void renderer_draw();
void renderer_stop();
