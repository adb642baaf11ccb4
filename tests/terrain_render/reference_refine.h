// Literal, unoptimised refinements (nested calls for both children, no
// capacity bound) that the fast routines are compared with index for index.
// `detail` is the level of detail D: both factors are taken times D.
#pragma once
#include <vector>

#include "terrain_render/strip.h"

struct ReferenceStrip {
    std::vector<uint32_t> drawn;  // slot 1 through the closing 0
    std::vector<StripVertex> vertices;
    uint32_t refusals = 0;
};
// Buffer capacities as strip_reset takes them; 0 and 0: no bound at all.
struct ReferenceCapacity {
    uint32_t vertices = 0, indices = 0;
};
ReferenceStrip reference_refine(const ViewState& view, float detail = 1.0f,
                                ReferenceCapacity capacity = {});

// The processor-specific routine has rules of its own only where it is built
// on SSE2; elsewhere it is refine_terrain.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define REFERENCE_REFINE_SSE 1
// What refine_terrain_3dnow computes, one vertex at a time: culling against
// the left and right planes only, at height 1 and before the morph; the morph
// blend from the hardware reciprocal estimate; the packed grid position in
// the fourth word.
ReferenceStrip reference_refine_sse(const ViewState& view, float detail = 1.0f,
                                    ReferenceCapacity capacity = {});
#endif
