// terrain_source.cpp - the fractal terrain at another side, or the user's
// heightmap: checked and imported before start-up, loaded or built and
// cached in its terrain step.
#include "app/terrain_source.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/app.h"
#include "platform/os.h"
#include "terrain_build/import.h"
#include "terrain_build/terrain.h"

namespace {

bool source_prepared = false;
uint32_t source_side = 0;
char source_cache[96];              // the cache's file name, looked up in the search roots
const char* source_path = nullptr;  // the heightmap, null for the fractal terrain
int32_t source_kind = -1;
float source_vscale = 1.0f;
uint8_t* source_bytes = nullptr;  // the mapped file, until the terrain is in place
uint32_t source_size = 0;
uint8_t* source_heights = nullptr;  // an import waiting for the build

void release_source()
{
    if (source_bytes) unmap_file(source_bytes, source_size);
    source_bytes = nullptr;
    free(source_heights);
    source_heights = nullptr;
}

// "data/NAME", where the caches are written.
void data_path(const char* name, char* out, size_t size)
{
    snprintf(out, size, "data%c%s", PATH_SEPARATOR, name);
}

// Imports the mapped file and says what was done; false after the message.
bool import_now()
{
    HeightmapReport r;
    char error[200];
    source_heights = import_heightmap(source_bytes, source_size, source_kind, source_side,
                                      source_vscale, &r, error, sizeof error);
    if (!source_heights) {
        fprintf(stderr, "flythrough: %s: %s\n", source_path, error);
        return false;
    }
    const char* unit = r.info.unit;
    fprintf(stderr, "heightmap %s: %s, %u x %u, heights %g to %g %s\n", source_path, r.info.format,
            r.info.width, r.info.height, r.minimum, r.maximum, unit);
    if (r.voids_filled)
        fprintf(stderr, "  %u void samples filled from their neighbours\n", r.voids_filled);
    fprintf(stderr, "  %s %u x %u; one height step = %.4g %s (vscale %g)\n",
            r.resampled ? "resampled (bilinear) to" : "taken as it is:", r.side, r.side, r.step,
            unit, (double)source_vscale);
    if (r.fitted)
        fprintf(stderr, "  offsets fitted to their byte: %u heights changed, by at most %d steps\n",
                r.fitted, r.largest_change);
    else
        fprintf(stderr, "  every offset fits its byte: no height changed\n");
    return true;
}

// Above the terrain an eighth of the way in from corner 0, looking at its
// middle: in view whatever its size.
void start_over_terrain()
{
    const float last = (float)(source_side - 1);
    const float at = last / 8.0f, height = 300.0f;
    const float distance = (last / 2.0f - at) * std::sqrt(2.0f);
    set_start_pose(at, at, height, 0.7853982f, -std::atan2(height - 64.0f, distance));
}

}  // namespace

int32_t prepare_terrain(const char* heightmap, int32_t side, float vscale)
{
    if (!heightmap && (side == 0 || side == 2049)) return 0;  // the default terrain
    if (side != 0 && !terrain_side_valid((uint32_t)side)) {
        fprintf(stderr,
                "flythrough: --side %d: a side is 2^k + 1 from %u to %u (17, 33, 65, ...)\n", side,
                TERRAIN_SIDE_MIN, TERRAIN_SIDE_MAX);
        return -1;
    }
    source_prepared = true;
    source_vscale = vscale;
    if (!heightmap) {
        source_side = (uint32_t)side;
        snprintf(source_cache, sizeof source_cache, "mpd-%u.pt", source_side);
        return 0;
    }
    source_path = heightmap;
    source_bytes = (uint8_t*)map_whole_file(heightmap, UINT32_MAX, &source_size);
    if (!source_bytes) {
        fprintf(stderr, "flythrough: %s: %s\n", heightmap,
                file_kind(heightmap) == FILE_ABSENT
                    ? "no such file"
                    : "cannot be read (empty, unreadable, over 4 GiB or not a regular file)");
        return -1;
    }
    char error[200];
    HeightmapInfo info;
    source_kind = heightmap_kind(heightmap, source_bytes, source_size);
    if (read_heightmap_header(source_bytes, source_size, source_kind, &info, error, sizeof error) <
        0) {
        fprintf(stderr, "flythrough: %s: %s\n", heightmap, error);
        release_source();
        return -1;
    }
    source_side = side ? (uint32_t)side : heightmap_side(info.width, info.height);
    const uint64_t hash = heightmap_hash(source_bytes, source_size, source_side, vscale);
    heightmap_cache_name(heightmap, source_side, hash, source_cache, sizeof source_cache);
    char cache_path[128];
    data_path(source_cache, cache_path, sizeof cache_path);
    // A cache of these bytes and settings was made from a file that imported
    // well; the import waits until it proves unusable.
    if (file_kind(cache_path) == FILE_REGULAR) {
        fprintf(stderr, "heightmap %s: %u x %u from %s\n", heightmap, source_side, source_side,
                cache_path);
        return 0;
    }
    if (!import_now()) {
        release_source();
        return -1;
    }
    fprintf(stderr, "  cache %s\n", cache_path);
    return 0;
}

void build_and_cache_terrain(uint32_t side, uint8_t* heights, const char* cache)
{
    if (!heights) return;  // out of memory: fly over nothing rather than crash
    build_terrain(side, heights);
    free(heights);
    // An existing directory is fine; any other failure shows up as a cache
    // that is not written, and the next start builds again.
    make_directory("data");
    char path[128];
    data_path(cache, path, sizeof path);
    save_terrain(path);
}

bool load_or_build_prepared_terrain()
{
    if (!source_prepared) return false;
    start_over_terrain();
    if (load_terrain_of_side(source_cache, source_side) >= 0) {
        release_source();
        return true;
    }
    uint8_t* heights = nullptr;
    if (!source_path) {
        heights = generate_heights(source_side);
    } else {
        if (!source_heights && !import_now()) exit(1);
        heights = source_heights;
        source_heights = nullptr;
    }
    release_source();
    build_and_cache_terrain(source_side, heights, source_cache);
    return true;
}
