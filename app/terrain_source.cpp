// terrain_source.cpp - the whole choice of terrain: the fractal terrain at
// 2049 or another side, or the user's heightmap, checked and imported
// before start-up, loaded or built and cached in its terrain step.
#include "app/terrain_source.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/camera.h"
#include "platform/os.h"
#include "platform/platform.h"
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
    uint8_t* bytes = nullptr;  // the file's bytes, until the terrain is in place
    uint32_t size = 0;
    uint8_t* heights = nullptr;  // an import waiting for the build
};
TerrainSource source;

void release_source()
{
    free(source.bytes);
    source.bytes = nullptr;
    free(source.heights);
    source.heights = nullptr;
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
    source.heights = import_heightmap(source.bytes, source.size, source.kind, source.side,
                                      source.vscale, &r, error, sizeof error);
    if (!source.heights) {
        fprintf(stderr, "flythrough: %s: %s\n", source.path, error);
        return false;
    }
    const char* unit = r.info.unit;
    fprintf(stderr, "heightmap %s: %s, %u x %u, heights %g to %g %s\n", source.path, r.info.format,
            r.info.width, r.info.height, r.minimum, r.maximum, unit);
    if (r.voids_filled)
        fprintf(stderr, "  %u void samples filled from their neighbours\n", r.voids_filled);
    fprintf(stderr, "  %s %u x %u; one height step = %.4g %s (vscale %g)\n",
            r.resampled ? "resampled (bilinear) to" : "taken as it is:", r.side, r.side, r.step,
            unit, (double)source.vscale);
    if (r.clipped) fprintf(stderr, "  %u samples above 255 steps cut to 255\n", r.clipped);
    if (r.fitted)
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
    "heightmap %llx %llx %llu %llu %llu settings %llx side %u hash %llx\n";

void stamp_path(const char* heightmap, char* out, size_t size)
{
    char name[96];
    heightmap_cache_name(heightmap, 0, 0, name, sizeof name);
    name[strlen(name) - strlen("-0-0000000000000000.pt")] = 0;
    snprintf(out, size, "data%c%s.stamp", PATH_SEPARATOR, name);
}

bool remembered_hash(const char* path, const FileStamp& stamp, uint64_t key, uint32_t* side,
                     uint64_t* hash)
{
    FILE* file = open_regular_file(path, 0);
    if (!file) return false;
    unsigned long long v[7] = {};
    unsigned remembered_side = 0;
    const bool read = fscanf(file, STAMP_FORMAT, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                             &remembered_side, &v[6]) == 8;
    fclose(file);
    if (!read || v[0] != stamp.volume || v[1] != stamp.file || v[2] != stamp.size ||
        v[3] != stamp.written || v[4] != stamp.changed || v[5] != key ||
        !terrain_side_valid(remembered_side))
        return false;
    *side = remembered_side;
    *hash = v[6];
    return true;
}

// A stamp that cannot be written only costs the next start a hash.  A file
// changed within the last second could still change unseen in the same tick
// of the file system's clock: its hash is not remembered yet.
void remember_hash(const char* path, const FileStamp& stamp, uint64_t key, uint32_t side,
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
            (unsigned long long)hash);
    fclose(file);
}

// Above the terrain an eighth of the way in from corner 0, looking at its
// middle: in view whatever its size.
void start_over_terrain()
{
    const float last = (float)(source.side - 1);
    const float at = last / 8.0f, height = 300.0f;
    const float distance = (last / 2.0f - at) * std::sqrt(2.0f);
    set_start_pose({at, at, height, 0.7853982f, -std::atan2(height - 64.0f, distance)});
}

}  // namespace

int32_t prepare_terrain(const char* heightmap, int32_t side, float vscale)
{
    release_source();  // a choice made before (tests make several) starts over
    source = TerrainSource{};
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
    // The stamp is taken before the file is read: a file that changes
    // meanwhile has another stamp at the next start.
    char stamp_file[128], cache_path[128];
    stamp_path(heightmap, stamp_file, sizeof stamp_file);
    FileStamp stamp = {};
    const bool stamped = file_stamp(heightmap, &stamp) == 0;
    const uint64_t key = heightmap_hash(nullptr, 0, (uint32_t)side, vscale);
    uint64_t hash = 0;
    if (stamped && remembered_hash(stamp_file, stamp, key, &source.side, &hash)) {
        heightmap_cache_name(heightmap, source.side, hash, source.cache, sizeof source.cache);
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
    hash = heightmap_hash(source.bytes, source.size, source.side, vscale);
    heightmap_cache_name(heightmap, source.side, hash, source.cache, sizeof source.cache);
    data_path(source.cache, cache_path, sizeof cache_path);
    // A cache of these bytes and settings was made from a file that imported
    // well; the import waits until it proves unusable.
    if (file_kind(cache_path) == FILE_REGULAR) {
        if (stamped) remember_hash(stamp_file, stamp, key, source.side, hash);
        fprintf(stderr, "heightmap %s: %u x %u from %s\n", heightmap, source.side, source.side,
                cache_path);
        return 0;
    }
    if (!import_now()) {
        release_source();
        return -1;
    }
    if (stamped) remember_hash(stamp_file, stamp, key, source.side, hash);
    fprintf(stderr, "  cache %s\n", cache_path);
    return 0;
}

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
    if (save_terrain(path) != 0)
        fprintf(stderr,
                "flythrough: could not write the terrain cache %s (%s); the next start "
                "builds it again\n",
                path, errno ? std::strerror(errno) : "not a file there");
}

void load_or_build_terrain()
{
    if (source.start_over) start_over_terrain();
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
