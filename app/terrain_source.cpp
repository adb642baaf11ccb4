// terrain_source.cpp - the whole choice of terrain: the fractal terrain at
// 2049 or another side, or the user's heightmap, checked and imported
// before start-up, loaded or built and cached in its terrain step.
#include "app/terrain_source.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/camera.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "terrain_build/fine.h"
#include "terrain_build/import.h"
#include "terrain_build/terrain.h"

namespace {

// The choice, from prepare_terrain to start-up's terrain step.  As it
// starts: the fractal terrain at 2049 through its own cache, the camera at
// the defined start pose.
struct TerrainSource {
    uint32_t side = 2049;
    char cache[96] = "mpd_2k.pt";  // the cache's file name, looked up in the search roots
    bool start_over = false;       // another terrain: the camera put over it
    const char* path = nullptr;    // the heightmap, null for the fractal terrain
    int32_t kind = -1;
    float vscale = 1.0f;
    HeightmapSettings settings;  // the import's (side and vscale as above)
    bool fine = false;           // the fine format, with this identity:
    FineCacheHeader identity{};  // side, vertical scale and hash (the metres once imported)
    uint8_t* bytes = nullptr;    // the file's bytes, until the terrain is in place
    uint32_t size = 0;
    uint8_t* heights = nullptr;        // an import waiting for the build (byte format)
    uint32_t* fine_heights = nullptr;  // ... or in the fine one
};
TerrainSource source;

void release_source()
{
    free(source.bytes);
    source.bytes = nullptr;
    free(source.heights);
    source.heights = nullptr;
    free(source.fine_heights);
    source.fine_heights = nullptr;
}

// What one height unit and one grid step are in metres, when known.
void say_world_scale(double unit_metres, double grid_metres)
{
    if (unit_metres > 0 && grid_metres > 0)
        fprintf(stderr, "  one height unit = %.4g m, one grid step = %.4g m\n", unit_metres,
                grid_metres);
    else if (grid_metres > 0)
        fprintf(stderr, "  one grid step = %.4g m (the height unit in metres is not known)\n",
                grid_metres);
    else if (unit_metres > 0)
        fprintf(stderr, "  one height unit = %.4g m (the grid step is not known: --scale)\n",
                unit_metres);
}

// "data/NAME", where the caches are written.
void data_path(const char* name, char* out, size_t size)
{
    snprintf(out, size, "data%c%s", PATH_SEPARATOR, name);
}

// Reads the heightmap and checks its header; false after the message.
bool read_source(HeightmapInfo* info)
{
    // Read, not mapped: a file cut short meanwhile would end the program.
    source.bytes = (uint8_t*)read_whole_file(source.path, UINT32_MAX, &source.size);
    if (!source.bytes) {
        fprintf(stderr, "flythrough: %s: %s\n", source.path,
                file_kind(source.path) == FILE_ABSENT
                    ? "no such file"
                    : "cannot be read (empty, unreadable, over 4 GiB or not a regular file)");
        return false;
    }
    char error[200];
    source.kind = heightmap_kind(source.path, source.bytes, source.size);
    if (read_heightmap_header(source.bytes, source.size, source.kind, info, error, sizeof error) <
        0) {
        fprintf(stderr, "flythrough: %s: %s\n", source.path, error);
        release_source();
        return false;
    }
    return true;
}

// Imports the file's bytes and says what was done; false after the message.
bool import_now()
{
    HeightmapReport r;
    char error[200];
    if (source.fine)
        source.fine_heights = import_heightmap_fine(source.bytes, source.size, source.kind,
                                                    source.settings, &r, error, sizeof error);
    else
        source.heights = import_heightmap_bytes(source.bytes, source.size, source.kind,
                                                source.settings, &r, error, sizeof error);
    if (!source.heights && !source.fine_heights) {
        fprintf(stderr, "flythrough: %s: %s\n", source.path, error);
        return false;
    }
    const char* unit = r.info.unit;
    fprintf(stderr, "heightmap %s: %s, %u x %u, heights %g to %g %s\n", source.path, r.info.format,
            r.info.width, r.info.height, r.minimum, r.maximum, unit);
    if (r.voids_filled)
        fprintf(stderr, "  %u void samples filled from their neighbours\n", r.voids_filled);
    fprintf(stderr, "  %s %u x %u; one height %s = %.4g %s (vscale %g%s)\n",
            r.resampled ? "resampled (bilinear) to" : "taken as it is:", r.side, r.side,
            source.fine ? "unit" : "step", r.step, unit, (double)source.vscale,
            source.settings.true_scale ? ", true scale" : "");
    say_world_scale(r.unit_metres, r.grid_metres);
    source.identity.unit_metres = (float)r.unit_metres;
    source.identity.grid_metres = (float)r.grid_metres;
    if (source.fine)
        fprintf(stderr, "  fine heights: 0 to %.1f units, to 1/%u of a unit\n", r.top, FINE_STEPS);
    else if (r.fitted)
        fprintf(stderr, "  offsets fitted to their byte: %u heights changed, by at most %d steps\n",
                r.fitted, r.largest_change);
    else
        fprintf(stderr, "  every offset fits its byte: no height changed\n");
    return true;
}

// The cache's name needs the hash of the whole heightmap, a read of
// hundreds of megabytes at every start for a large one.  data/<name>.stamp
// remembers the side and hash of one version of the file (its stamp, os.h)
// under one set of import settings (their hash, `key`); a start that finds
// the same version and settings, and the cache of that hash, does not read
// the file at all (only a cache that proves unusable then needs it).
constexpr const char* STAMP_FORMAT =
    "heightmap %llx %llx %llu %llu %llu settings %llx side %u fine %u hash %llx\n";

void stamp_path(const char* heightmap, char* out, size_t size)
{
    char stem[HEIGHTMAP_STEM_SIZE];
    heightmap_stem(heightmap, stem);
    snprintf(out, size, "data%c%s.stamp", PATH_SEPARATOR, stem);
}

bool remembered_hash(const char* path, const FileStamp& stamp, uint64_t key, uint32_t* side,
                     bool* fine, uint64_t* hash)
{
    FILE* file = open_regular_file(path, 0);
    if (!file) return false;
    unsigned long long v[7] = {};
    unsigned remembered_side = 0, remembered_fine = 0;
    const bool read = fscanf(file, STAMP_FORMAT, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                             &remembered_side, &remembered_fine, &v[6]) == 9;
    fclose(file);
    if (!read || v[0] != stamp.volume || v[1] != stamp.file || v[2] != stamp.size ||
        v[3] != stamp.written || v[4] != stamp.changed || v[5] != key ||
        !terrain_side_valid(remembered_side) || remembered_fine > 1)
        return false;
    *side = remembered_side;
    *fine = remembered_fine == 1;
    *hash = v[6];
    return true;
}

// A stamp that cannot be written only costs the next start a hash.  A file
// changed within the last second could still change unseen in the same tick
// of the file system's clock: its hash is not remembered yet.
void remember_hash(const char* path, const FileStamp& stamp, uint64_t key, uint32_t side, bool fine,
                   uint64_t hash)
{
    const uint64_t newest = stamp.written > stamp.changed ? stamp.written : stamp.changed;
    if (stamp.taken < newest + 1000000000u) return;
    make_directory("data");
    FILE* file = open_regular_file(path, 1);
    if (!file) return;
    fprintf(file, STAMP_FORMAT, (unsigned long long)stamp.volume, (unsigned long long)stamp.file,
            (unsigned long long)stamp.size, (unsigned long long)stamp.written,
            (unsigned long long)stamp.changed, (unsigned long long)key, unsigned(side),
            fine ? 1u : 0u, (unsigned long long)hash);
    fclose(file);
}

// Above the terrain an eighth of the way in from corner 0, looking at its
// middle: in view whatever its size.
void start_over_terrain()
{
    const float last = (float)(source.side - 1);
    // Higher over fine heights scaled above the bytes' 255.
    const float lift =
        source.fine && !source.settings.true_scale ? std::max(1.0f, source.vscale) : 1.0f;
    const float at = last / 8.0f, height = 300.0f * lift;
    const float distance = (last / 2.0f - at) * std::sqrt(2.0f);
    set_start_pose({at, at, height, 0.7853982f, -std::atan2(height - 64.0f, distance)});
}

// The key of the settings a stamp was taken under: everything that changes
// the cache's name but the file's bytes (the side as asked, 0 for the file's
// own; the format as asked).
uint64_t settings_key(int32_t side, const HeightmapChoice& choice)
{
    HeightmapSettings asked;
    asked.side = (uint32_t)side;
    asked.vscale = choice.vscale;
    asked.true_scale = choice.true_scale;
    asked.scale = choice.scale;
    return heightmap_settings_hash(nullptr, 0, asked, true) ^
           (uint64_t)(uint32_t)choice.heights * 0x9e3779b97f4a7c15u;
}

// The cache of the file's hash, in the format chosen, and the identity a
// fine cache must carry.
void name_cache(const char* heightmap, uint64_t hash)
{
    source.settings.side = source.side;
    source.identity.side = source.side;
    source.identity.vertical_scale = source.vscale;
    source.identity.source_hash = hash;
    if (source.fine)
        heightmap_fine_cache_name(heightmap, source.side, hash, source.cache, sizeof source.cache);
    else
        heightmap_cache_name(heightmap, source.side, hash, source.cache, sizeof source.cache);
}

}  // namespace

