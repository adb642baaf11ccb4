// terrain_bench: times the 2049 terrain pipeline without a window.
//
//   terrain_bench              generate, errors, fill, save, load; several rounds
//   terrain_bench --save PATH  build once and write the cache file to PATH
//   terrain_bench --refine [CACHE] [ROUNDS] [DETAIL], --detail [CACHE], --strip ...
//                              see refine_bench.cpp
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/terrain/refine_bench.h"
#include "fileio/files.h"
#include "terrain_build/build.h"
#include "tools/usage.h"

namespace {

const uint32_t side = 2049;

double now_ms()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

int save_mode(const char* path)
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
};

// One pass of every stage.  The errors pass and the fill are also timed on
// their own (same grid, same buffers as build_terrain uses).
bool run_round(const std::string& dir, Round* r)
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

    std::string path = dir + "/mpd_2k.pt";
    double t6 = now_ms();
    if (save_terrain(path.c_str()) != 0) return false;
    double t7 = now_ms();
    r->save = t7 - t6;

    file_cleanup();  // drop the built array and any earlier mapping
    terrain_vertices = nullptr;
    terrain_levels = 0;
    if (add_search_root(dir.c_str()) != 0) return false;
    double t8 = now_ms();
    if (load_terrain("mpd_2k.pt") != 0) return false;
    double t9 = now_ms();
    r->load = t9 - t8;
    if (terrain_side != side) return false;
    file_cleanup();
    terrain_vertices = nullptr;
    terrain_levels = 0;
    return true;
}

int timing_mode(int rounds)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec) / ("terrain_bench_" + std::to_string(now_ms()));
    if (ec || !fs::create_directories(dir, ec)) {
        fprintf(stderr, "terrain_bench: no temporary directory\n");
        return 1;
    }
    const double points = (double)side * side;
    std::vector<Round> all;
    printf("side %u, %.0f grid points; ms (ns per grid point)\n", side, points);
    // build_terrain = errors + fill + its allocations; the pipeline figure is
    // generate + build_terrain.  errors and fill are also timed alone.
    printf("round  generate        build_terrain   gen+build        errors alone    fill alone     "
           " save            load\n");
    for (int i = 0; i < rounds; i++) {
        Round r;
        if (!run_round(dir.string(), &r)) {
            fprintf(stderr, "terrain_bench: round %d failed\n", i);
            fs::remove_all(dir, ec);
            return 1;
        }
        all.push_back(r);
        auto cell = [&](double ms) { printf("%7.2f (%5.1f)  ", ms, ms * 1e6 / points); };
        printf("%5d  ", i);
        cell(r.generate), cell(r.build), cell(r.generate + r.build);
        cell(r.errors), cell(r.fill), cell(r.save);
        printf("%7.4f (%6.4f)\n", r.load, r.load * 1e6 / points);
    }
    auto best = [&](double Round::*field) {
        double m = all[0].*field;
        for (const Round& r : all) m = std::min(m, r.*field);
        return m;
    };
    double total = 1e300;
    for (const Round& r : all) total = std::min(total, r.generate + r.build);
    printf("best   generate %.2f ms, build_terrain %.2f ms (errors %.2f, fill %.2f alone); "
           "generate + build %.2f ms (%.1f ns per point); save %.2f ms; load %.4f ms "
           "(%.3f %% of generate + build)\n",
           best(&Round::generate), best(&Round::build), best(&Round::errors), best(&Round::fill),
           total, total * 1e6 / points, best(&Round::save), best(&Round::load),
           100.0 * best(&Round::load) / total);
    fs::remove_all(dir, ec);
    return 0;
}

const char usage[] =
    "usage: terrain_bench [ROUNDS]          generate, build, save and load the 2049 terrain\n"
    "       terrain_bench --save PATH       write the 2049 cache file to PATH\n"
    "       terrain_bench --refine [CACHE [ROUNDS [DETAIL]]]\n"
    "                                       both refinement routines over fixed views\n"
    "       terrain_bench --detail [CACHE]  strip sizes at the levels of detail 1/2 to 4\n"
    "       terrain_bench --strip CACHE X Y Z YAW PITCH OUT\n"
    "                                       one strip (indices, then vertices) for a camera\n";

// A whole number of rounds from 1 up, or 0.
int rounds_argument(const char* text)
{
    char* end = nullptr;
    const long rounds = strtol(text, &end, 10);
    return *text >= '0' && *text <= '9' && *end == 0 && rounds > 0 && rounds <= 100000 ? int(rounds)
                                                                                       : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* const modes[] = {"--save", "--refine", "--detail", "--strip", nullptr};
    if (int status = check_options(argc, argv, usage, modes); status >= 0) return status;
    const char* first = argc >= 2 ? argv[1] : "";
    if (strcmp(first, "--refine") == 0) {
        if (argc > 5 || (argc >= 4 && !rounds_argument(argv[3])) ||
            (argc == 5 && !(atof(argv[4]) > 0)))
            return usage_error(usage);
        return refine_bench_main(argc - 2, argv + 2);
    }
    if (strcmp(first, "--detail") == 0) {
        if (argc > 3) return usage_error(usage);
        return detail_bench_main(argc - 2, argv + 2);
    }
    if (strcmp(first, "--strip") == 0) return strip_dump_main(argc - 2, argv + 2);
    if (strcmp(first, "--save") == 0) {
        if (argc != 3) return usage_error(usage);
        return save_mode(argv[2]);
    }
    // A mode anywhere else, or more than the rounds, does not fit.
    if (argc > 2 || (argc == 2 && !rounds_argument(first))) return usage_error(usage);
    return timing_mode(argc == 2 ? rounds_argument(first) : 5);
}
