// terrain_bench: times the terrain pipeline without a window.
//
//   terrain_bench [ROUNDS] [--side N]...  generate, errors, fill, save, load;
//                                         several sides: rounds interleaved,
//                                         figures against the first side
//   terrain_bench --save PATH [--side N]  build once and write the cache file
//   terrain_bench --import FILE [--side N] [--warm] [ROUNDS]  read, hash,
//                                         import, build
//   terrain_bench --load CACHE [ROUNDS]  a mapped view against a private copy
//   terrain_bench --refine [CACHE [CACHE2]] [ROUNDS [DETAIL]], --detail [CACHE],
//   terrain_bench --strip ..., --refine-once ...  see refine_bench.cpp
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#if defined(__unix__)
#include <sys/resource.h>
#endif

#include "bench/terrain/refine_bench.h"
#include "fileio/files.h"
#include "platform/os.h"
#include "terrain_build/build.h"
#include "terrain_build/fine.h"
#include "terrain_build/lightmap.h"
#ifdef TERRAIN_BENCH_IMPORT
#include "terrain_build/import.h"
#endif
#include "tools/usage.h"

namespace {

double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

int save_mode(const char* path, uint32_t side)
{
    height_seed = 1;
    uint8_t* heights = generate_heights(side);
    if (!heights || build_terrain(side, heights) != 0) {
        fprintf(stderr, "terrain_bench: build failed\n");
        return 1;
    }
    free(heights);
    int32_t result = save_terrain(path);
    if (result != 0) {
        fprintf(stderr, "terrain_bench: cannot write %s (%d)\n", path, result);
        return 1;
    }
    return 0;
}

struct Round {
    double generate, errors, fill, build, save, load;
    double grid, light;  // the heights from the records, the light map from them
};

// One pass of every stage.  The errors pass and the fill are also timed on
// their own (same grid, same buffers as build_terrain uses).
bool run_round(const std::string& dir, uint32_t side, Round* r)
{
    height_seed = 1;
    double t0 = now_ms();
    uint8_t* heights = generate_heights(side);
    double t1 = now_ms();
    if (!heights) return false;
    if (build_terrain(side, heights) != 0) return false;
    double t2 = now_ms();
    r->generate = t1 - t0;
    r->build = t2 - t1;

    // Stages alone, into the array just built (same bytes again).
    std::vector<VertexBounds> work((size_t)vertex_count);
    terrain_heights = heights;
    bounds = work.data();
    double t3 = now_ms();
    compute_errors_and_radii();
    double t4 = now_ms();
    fill_terrain();
    double t5 = now_ms();
    bounds = nullptr;
    terrain_heights = nullptr;
    free(heights);
    r->errors = t4 - t3;
    r->fill = t5 - t4;

    // What the shaded views do the first time: the heights back from the
    // records, then the light map of the default sun at full resolution.
    const double t10 = now_ms();
    uint8_t* grid = terrain_height_grid();
    const double t11 = now_ms();
    float sun[3];
    sun_direction(SunAngles{}, sun);
    LightMap map;
    if (!grid || lightmap_build(grid, side, sun, 16384, &map) != 0) return false;
    const double t12 = now_ms();
    free(grid);
    lightmap_free(&map);
    r->grid = t11 - t10;
    r->light = t12 - t11;

    const std::string name = "terrain-" + std::to_string(side) + ".pt";
    std::string path = dir + "/" + name;
    double t6 = now_ms();
    if (save_terrain(path.c_str()) != 0) return false;
    double t7 = now_ms();
    r->save = t7 - t6;

    file_cleanup();  // drop the built array and any earlier mapping
    terrain_vertices = nullptr;
    terrain_levels = 0;
    if (add_search_root(dir.c_str()) != 0) return false;
    double t8 = now_ms();
    if (load_terrain(name.c_str()) != 0) return false;
    double t9 = now_ms();
    r->load = t9 - t8;
    if (terrain_side != side) return false;
    file_cleanup();
    terrain_vertices = nullptr;
    terrain_levels = 0;
    remove(path.c_str());
    return true;
}

int timing_mode(int rounds, const std::vector<uint32_t>& sides)
{
#ifdef __GLIBC__
    // Every large block fresh from the system, as at a start of the program:
    // glibc would otherwise hand blocks up to 32 MB (those of the 2049
    // build) back from its heap after the first round, already paged in,
    // while larger ones are always mapped afresh.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec) / ("terrain_bench_" + std::to_string(now_ms()));
    if (ec || !fs::create_directories(dir, ec)) {
        fprintf(stderr, "terrain_bench: no temporary directory\n");
        return 1;
    }
    std::vector<std::vector<Round>> all(sides.size());
    printf("ms (ns per grid point)\n");
    // build_terrain = errors + fill + its allocations; the pipeline figure is
    // generate + build_terrain.  errors and fill are also timed alone.
    printf("side  round  generate        build_terrain   gen+build        errors alone    fill "
           "alone      save            load              heights         light map\n");
    // The sides take turns round by round, so that each sees the same load.
    for (int i = 0; i < rounds; i++)
        for (size_t k = 0; k < sides.size(); k++) {
            const uint32_t side = sides[k];
            const double points = (double)side * side;
            Round r;
            if (!run_round(dir.string(), side, &r)) {
                fprintf(stderr, "terrain_bench: side %u round %d failed\n", side, i);
                fs::remove_all(dir, ec);
                return 1;
            }
            all[k].push_back(r);
            auto cell = [&](double ms) { printf("%7.2f (%5.1f)  ", ms, ms * 1e6 / points); };
            printf("%5u %5d  ", side, i);
            cell(r.generate), cell(r.build), cell(r.generate + r.build);
            cell(r.errors), cell(r.fill), cell(r.save);
            printf("%7.4f (%6.4f)  ", r.load, r.load * 1e6 / points);
            cell(r.grid), cell(r.light);
            printf("\n");
        }
    double first_build = 0, first_total = 0;
    for (size_t k = 0; k < sides.size(); k++) {
        const std::vector<Round>& runs = all[k];
        const double points = (double)sides[k] * sides[k];
        auto best = [&](double Round::*field) {
            double m = runs[0].*field;
            for (const Round& r : runs) m = std::min(m, r.*field);
            return m;
        };
        double total = 1e300;
        for (const Round& r : runs) total = std::min(total, r.generate + r.build);
        printf("best at %u (%.0f points): generate %.2f ms, build_terrain %.2f ms (%.1f ns per "
               "point; errors %.2f, fill %.2f alone); generate + build %.2f ms (%.1f ns per "
               "point); save %.2f ms; load %.4f ms\n",
               sides[k], points, best(&Round::generate), best(&Round::build),
               best(&Round::build) * 1e6 / points, best(&Round::errors), best(&Round::fill), total,
               total * 1e6 / points, best(&Round::save), best(&Round::load));
        printf("  light map: heights from the records %.2f ms, map %.2f ms; %.1f %% of generate "
               "+ build (the map alone %.1f %%)\n",
               best(&Round::grid), best(&Round::light),
               100.0 * (best(&Round::grid) + best(&Round::light)) / total,
               100.0 * best(&Round::light) / total);
        const double build_per_point = best(&Round::build) / points;
        const double total_per_point = total / points;
        if (k == 0) {
            first_build = build_per_point, first_total = total_per_point;
        } else {
            printf("  per point against %u: build_terrain %.2fx, generate + build %.2fx\n",
                   sides[0], build_per_point / first_build, total_per_point / first_total);
        }
    }
    fs::remove_all(dir, ec);
    return 0;
}

// Anonymous resident memory (kB; 0 where /proc does not say): what a copy
// adds, which a mapped view shares with the file system cache instead.
long anonymous_kb()
{
    FILE* status = fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    long kb = 0;
    while (fgets(line, sizeof line, status))
        if (sscanf(line, "RssAnon: %ld kB", &kb) == 1) break;
    fclose(status);
    return kb;
}

// The cache as a start takes it: a mapped view (each page faulted in as the
// flight first reads it; here all of them, as a long flight does) against a
// private copy read at start, which nothing done to the file can change.
// Rounds alternate, so both see the same machine.
int load_mode(const char* cache, int rounds)
{
    double best[2] = {1e300, 1e300};
    long added[2] = {0, 0};
    uint64_t sum = 0;
    for (int i = 0; i < 2 * rounds; i++) {
        const int copy = i % 2;
        const long before = anonymous_kb();
        const double t0 = now_ms();
        uint32_t size = 0;
        uint8_t* bytes = copy ? (uint8_t*)read_whole_file(cache, UINT32_MAX, &size)
                              : (uint8_t*)map_whole_file(cache, UINT32_MAX, &size);
        if (!bytes) {
            fprintf(stderr, "terrain_bench: cannot read %s\n", cache);
            return 1;
        }
        const double t1 = now_ms();
        for (uint32_t k = 0; k < size; k += 4096) sum += bytes[k];
        const double t2 = now_ms();
        added[copy] = anonymous_kb() - before;
        if (copy)
            free(bytes);
        else
            unmap_file(bytes, size);
        printf("round %d %s: %.1f ms to load, %.1f ms to touch every page, %.1f ms in all, %ld "
               "kB more anonymous memory\n",
               i / 2, copy ? "copy" : "view", t1 - t0, t2 - t1, t2 - t0, added[copy]);
        best[copy] = std::min(best[copy], t2 - t0);
    }
    printf("%s: best of %d: view %.1f ms, copy %.1f ms (every page read); the copy adds %ld kB "
           "of memory of its own (%u)\n",
           cache, rounds, best[0], best[1], added[1], (unsigned)(sum & 1));
    return 0;
}

#ifdef TERRAIN_BENCH_IMPORT
// The process's peak resident memory so far, in MB (0 where unknown).
double peak_mb()
{
#if defined(__unix__)
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) == 0) return usage.ru_maxrss / 1024.0;
#endif
    return 0;
}

