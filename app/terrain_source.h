// terrain_source.h - which terrain the program flies over: the whole
// choice, decided before the display is switched and carried out in
// start-up's terrain step.
//
// Without --heightmap and with no --side but 2049 (or without
// prepare_terrain, as the frame benchmark runs) the terrain is the fractal
// one at 2049 through data/mpd_2k.pt, the camera at the defined start pose,
// as it always has been.  --side N alone: the same generator at side N, cached in
// data/mpd-N.pt.  --heightmap FILE: the file is read, hashed and checked here
// and imported (terrain_build/import.h) unless its cache
// data/<name>-<side>-<hash>.pt is already there; what the import did goes
// to standard error.  data/<name>.stamp keeps the side and hash of the last
// version of FILE seen (file_stamp, platform/os.h) and its settings: when
// it matches and names an existing cache, FILE is not read here at all,
// only if that cache then proves unusable.  Bad input (a missing or unusable file, a side out of
// range) prints one line to standard error and makes prepare_terrain return
// -1 (the program exits 1), before anything is written.
#pragma once
#include <cstdint>

// side 0: the terrain's own (2049, or the smallest that holds the file).
int32_t prepare_terrain(const char* heightmap, int32_t side, float vscale);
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
