// lightmap.h - the sun's light on the terrain, as a luminance image that the
// shaded views lay over the height colours.
//
// Sun: an azimuth and an elevation in degrees.  Azimuth 0 points toward the
// grid's first row (y = 0), 90 toward its last column (x = side - 1), 180
// toward the last row, 270 toward the first column; the elevation is above
// the horizon (0 to 90).  315,45 is the default: light from the corner of
// the first row and first column, as hillshaded maps are lit.
// sun_direction gives the unit vector toward the sun in grid space (x the
// column, y the row, z up).
//
// Light of a grid point: the point's normal n from central differences of
// the heights (one-sided on the border), in the picture's own units (one
// grid unit across, one height unit up), and
//     light = LIGHTMAP_AMBIENT + (1 - LIGHTMAP_AMBIENT) * max(0, n . sun),
// 1 for ground facing the sun, LIGHTMAP_AMBIENT for ground turned away.
//
// Image: size x size bytes (size = (side - 1) / factor, a power of two, so
// any OpenGL 1.1 driver takes it), row by row, texel (i, j) in row j:
// round(255 * the mean light of the grid points x in [i * factor, (i + 1) *
// factor), y likewise).  At factor 1 each texel is one grid point's light,
// the grid's last row and column left out (the texture's clamp repeats their
// neighbours).  The factor is the smallest power of two that brings the
// size to max_size or below: a terrain larger than the driver's largest
// texture gets a reduced map.  A point of the grid (x, y) samples the image
// at s = (x + 0.5) / (side - 1), t = (y + 0.5) / (side - 1), at every
// factor: that puts each texel's centre over the centre of its points.
//
// The heights come in as a HeightGrid (terrain_height_grid(), terrain.h) or
// a fine grid (fine_height_grid(), fine.h);
// nothing here keeps state.  The light does not depend on the level of
// detail: it is the full-resolution grid's, whatever the strip.
#pragma once
#include <cstdint>

constexpr float LIGHTMAP_AMBIENT = 0.3f;

struct SunAngles {
    float azimuth = 315.0f;   // degrees, any value (taken modulo 360)
    float elevation = 45.0f;  // degrees, 0 to 90
};

// Unit vector toward the sun.
void sun_direction(SunAngles sun, float direction[3]);

// "AZIMUTH,ELEVATION" in degrees: two decimal numbers, the azimuth from 0 to
// 360 and the elevation from 0 to 90, nothing else (no spaces).  false for
// anything else, *sun unchanged.
bool parse_sun(const char* text, SunAngles* sun);

struct LightMap {
    uint8_t* texels = nullptr;  // size * size bytes, malloc'd; lightmap_free
    uint32_t size = 0;
    uint32_t factor = 0;  // grid points per texel along each axis
};

// The light map of a side x side HeightGrid (side = 2^k + 1, at least 3) for
// the unit vector `sun`, at most max_size texels a side (at least 1).  0, or
// -1 for a bad side, no heights or no memory (*map then empty).
int32_t lightmap_build(const uint8_t* heights, uint32_t side, const float sun[3], uint32_t max_size,
                       LightMap* map);
// The same from a fine grid (terrain_build/fine.h: FINE_STEPS to a height
// unit).
int32_t lightmap_build_fine(const uint32_t* heights, uint32_t side, const float sun[3],
                            uint32_t max_size, LightMap* map);
void lightmap_free(LightMap* map);

// The next smaller level of a size x size image (size a power of two, at
// least 2), in place: (size / 2)^2 texels, each the rounded mean of its 2 x 2
// block, row by row from the start.
void lightmap_halve(uint8_t* texels, uint32_t size);
