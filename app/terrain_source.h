// terrain_source.h - which terrain the program flies over: the whole
// choice, decided before the display is switched and carried out in
// start-up's terrain step.
//
// Without --heightmap and with no --side but 2049 (or without
// prepare_terrain, as the frame benchmark runs) the terrain is the fractal
// one at 2049 through data/mpd_2k.pt, the camera at the defined start pose,
// as it always has been.  --side N alone: the same generator at side N, cached in
// data/mpd-N.pt.  --heightmap FILE: the file is read, hashed and checked here
// and imported (terrain_build/import.h) unless its cache is already there:
// data/<name>-<side>-<hash>.pt in the byte format, .fine.pt in the fine one
// (terrain_build/fine.h).  16-bit sources, true scale and heights above the
// bytes' 255 steps import fine; 8-bit sources keep the byte format; --heights
// chooses.  What the import did goes to standard error, with the metres of
// a height unit and a grid step when it knows them.  data/<name>.stamp keeps
// the side and hash of the last version of FILE seen (file_stamp,
// platform/os.h) and its settings: when it matches and names an existing
// cache, FILE is not read here at all, only if that cache then proves
// unusable.  Bad input (a missing or unusable file, a side out of range,
// heights the format cannot hold) prints one line to standard error and
// makes prepare_terrain return -1 (the program exits 1), before anything is
// written.
#pragma once
#include <cstdint>

enum { HEIGHTS_AUTO = 0, HEIGHTS_BYTE = 1, HEIGHTS_FINE = 2 };

// How a heightmap is imported (ignored for the fractal terrain).
struct HeightmapChoice {
    float vscale = 1.0f;             // --vscale
    int32_t heights = HEIGHTS_AUTO;  // --heights byte|fine
    double scale = 0;                // --scale METRES: the sample spacing; 0: the file's own
    bool true_scale = false;         // --true-scale
};

// side 0: the terrain's own (2049, or the smallest that holds the file).
int32_t prepare_terrain(const char* heightmap, int32_t side, const HeightmapChoice& choice = {});
// The terrain step of start-up: loads the chosen terrain's cache, or builds
// it (importing now if prepare_terrain left that for a cache that then
// proved unusable; an import that fails then exits 1 after its message) and
// writes the cache; a terrain other than the default puts the camera over
// it.
void load_or_build_terrain();
// Builds the hierarchy from `heights` (side x side, freed here; null: out of
// memory, nothing is built) and writes it to data/`cache`, making data/
// when it is missing.  A cache that cannot be written is said in one line
// on stderr; it only costs the next start a build.
void build_and_cache_terrain(uint32_t side, uint8_t* heights, const char* cache);