// --warm: as much memory as the larger build takes, touched and given back
// just before each build, so that both builds get pages the system has in
// use.  In a virtual machine whose host takes freed memory back, the first
// touch of a page costs far more than the build's work on it (here about
// 3 ms a megabyte against 0.04 ms once in use), and the fine build touches
// twice the byte build's memory.
static void warm_memory(size_t bytes)
{
    volatile uint8_t* block = (volatile uint8_t*)malloc(bytes);
    if (!block) return;
    advise_huge_pages((void*)block, bytes);
    for (size_t i = 0; i < bytes; i += 4096) block[i] = 1;
    free((void*)block);
}

// Reads FILE, hashes it, imports it and builds it, as a start without its
// cache does; the best of the rounds for each step.  formats: 1 byte, 2
// fine, 3 both, taking turns round by round.  With `caches` the last round
// of each format writes its cache to caches + ".pt" or ".fine.pt".
int import_mode(const char* file, uint32_t side, int rounds, int formats, const char* caches,
                bool warm)
{
    double best[2][5];
    for (auto& b : best)
        for (double& v : b) v = 1e300;
    HeightmapReport report;
    uint64_t cache_bytes[2] = {};
    for (int i = 0; i < rounds; i++)
        for (int f = 0; f < 2; f++) {
            if (!(formats >> f & 1)) continue;
            const bool fine = f == 1;
            const double t0 = now_ms();
            uint32_t size = 0;
            uint8_t* bytes = (uint8_t*)read_whole_file(file, UINT32_MAX, &size);
            if (!bytes) {
                fprintf(stderr, "terrain_bench: cannot read %s\n", file);
                return 1;
            }
            uint64_t sum = bytes[0];
            const double t1 = now_ms();
            char error[200];
            HeightmapInfo info;
            const int32_t kind = heightmap_kind(file, bytes, size);
            if (read_heightmap_header(bytes, size, kind, &info, error, sizeof error) < 0) {
                fprintf(stderr, "terrain_bench: %s: %s\n", file, error);
                return 1;
            }
            HeightmapSettings settings;
            settings.side = side ? side : heightmap_side(info.width, info.height);
            const uint64_t hash = heightmap_settings_hash(bytes, size, settings, fine);
            const double t2 = now_ms();
            uint8_t* heights = nullptr;
            uint32_t* fine_heights = nullptr;
            if (fine)
                fine_heights = import_heightmap_fine(bytes, size, kind, settings, &report, error,
                                                     sizeof error);
            else
                heights = import_heightmap_bytes(bytes, size, kind, settings, &report, error,
                                                 sizeof error);
            const double t3 = now_ms();
            free(bytes);
            if (!heights && !fine_heights) {
                fprintf(stderr, "terrain_bench: %s: %s\n", file, error);
                return 1;
            }
            const uint32_t s = settings.side;
            if (warm) warm_memory(fine_cache_size(s) + (size_t)s * s * 2);
            const double t3b = now_ms();
            if ((fine ? build_fine_terrain(s, fine_heights) : build_terrain(s, heights)) != 0)
                return 1;
            const double t4 = now_ms();
            free(heights);
            free(fine_heights);
            cache_bytes[f] = fine ? fine_cache_size(s) : 72 + 4 * (uint64_t)vertex_count;
            if (caches && i == rounds - 1) {
                const std::string path = std::string(caches) + (fine ? ".fine.pt" : ".pt");
                FineCacheHeader header{};
                header.vertical_scale = settings.vscale;
                header.unit_metres = (float)report.unit_metres;
                header.grid_metres = (float)report.grid_metres;
                header.source_hash = hash;
                const int32_t saved =
                    fine ? save_fine_terrain(path.c_str(), header) : save_terrain(path.c_str());
                if (saved != 0) {
                    fprintf(stderr, "terrain_bench: cannot write %s (%d)\n", path.c_str(), saved);
                    return 1;
                }
            }
            file_cleanup();
            terrain_vertices = nullptr;
            fine_vertices = nullptr;
            terrain_levels = 0;
            const double step[5] = {t1 - t0, t2 - t1, t3 - t2, t4 - t3b, t4 - t3b + t3 - t0};
            for (int k = 0; k < 5; k++) best[f][k] = std::min(best[f][k], step[k]);
            printf("round %d, %s: read %.1f ms, header and hash %.1f ms, import %.1f ms, build "
                   "%.1f ms; %.1f ms in all (hash %016llx, %llu); peak %.0f MB\n",
                   i, fine ? "fine" : "byte", step[0], step[1], step[2], step[3], step[4],
                   (unsigned long long)hash, (unsigned long long)(sum & 1), peak_mb());
        }
    printf("%s: %s %u x %u to %u x %u (%s), %u heights fitted\n", file, report.info.format,
           report.info.width, report.info.height, report.side, report.side,
           report.resampled ? "resampled" : "as it is", report.fitted);
    for (int f = 0; f < 2; f++)
        if (formats >> f & 1)
            printf("best, %s: read %.1f ms, header and hash %.1f ms, import %.1f ms, build %.1f "
                   "ms, whole %.1f ms; cache %.1f MB\n",
                   f ? "fine" : "byte", best[f][0], best[f][1], best[f][2], best[f][3], best[f][4],
                   cache_bytes[f] / 1048576.0);
    if (formats == 3)
        printf("fine against byte: import %.2fx, build %.2fx, whole %.2fx, cache %.2fx\n",
               best[1][2] / best[0][2], best[1][3] / best[0][3], best[1][4] / best[0][4],
               (double)cache_bytes[1] / cache_bytes[0]);
    printf("peak memory of the process: %.0f MB\n", peak_mb());
    return 0;
}
#endif