int32_t prepare_terrain(const char* heightmap, int32_t side, const HeightmapChoice& choice)
{
    release_source();  // a choice made before (tests make several) starts over
    source = TerrainSource{};
    const float vscale = choice.vscale;
    if (!heightmap && (side == 0 || side == 2049)) return 0;  // the default, as the choice starts
    if (side != 0 && !terrain_side_valid((uint32_t)side)) {
        fprintf(stderr,
                "flythrough: --side %d: a side is 2^k + 1 from %u to %u (17, 33, 65, ...)\n", side,
                TERRAIN_SIDE_MIN, TERRAIN_SIDE_MAX);
        return -1;
    }
    source.start_over = true;
    source.vscale = vscale;
    if (!heightmap) {
        source.side = (uint32_t)side;
        snprintf(source.cache, sizeof source.cache, "mpd-%u.pt", source.side);
        return 0;
    }
    source.path = heightmap;
    source.settings.vscale = vscale;
    source.settings.true_scale = choice.true_scale;
    source.settings.scale = choice.scale;
    // The stamp is taken before the file is read: a file that changes
    // meanwhile has another stamp at the next start.
    char stamp_file[128], cache_path[128];
    stamp_path(heightmap, stamp_file, sizeof stamp_file);
    FileStamp stamp = {};
    const bool stamped = file_stamp(heightmap, &stamp) == 0;
    const uint64_t key = settings_key(side, choice);
    uint64_t hash = 0;
    if (stamped && remembered_hash(stamp_file, stamp, key, &source.side, &source.fine, &hash)) {
        name_cache(heightmap, hash);
        data_path(source.cache, cache_path, sizeof cache_path);
        if (file_kind(cache_path) == FILE_REGULAR) {
            fprintf(stderr, "heightmap %s: %u x %u from %s\n", heightmap, source.side, source.side,
                    cache_path);
            return 0;
        }
    }
    HeightmapInfo info;
    if (!read_source(&info)) return -1;
    source.side = side ? (uint32_t)side : heightmap_side(info.width, info.height);
    // The byte format holds 0 to 255 steps of an 8-bit source's own
    // precision; a 16-bit source, true scale or heights above 255 need fine.
    source.fine = choice.heights == HEIGHTS_FINE ||
                  (choice.heights == HEIGHTS_AUTO && (info.bits == 16 || choice.true_scale ||
                                                      std::floor(255.0 * vscale + 0.5) > 255));
    source.settings.side = source.side;
    hash = heightmap_settings_hash(source.bytes, source.size, source.settings, source.fine);
    name_cache(heightmap, hash);
    data_path(source.cache, cache_path, sizeof cache_path);
    // A cache of these bytes and settings was made from a file that imported
    // well; the import waits until it proves unusable.
    if (file_kind(cache_path) == FILE_REGULAR) {
        if (stamped) remember_hash(stamp_file, stamp, key, source.side, source.fine, hash);
        fprintf(stderr, "heightmap %s: %u x %u from %s\n", heightmap, source.side, source.side,
                cache_path);
        return 0;
    }
    if (!import_now()) {
        release_source();
        return -1;
    }
    if (stamped) remember_hash(stamp_file, stamp, key, source.side, source.fine, hash);
    fprintf(stderr, "  cache %s\n", cache_path);
    return 0;
}

