// shading.h - the colours of the shaded views: height colours, the sun's
// light over them, contour lines on request.
//
// Texture unit 0 holds the height ramp: 256 texels over the byte heights,
// from low green through brown and grey rock to snow, s generated from z;
// with contours on (C), a darker line every 16 height units.  Unit 1 holds
// the light map of the terrain (terrain_build/lightmap.h) for the sun of
// --sun, s and t generated from x and y, modulating the ramp.  The GL
// generates every coordinate from the vertex itself: no work per vertex, and
// the light is the full-resolution grid's whatever the level of detail.
//
// The light map is made at the first lit frame (the heights rebuilt from the
// records, then the map) and kept for the run.  A terrain larger than the
// driver's largest texture gets a reduced map, and a driver without
// GL_ARB_multitexture unlit views; either is said once on standard error.
#pragma once
#include "terrain_build/lightmap.h"

// The sun of the light map (--sun; the default otherwise).  A map already
// made for another sun is dropped (GL context current) and made again at
// the next lit frame.
void shading_set_sun(SunAngles sun);
// Contour lines in the ramp (C toggles them; off at start).
extern bool shading_contours;

// The texture state of a lit draw, inside the caller's
// glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT), which puts it all back;
// leaves unit 0 active.  Makes the textures the first time.
void shading_apply();
// Texturing off on both units again, inside the same push (lines drawn over
// the fill).
void shading_remove();

// The light map's size and the grid points per texel (0 before the first
// lit frame or without one), for tests and the statistics.
struct ShadingLight {
    uint32_t size, factor;
};
ShadingLight shading_light();
