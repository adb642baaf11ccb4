// terrain_source.h - which terrain the program flies over, decided before
// the display is switched.
//
// Without --heightmap and with no --side but 2049 nothing is prepared and
// start-up takes the fractal terrain at 2049 through data/mpd_2k.pt, as it
// always has.  --side N alone: the same generator at side N, cached in
// data/mpd-N.pt.  --heightmap FILE: the file is read, hashed and checked here
// and imported (terrain_build/import.h) unless its cache
// data/<name>-<side>-<hash>.pt is already there; what the import did goes
// to standard error.  Bad input (a missing or unusable file, a side out of
// range) prints one line to standard error and makes prepare_terrain return
// -1 (the program exits 1), before anything is written.
#pragma once
#include <cstdint>

// side 0: the terrain's own (2049, or the smallest that holds the file).
int32_t prepare_terrain(const char* heightmap, int32_t side, float vscale);
// The terrain step of start-up for a prepared terrain: loads its cache, or
// builds it (importing now if prepare_terrain left that for a cache that
// then proved unusable) and writes the cache; puts the camera over it.
// false when nothing was prepared (the default terrain).
bool load_or_build_prepared_terrain();
// Builds the hierarchy from `heights` (side x side, freed here; null: out of
// memory, nothing is built) and writes it to data/`cache`, making data/
// when it is missing.  Failures to write only cost the next start a build.
void build_and_cache_terrain(uint32_t side, uint8_t* heights, const char* cache);
