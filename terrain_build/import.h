// import.h - the user's own terrain: a heightmap file turned into a
// HeightGrid the build takes, and the name of its cache.
//
// Pure functions from the file's bytes; nothing here opens a file, prints
// or keeps state (but for giving up on an interrupt, import_interrupt_source),
// and no size in the file is trusted.  Failures return -1 or
// null with one line in `error` (no trailing newline).
//
// Formats (heightmap_kind):
//   PNG (by its signature, whatever the name), through libpng: grey of 8 or
//     16 bits (1, 2 and 4 bits are widened to 8), grey with alpha (the alpha
//     is ignored), RGB and RGBA of 8 or 16 bits taking the luminance 0.2126 R
//     + 0.7152 G + 0.0722 B of the stored values (no gamma); palette images
//     are refused.  At most 16384 pixels a side; a file too short to hold
//     its declared image, truncated or with a bad checksum is refused.
//   .r16 / .raw: headerless 16-bit little-endian unsigned samples of a
//     square grid, row by row; the side is the square root of size / 2.
//   .hgt (SRTM): 16-bit big-endian signed metres, 1201 x 1201 or 3601 x
//     3601; the void value -32768 is filled from its neighbours (each void
//     takes the mean of the samples beside it that are known or filled
//     before it, nearest to known ground first); a tile of voids only is
//     refused.
//
// Heights (import_heightmap): the grid is resampled to side x side, side =
// 2^k + 1 from 17 to 8193 (the caller's, or heightmap_side()): taken as it is
// when it is that size, else bilinear with one scale for both axes, so a map
// that is not square keeps its shape and the rest of the square is the
// source's minimum.  The source's range [min, max] maps linearly onto
// 0 .. 255 * vscale, rounded to the nearest step; above 255 is cut to 255
// (counted).  Then fit_offsets() makes every vertex's offset fit its signed
// byte.  The fractal terrain never goes through here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "terrain_build/terrain.h"

enum { HEIGHTMAP_PNG = 1, HEIGHTMAP_RAW16 = 2, HEIGHTMAP_HGT = 3 };

// The smallest valid side that holds width x height (8193 for anything
// larger: such a map is scaled down).
uint32_t heightmap_side(uint32_t width, uint32_t height);

// The kind of a file from its bytes (the PNG signature) or else its name's
// extension (.r16, .raw, .hgt, any case); -1 when neither says.
int32_t heightmap_kind(const char* name, const uint8_t* bytes, size_t size);

struct HeightmapInfo {
    uint32_t width = 0, height = 0;
    char format[40] = {};   // e.g. "PNG 16-bit grey", "SRTM .hgt"
    const char* unit = "";  // "m" for .hgt, else "units" (sample values)
};
// The header alone (a PNG's IHDR, a raw or .hgt file's size): cheap, enough
// for the side and the cache name.  0, or -1 with the reason.
int32_t read_heightmap_header(const uint8_t* bytes, size_t size, int32_t kind, HeightmapInfo* info,
                              char* error, size_t error_size);

struct HeightmapReport {
    HeightmapInfo info;
    uint32_t side = 0;
    bool resampled = false;
    double minimum = 0, maximum = 0;  // the source's range, in info.unit
    double step = 0;                  // what one height step stands for, in info.unit
    uint32_t voids_filled = 0;
    uint32_t clipped = 0;        // samples cut to 255 (vscale above 1)
    uint32_t fitted = 0;         // vertices whose height fit_offsets changed
    int32_t largest_change = 0;  // in height steps
};
// The whole import: a malloc'd side x side HeightGrid (the caller frees it)
// and what was done in *report; null with the reason in `error`
// ("interrupted" when import_interrupt_source said so meanwhile).
// Asked between rows: nonzero gives up, so that the program's orderly end
// after a signal comes soon.  interrupt_received (platform/os.h) unless a
// test puts its own here.
extern int32_t (*import_interrupt_source)();
uint8_t* import_heightmap(const uint8_t* bytes, size_t size, int32_t kind, uint32_t side,
                          float vscale, HeightmapReport* report, char* error, size_t error_size);

// Makes every vertex's offset h(v) - floor((h(a) + h(b)) / 2) over its
// hypotenuse (a, b) fit a signed byte, by clamping h(v) into [mean - 128,
// mean + 127], coarse levels first (a vertex's hypotenuse ends are coarser
// vertices, already final).  The nine base vertices have no offset and stay.
// Heights change only where the offset would not fit.  Returns the number
// of vertices changed; *largest the largest change in steps.
uint32_t fit_offsets(uint8_t* heights, uint32_t side, int32_t* largest);

// The cache's identity: a 64-bit hash over the file's bytes and the import
// settings (side, vscale and the version of these rules), so that a change
// of either gives another cache.
uint64_t heightmap_hash(const uint8_t* bytes, size_t size, uint32_t side, float vscale);
// "<name>-<side>-<hash as 16 hex digits>.pt": <name> is the file's base name
// without its last extension, every character but A-Z a-z 0-9 . _ - made
// '_', at most 48 of them ("heightmap" when nothing is left).  -1 when out
// is too small.
int32_t heightmap_cache_name(const char* path, uint32_t side, uint64_t hash, char* out,
                             size_t out_size);