const char usage[] =
    "usage: terrain_bench [ROUNDS] [--side N]...\n"
    "                          generate, build, save and load the terrain (2049); several\n"
    "                          sides take turns, figures against the first\n"
    "       terrain_bench --save PATH [--side N]\n"
    "                          write the cache file of the fractal terrain to PATH\n"
    "       terrain_bench --import FILE [--side N] [--heights byte|fine|both]\n"
    "                     [--caches PREFIX] [--warm] [ROUNDS]\n"
    "                          read, hash, import and build a heightmap (byte format by\n"
    "                          default; both: rounds interleaved, fine against byte);\n"
    "                          --caches writes PREFIX.pt / PREFIX.fine.pt; --warm\n"
    "                          builds into memory already in use\n"
    "       terrain_bench --load CACHE [ROUNDS]\n"
    "                          a mapped cache against a private copy (time, memory)\n"
    "       terrain_bench --refine [CACHE [CACHE2]] [ROUNDS [DETAIL]]\n"
    "                          both refinement routines over fixed views (two caches side\n"
    "                          by side; the level of detail, 1 by default)\n"
    "       terrain_bench --detail [CACHE]\n"
    "                          strip sizes at the levels of detail 1/2 to 4\n"
    "       terrain_bench --strip CACHE X Y Z YAW PITCH OUT\n"
    "                          one strip (indices, then vertices) for a camera\n"
    "       terrain_bench --refine-warmth CACHE [ROUNDS]\n"
    "                          the flight's views alone, each after a prelude: the view\n"
    "                          before, itself, a branch loop, a sweep of memory\n"
    "       terrain_bench --refine-once CACHE plain|baseline|sse 0-4|flight\n"
    "                          one refinement of a fixed view (or the flight's views),\n"
    "                          untimed: for counting instructions\n";

