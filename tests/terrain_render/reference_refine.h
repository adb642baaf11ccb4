// A literal, unoptimised refinement (nested calls for both children, no
// capacity bound) that the fast routines are compared with index for index.
#pragma once
#include <vector>

#include "terrain_render/strip.h"

struct ReferenceStrip {
    std::vector<uint32_t> drawn;  // slot 1 through the closing 0
    std::vector<StripVertex> vertices;
};
ReferenceStrip reference_refine(const ViewState& view);