namespace {

// A cache that could not be written costs only the next start's build.
void say_cache_not_written(const char* path)
{
    fprintf(stderr,
            "flythrough: could not write the terrain cache %s (%s); the next start builds it "
            "again\n",
            path, errno ? std::strerror(errno) : "not a file there");
}

}  // namespace

void build_and_cache_terrain(uint32_t side, uint8_t* heights, const char* cache)
{
    if (!heights) return;  // out of memory: fly over nothing rather than crash
    build_terrain(side, heights);
    free(heights);
    // An existing directory is fine; any other failure shows up as a cache
    // that is not written, said here, and the next start builds again.
    make_directory("data");
    char path[128];
    data_path(cache, path, sizeof path);
    errno = 0;
    if (save_terrain(path) != 0) say_cache_not_written(path);
}

namespace {

// The fine format's terrain step: its cache when it is this source's, else
// the import (now, if it waited) built and cached.
void load_or_build_fine_terrain()
{
    FineCacheHeader found;
    if (load_fine_terrain(source.cache, source.identity, &found) >= 0) {
        say_world_scale(found.unit_metres, found.grid_metres);
        release_source();
        return;
    }
    HeightmapInfo info;
    if (!source.fine_heights && ((!source.bytes && !read_source(&info)) || !import_now()))
        exit(pending_interrupt() ? 128 + pending_interrupt() : 1);
    uint32_t* heights = source.fine_heights;
    source.fine_heights = nullptr;
    release_source();
    if (!heights) return;  // out of memory: fly over nothing rather than crash
    const int32_t built = build_fine_terrain(source.side, heights);
    free(heights);
    if (built < 0) return;
    make_directory("data");
    char path[128];
    data_path(source.cache, path, sizeof path);
    errno = 0;
    if (save_fine_terrain(path, source.identity) != 0) say_cache_not_written(path);
}

}  // namespace

void load_or_build_terrain()
{
    if (source.start_over) start_over_terrain();
    if (source.fine) return load_or_build_fine_terrain();
    // The cache has its side; a file cut short by a full disk can give a
    // smaller valid one, and is rebuilt like a damaged one.
    if (load_terrain_of_side(source.cache, source.side) >= 0) {
        release_source();
        return;
    }
    uint8_t* heights = nullptr;
    if (!source.path) {
        heights = generate_heights(source.side);
    } else {
        HeightmapInfo info;
        if (!source.heights && ((!source.bytes && !read_source(&info)) || !import_now()))
            exit(pending_interrupt() ? 128 + pending_interrupt() : 1);
        heights = source.heights;
        source.heights = nullptr;
    }
    release_source();
    build_and_cache_terrain(source.side, heights, source.cache);
}