// A whole number of rounds from 1 up, or 0.
int rounds_argument(const char* text)
{
    char* end = nullptr;
    const long rounds = strtol(text, &end, 10);
    return *text >= '0' && *text <= '9' && *end == 0 && rounds > 0 && rounds <= 100000 ? int(rounds)
                                                                                       : 0;
}

}  // namespace

// Takes every "--side N" out of the arguments; false for a side the build
// cannot take.
static bool take_sides(int& argc, char** argv, std::vector<uint32_t>& sides)
{
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--side") == 0 && i + 1 < argc) {
            const uint32_t side = (uint32_t)strtoul(argv[++i], nullptr, 10);
            if (!terrain_side_valid(side)) return false;
            sides.push_back(side);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return true;
}

int main(int argc, char** argv)
{
    const char* const modes[] = {
        "--save",        "--refine",  "--detail", "--strip", "--import",        "--load", "--side",
        "--refine-once", "--heights", "--caches", "--warm",  "--refine-warmth", nullptr};
    if (int status = check_options(argc, argv, usage, modes); status >= 0) return status;
    std::vector<uint32_t> sides;
    if (!take_sides(argc, argv, sides)) {
        fprintf(stderr, "terrain_bench: a side is 2^k + 1 from 17 to 8193\n");
        return usage_error(usage);
    }
    const char* first = argc >= 2 ? argv[1] : "";
    if (strcmp(first, "--refine") == 0) {
        if (argc > 6 || !sides.empty()) return usage_error(usage);
        return refine_bench_main(argc - 2, argv + 2);
    }
    if (strcmp(first, "--detail") == 0) {
        if (argc > 3) return usage_error(usage);
        return detail_bench_main(argc - 2, argv + 2);
    }
    if (strcmp(first, "--strip") == 0) return strip_dump_main(argc - 2, argv + 2);
    if (strcmp(first, "--refine-warmth") == 0) {
        if (argc < 3 || argc > 4 || !sides.empty()) return usage_error(usage);
        return refine_warmth_main(argc - 2, argv + 2);
    }
    if (strcmp(first, "--refine-once") == 0) {
        if (!sides.empty()) return usage_error(usage);
        return refine_once_main(argc - 2, argv + 2);
    }
    if (strcmp(first, "--save") == 0) {
        if (argc != 3 || sides.size() > 1) return usage_error(usage);
        return save_mode(argv[2], sides.empty() ? 2049 : sides[0]);
    }
    if (strcmp(first, "--load") == 0) {
        if (argc < 3 || argc > 4 || !sides.empty() || (argc == 4 && !rounds_argument(argv[3])))
            return usage_error(usage);
        return load_mode(argv[2], argc == 4 ? rounds_argument(argv[3]) : 5);
    }
#ifdef TERRAIN_BENCH_IMPORT
    if (strcmp(first, "--import") == 0) {
        int formats = 1;
        const char* caches = nullptr;
        bool warm = false;
        int kept = argc < 3 ? argc : 3;
        for (int i = 3; i < argc; i++) {
            if (strcmp(argv[i], "--heights") == 0 && i + 1 < argc) {
                const char* f = argv[++i];
                formats = strcmp(f, "byte") == 0   ? 1
                          : strcmp(f, "fine") == 0 ? 2
                          : strcmp(f, "both") == 0 ? 3
                                                   : 0;
                if (formats == 0) return usage_error(usage);
            } else if (strcmp(argv[i], "--caches") == 0 && i + 1 < argc) {
                caches = argv[++i];
            } else if (strcmp(argv[i], "--warm") == 0) {
                warm = true;
            } else {
                argv[kept++] = argv[i];
            }
        }
        argc = kept;
        if (argc < 3 || argc > 4 || sides.size() > 1 || (argc == 4 && !rounds_argument(argv[3])))
            return usage_error(usage);
        return import_mode(argv[2], sides.empty() ? 0 : sides[0],
                           argc == 4 ? rounds_argument(argv[3]) : 3, formats, caches, warm);
    }
#endif
    // A mode anywhere else, or more than the rounds, does not fit.
    if (argc > 2 || (argc == 2 && !rounds_argument(first))) return usage_error(usage);
    if (sides.empty()) sides.push_back(2049);
    return timing_mode(argc == 2 ? rounds_argument(first) : 5, sides);
}
