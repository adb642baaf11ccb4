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
//     refused.  Its spacing is 3 arc-seconds (1201) or 1 (3601), 30.87 m
//     an arc-second of latitude (HeightmapInfo::grid_metres).
//
// Heights: the grid is resampled to side x side, side = 2^k + 1 from 17 to
// 8193 (the caller's, or heightmap_side()): taken as it is when it is that
// size, else bilinear with one scale for both axes, so a map that is not
// square keeps its shape and the rest of the square is the source's
// minimum.  The source's range [min, max] maps linearly onto 0 .. 255 *
// vscale height units; with true_scale instead onto range / grid_metres *
// vscale units, a height unit then being as long as a grid step (samples in
// metres: an .hgt's are, other sources' are taken to be).  Nothing is ever
// cut: heights the format cannot hold refuse the import.
//   Byte format (import_heightmap, import_heightmap_bytes): rounded to the
//   nearest step, 0 to 255; then fit_offsets() makes every vertex's offset
//   fit its signed byte.
//   Fine format (import_heightmap_fine, fine.h): rounded to the nearest
//   1/256 of a unit, 0 to FINE_HEIGHT_MAX units; every offset fits.
// The fractal terrain never goes through here.
#pragma once
#include <cstddef>
#include <cstdint>

#include "terrain_build/fine.h"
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
    char format[40] = {};    // e.g. "PNG 16-bit grey", "SRTM .hgt"
    const char* unit = "";   // "m" for .hgt, else "units" (sample values)
    uint32_t bits = 0;       // bits a sample: 8 or 16 (8-bit sources keep the byte format)
    double grid_metres = 0;  // the sample spacing in metres when the file says (.hgt)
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
    uint32_t fitted = 0;         // vertices whose height fit_offsets changed
    int32_t largest_change = 0;  // in height steps
    double top = 0;              // the highest height, in height units
    // World scale, 0 when unknown: one height unit and one grid step of the
    // terrain (after resampling) in metres.
    double unit_metres = 0, grid_metres = 0;
};

struct HeightmapSettings {
    uint32_t side = 0;
    float vscale = 1.0f;
    bool true_scale = false;
    double scale = 0;  // --scale: the sample spacing in metres; 0: the file's own, if any
};

// The whole import into the byte format: a malloc'd side x side HeightGrid
// (the caller frees it) and what was done in *report; null with the reason
// in `error` ("interrupted" when import_interrupt_source said so meanwhile).
uint8_t* import_heightmap_bytes(const uint8_t* bytes, size_t size, int32_t kind,
                                const HeightmapSettings& settings, HeightmapReport* report,
                                char* error, size_t error_size);
// Asked between rows by both imports: nonzero gives up, so that the
// program's orderly end after a signal comes soon.  interrupt_received
// (platform/os.h) unless a test puts its own here.
extern int32_t (*import_interrupt_source)();
// import_heightmap_bytes without true scale.
uint8_t* import_heightmap(const uint8_t* bytes, size_t size, int32_t kind, uint32_t side,
                          float vscale, HeightmapReport* report, char* error, size_t error_size);
// The same into a fine grid (fine.h): side x side heights in fine steps.
uint32_t* import_heightmap_fine(const uint8_t* bytes, size_t size, int32_t kind,
                                const HeightmapSettings& settings, HeightmapReport* report,
                                char* error, size_t error_size);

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
// The same for every setting and either format: the byte format without
// true scale gives heightmap_hash (--scale alone changes no height); the
// rest hashes the format, true_scale and the spacing too.
uint64_t heightmap_settings_hash(const uint8_t* bytes, size_t size,
                                 const HeightmapSettings& settings, bool fine);
// The file's base name without its last extension, every character but
// A-Z a-z 0-9 . _ - made '_', at most 48 of them ("heightmap" when nothing
// is left): the start of the names of its caches and of its stamp.
constexpr size_t HEIGHTMAP_STEM_SIZE = 49;
void heightmap_stem(const char* path, char out[HEIGHTMAP_STEM_SIZE]);
// "<stem>-<side>-<hash as 16 hex digits>.pt".  -1 when out is too small.
int32_t heightmap_cache_name(const char* path, uint32_t side, uint64_t hash, char* out,
                             size_t out_size);
// The fine format's: "<name>-<side>-<hash>.fine.pt".
int32_t heightmap_fine_cache_name(const char* path, uint32_t side, uint64_t hash, char* out,
                                  size_t out_size);
