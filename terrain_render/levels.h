// levels.h - the levels view's colours: each strip vertex coloured by the
// bintree level it belongs to, the vertices that are still morphing marked.
//
// Level of a grid point (x, y) for a hierarchy of `levels` levels
// (terrain_levels, 2n for a side of 2^n + 1): the corners and the centre 0,
// the edge midpoints 1, and then each split one more: a point whose
// coordinates share k trailing zero bits (0 counting as n) is the split of
// a diagonal at level 2(n - 1 - k) when both x / 2^k and y / 2^k are odd,
// of an axis-parallel hypotenuse at 2(n - 1 - k) + 1 otherwise.  The strip
// holds levels 0 to levels - 2 (the finest level is never drawn).
//
// Colours: coarse blue through green and yellow to fine red, over levels 0
// to levels - 2; a morphing vertex white.  A vertex counts as morphing when
// it is drawn away from its rest height, the height the refinement gives it
// once it and its ends are fully blended (the mean of its ends' rest heights
// plus its offset, in the refinement's float arithmetic: not quite the grid
// height, as the mean is not floored): it is still blending toward its
// height, or carried along by an end that is.
//
// The colour is written into the fourth word of the StripVertex (bytes R, G,
// B, A in memory order, for glColorPointer with GL_UNSIGNED_BYTE), and only
// for the levels view: the other views' strips stay as the refinement wrote
// them.
#pragma once
#include <cstdint>

#include "terrain_render/strip.h"

uint32_t level_of_point(uint32_t x, uint32_t y, uint32_t levels);
// The colour word of a level (morphing: the mark).
uint32_t level_colour(uint32_t level, uint32_t levels, bool morphing);
// The rest heights of the installed hierarchy (byte or fine) in sixteenths
// of a height unit, side x side row by row (malloc'd; the caller frees it); null without
// a hierarchy or memory.
uint16_t* level_rest_heights();
// Colours `count` strip vertices from their grid positions and heights
// against `rest`, level_rest_heights() of the hierarchy.
void colour_strip_levels(StripVertex* vertices, int32_t count, const uint16_t* rest, uint32_t side,
                         uint32_t levels);
