// Refinement benchmark: a fixed set of views over the 2049 terrain, each
// refined by the plain and the SSE routine side by side, and the strip dump
// used to compare a strip against an independent computation.
//
//   terrain_bench --refine [CACHE [CACHE2]] [ROUNDS [DETAIL]]   (no CACHE:
//       build the 2049 terrain; with CACHE2 the same views over both, taking
//       turns view by view, and the cost per strip vertex of CACHE2 against
//       CACHE; DETAIL the level-of-detail factor, 1 by default)
//   terrain_bench --detail [CACHE]   strip sizes at the levels of detail 1/2 to 4
//   terrain_bench --strip CACHE X Y Z YAW PITCH OUT
//   terrain_bench --refine-warmth CACHE [ROUNDS]   the flight's views, each
//       timed alone after a prelude that leaves the caches or the branch
//       predictor warm or cold (refine_warmth_main)
//   terrain_bench --refine-once CACHE plain|baseline|sse VIEW   (VIEW 0 to
//       4, one of the fixed views, or "flight": its 64 views): one
//       refinement of each, nothing timed, for counting instructions under
//       callgrind (bench/terrain/refine_instructions.sh); "baseline" is the
//       plain walk without its AVX build
#include "bench/terrain/refine_bench.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/terrain/cache_file.h"
#include "terrain_build/build.h"
#include "terrain_render/ring.h"

namespace {

bool build_in_process()
{
    height_seed = 1;
    uint8_t* heights = generate_heights(2049);
    if (!heights) return false;
    const int32_t built = build_terrain(2049, heights);
    free(heights);
    return built == 0;
}

struct Buffer {
    std::vector<StripVertex> vertices = std::vector<StripVertex>(BUFFER_VERTICES);
    std::vector<uint32_t> indices = std::vector<uint32_t>(BUFFER_INDICES);
};

struct Result {
    int32_t vertices, indices;
    uint32_t refusals;
    double ms;  // one refinement, best of the rounds
};

// One sample: the routine over each view in turn, `reps` times (so that a
// sample of a small strip is not mostly the clock's own cost), each into its
// routine's own buffer as in the program, where a buffer is only ever filled
// by the routine chosen at start (the non-temporal stores of the SSE routine
// would otherwise meet lines the other one left in the cache).  The counts
// are those of the last view.
double sample(void (*routine)(), const ViewState* views, int count, int reps, Buffer& b, Result& r)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < reps; k++)
        for (int v = 0; v < count; v++) {
            refine_view = views[v];
            strip_reset(b.vertices.data(), b.indices.data(), BUFFER_VERTICES, BUFFER_INDICES);
            routine();
            r.indices = strip_close(b.indices.data());
        }
    const auto t1 = std::chrono::steady_clock::now();
    r.vertices = strip_vertex_count;
    r.refusals = strip_capacity_refusals;
    return std::chrono::duration<double, std::milli>(t1 - t0).count() / reps;
}

// Best of `rounds` samples of each routine, the two interleaved so that both
// see the same machine load.  With several views the counts are summed.
void time_both(const ViewState* views, int count, int rounds, Result& plain, Result& sse)
{
    static Buffer plain_buffer, sse_buffer;
    Result p{}, s{};
    sample(refine_terrain, views, 1, 1, plain_buffer, p);
    const int reps = count > 1 ? 1 : std::max(1, 20000 / std::max(p.vertices, 1));
    plain.ms = sse.ms = 1e300;
    Result plain_sum{}, sse_sum{};
    for (int v = 0; v < count; v++) {
        sample(refine_terrain, views + v, 1, 1, plain_buffer, p);
        sample(refine_terrain_3dnow, views + v, 1, 1, sse_buffer, s);
        plain_sum.vertices += p.vertices, plain_sum.indices += p.indices;
        sse_sum.vertices += s.vertices, sse_sum.indices += s.indices;
        plain_sum.refusals += p.refusals, sse_sum.refusals += s.refusals;
    }
    for (int i = 0; i < rounds; i++) {
        plain.ms = std::min(plain.ms, sample(refine_terrain, views, count, reps, plain_buffer, p));
        sse.ms = std::min(sse.ms, sample(refine_terrain_3dnow, views, count, reps, sse_buffer, s));
    }
    plain.vertices = plain_sum.vertices, plain.indices = plain_sum.indices;
    plain.refusals = plain_sum.refusals;
    sse.vertices = sse_sum.vertices, sse.indices = sse_sum.indices, sse.refusals = sse_sum.refusals;
}

bool install_terrain_for_bench(const char* cache)
{
    if (cache ? install_cache_file(cache) : build_in_process()) return true;
    fprintf(stderr, "terrain_bench: no terrain (%s)\n", cache ? cache : "build failed");
    return false;
}

struct View {
    const char* name;
    float x, y, z, yaw, pitch;
};
const View views[] = {
    {"start position", 0, 0, 150, 0, 0},
    {"low and fast along a valley", 400, 1300, 90, 0.15f, -0.08f},
    {"high looking down", 1024, 1024, 1800, 0.5f, -1.3f},
    {"looking at the horizon", 1024, 1024, 260, 0.8f, 0.02f},
    {"far away", -5000, -5000, 3000, 0.785f, -0.35f},
};

// A flight: 64 views one after another, low over the square.  With frames
// above 1, each is followed by frames - 1 more, each a frame's step on (half
// a unit along x, 0.4 along y, 0.0003 radians of turn): the flight as the
// program refines it, each refinement after one of a nearly equal view.
std::vector<ViewState> flight_views(int frames = 1)
{
    std::vector<ViewState> flight;
    for (int i = 0; i < 64; i++)
        for (int k = 0; k < frames; k++)
            flight.push_back(camera_view(200.0f + 25 * i + 0.5f * k, 300.0f + 20 * i + 0.4f * k,
                                         280.0f, 0.6f + 0.01f * i + 0.0003f * k, -0.15f));
    return flight;
}

}  // namespace

int refine_bench_main(int argc, char** argv)
{
    // The caches are the arguments that are no numbers; the numbers are the
    // rounds, then the detail.
    std::vector<const char*> caches;
    std::vector<double> numbers;
    for (int i = 0; i < argc; i++) {
        char* end = nullptr;
        const double n = strtod(argv[i], &end);
        if (end != argv[i] && *end == 0)
            numbers.push_back(n);
        else
            caches.push_back(argv[i]);
    }
    const bool whole_rounds = numbers.empty() || (numbers[0] >= 1 && numbers[0] <= 100000 &&
                                                  numbers[0] == (int)numbers[0]);
    const int rounds = numbers.empty() ? 30 : whole_rounds ? (int)numbers[0] : 0;
    refine_detail = numbers.size() < 2 ? 1.0f : (float)numbers[1];
    if (caches.size() > 2 || numbers.size() > 2 || !whole_rounds ||
        !(refine_detail >= 0.25f && refine_detail <= 4.0f)) {
        fprintf(stderr, "usage: terrain_bench --refine [CACHE [CACHE2]] [ROUNDS [DETAIL]]\n");
        return 2;
    }
    // Both caches stay in memory; a turn installs one in place.
    std::vector<uint8_t> bytes[2];
    for (size_t c = 0; c < caches.size(); c++) bytes[c] = read_whole_file(caches[c]);
    auto install = [&](size_t c) { return install_any_cache(bytes[c]); };
    for (size_t c = 0; c < caches.size(); c++)
        if (!install(c)) {
            fprintf(stderr, "terrain_bench: no terrain (%s)\n", caches[c]);
            return 1;
        }
    if (caches.empty() && !install_terrain_for_bench(nullptr)) return 1;
    const size_t terrains = caches.size() < 2 ? 1 : 2;
    uint32_t sides[2] = {terrain_side, terrain_side};
    if (terrains == 2) {
        install(0), sides[0] = terrain_side;
        install(1), sides[1] = terrain_side;
    }
    // Which format each is in, as installing it leaves the hierarchy.
    const char* formats[2] = {fine_vertices ? "fine" : "byte", ""};
    if (terrains == 2) {
        install(0), formats[0] = fine_vertices ? "fine" : "byte";
        install(1), formats[1] = fine_vertices ? "fine" : "byte";
    }
    printf("side %u (%s)", sides[0], formats[0]);
    if (terrains == 2)
        printf(" and side %u (%s), the same views, taking turns", sides[1], formats[1]);
    printf(", detail %g, best of %d rounds per routine; M/s = million strip vertices per second\n",
           refine_detail, rounds);
    printf("%-29s %5s %9s %9s %9s %9s %9s %9s %7s\n", "view", "side", "vertices", "indices",
           "plain ms", "plain M/s", "sse ms", "sse M/s", "ratio");
    double worst_plain = 1e300, worst_ratio = 1e300;
    auto report = [&](const char* name, const Result& plain, const Result& sse, bool fixed) {
        const double plain_rate = plain.vertices / plain.ms * 1e-3;
        const double sse_rate = sse.vertices / sse.ms * 1e-3;
        if (fixed) {
            worst_plain = std::min(worst_plain, plain_rate);
            worst_ratio = std::min(worst_ratio, sse_rate / plain_rate);
        }
        printf("%-29s %5u %9d %9d %9.4f %9.1f %9.4f %9.1f %7.2f%s\n", name, terrain_side,
               plain.vertices, plain.indices, plain.ms, plain_rate, sse.ms, sse_rate,
               sse_rate / plain_rate,
               plain.refusals || sse.refusals ? "  (capacity bound reached)" : "");
        if (sse.vertices != plain.vertices)
            printf("%-29s       sse strip: %d vertices, %d indices\n", "", sse.vertices,
                   sse.indices);
    };
    // ns per strip vertex of each terrain, summed over the views (plain, sse).
    double per_vertex[2][2] = {};
    auto note = [&](size_t t, const Result& plain, const Result& sse) {
        per_vertex[t][0] += plain.ms * 1e6 / std::max(plain.vertices, 1);
        per_vertex[t][1] += sse.ms * 1e6 / std::max(sse.vertices, 1);
    };
    for (const View& v : views) {
        const ViewState view = camera_view(v.x, v.y, v.z, v.yaw, v.pitch);
        for (size_t t = 0; t < terrains; t++) {
            if (terrains == 2) install(t);
            Result plain, sse;
            time_both(&view, 1, rounds, plain, sse);
            report(v.name, plain, sse, true);
            note(t, plain, sse);
        }
    }
    // The flight's views each refined once per sample, so that neither the
    // records nor the branches' outcomes are still warm from the same view;
    // then frame by frame, each refinement after one of a nearly equal view.
    const int frames = 8;
    printf("(a flight of 64 views, each once, then frame by frame: each followed by %d more a "
           "frame's step on; vertices and times are for all of them)\n",
           frames - 1);
    for (const int f : {1, frames}) {
        const std::vector<ViewState> flight = flight_views(f);
        for (size_t t = 0; t < terrains; t++) {
            if (terrains == 2) install(t);
            Result plain, sse;
            time_both(flight.data(), (int)flight.size(), std::max(rounds / 8, 3), plain, sse);
            report(f == 1 ? "flight" : "flight, frame by frame", plain, sse, false);
            if (f == 1) note(t, plain, sse);
        }
    }
    printf("slowest plain view %.1f M strip vertices/s; smallest sse/plain ratio %.2f\n",
           worst_plain, worst_ratio);
    if (terrains == 2)
        printf("cost per strip vertex at %u (%s) against %u (%s), mean over the views and the "
               "flight: plain %.2fx, sse %.2fx\n",
               sides[1], formats[1], sides[0], formats[0], per_vertex[1][0] / per_vertex[0][0],
               per_vertex[1][1] / per_vertex[0][1]);
    refine_detail = 1.0f;
    return 0;
}

// What a cold view waits for.  Each of the flight's views is refined alone
// by the plain routine after one of five preludes, the preludes taking
// turns view by view; a prelude's figure is the best of the rounds, summed
// over the views:
//   after the view before   the flight row of --refine;
//   ... then branches       and a loop of data-dependent branches between;
//   after itself            the records still cached and the branch
//                           predictor trained on this very view;
//   ... then branches       that training replaced, the caches kept (the
//                           loop's table, 8 KiB, stays in the first-level
//                           cache beside the walk's lines);
//   ... then 512 MiB swept  caches and address translations emptied, the
//                           predictor's training kept.
namespace {

// Keeps the compiler from turning a branch around it into a select.
inline void branch_barrier()
{
#if defined(__GNUC__)
    __asm__ volatile("" ::: "memory");
#endif
}

// Branches whose outcomes no predictor can learn: random bits of the table.
uint64_t branch_noise(const std::vector<uint32_t>& table, int passes)
{
    uint64_t acc = 0;
    for (int k = 0; k < passes; k++)
        for (size_t i = 0; i < table.size(); i++) {
            const uint32_t x = table[i] ^ (uint32_t)k * 2654435761u;
            if (x & 1) branch_barrier(), acc += 3;
            if (x & 2) branch_barrier(), acc *= 7;
            if (x & 4) branch_barrier(), acc ^= acc >> 3;
            if (x & 8) branch_barrier(), acc += i;
            if (x & 16) branch_barrier(), acc -= 5;
            if (x & 32) branch_barrier(), acc ^= 0x55;
            if (x & 64) branch_barrier(), acc += acc << 1;
            if (x & 128) branch_barrier(), acc ^= i << 2;
        }
    return acc;
}

}  // namespace

int refine_warmth_main(int argc, char** argv)
{
    char* end = nullptr;
    const long rounds = argc == 2 ? strtol(argv[1], &end, 10) : 5;
    if (argc < 1 || argc > 2 || (end && *end) || rounds < 1 || rounds > 1000) {
        fprintf(stderr, "usage: terrain_bench --refine-warmth CACHE [ROUNDS]\n");
        return 2;
    }
    if (!install_cache_file(argv[0])) {
        fprintf(stderr, "terrain_bench: cannot use cache %s\n", argv[0]);
        return 1;
    }
    static Buffer b;
    const std::vector<ViewState> flight = flight_views();
    std::vector<uint32_t> table(2048);
    uint32_t seed = 12345;
    for (uint32_t& x : table) x = seed = seed * 1664525u + 1013904223u;
    std::vector<uint8_t> sweep((size_t)512 << 20);
    volatile uint64_t sink = 0;
    auto refine = [&](const ViewState& v) {
        refine_view = v;
        strip_reset(b.vertices.data(), b.indices.data(), BUFFER_VERTICES, BUFFER_INDICES);
        const auto t0 = std::chrono::steady_clock::now();
        refine_terrain();
        const auto t1 = std::chrono::steady_clock::now();
        strip_close(b.indices.data());
        return std::chrono::duration<double, std::milli>(t1 - t0).count();
    };
    auto branches = [&] { sink = sink + branch_noise(table, 64); };
    auto sweep_memory = [&] {
        for (size_t i = 0; i < sweep.size(); i += 64) sweep[i]++;
    };
    const char* names[] = {"after the view before", "  ... then branches", "after itself",
                           "  ... then branches", "  ... then 512 MiB swept"};
    constexpr int preludes = 5;
    double best[preludes];
    for (double& t : best) t = 1e300;
    int64_t vertices = 0;
    for (int r = 0; r < rounds; r++) {
        double ms[preludes] = {};
        vertices = 0;
        for (size_t v = 0; v < flight.size(); v++) {
            const ViewState& before = flight[(v + flight.size() - 1) % flight.size()];
            refine(before);
            ms[0] += refine(flight[v]);
            vertices += strip_vertex_count;
            refine(before);
            branches();
            ms[1] += refine(flight[v]);
            ms[2] += refine(flight[v]);
            branches();
            ms[3] += refine(flight[v]);
            refine(flight[v]);
            sweep_memory();
            ms[4] += refine(flight[v]);
        }
        for (int p = 0; p < preludes; p++) best[p] = std::min(best[p], ms[p]);
    }
    printf("the flight's 64 views (%lld strip vertices), each after a prelude, best of %d "
           "rounds\n",
           (long long)vertices, (int)rounds);
    for (int p = 0; p < preludes; p++)
        printf("%-26s %8.3f ms %7.1f M/s\n", names[p], best[p], vertices / best[p] * 1e-3);
    return 0;
}

int refine_once_main(int argc, char** argv)
{
    const int fixed = (int)(sizeof views / sizeof views[0]);
    const bool flight = argc == 3 && strcmp(argv[2], "flight") == 0;
    const int view =
        argc == 3 && !flight && argv[2][0] >= '0' && argv[2][0] < '0' + fixed && argv[2][1] == 0
            ? argv[2][0] - '0'
            : -1;
    void (*routine)() = argc < 2                           ? nullptr
                        : strcmp(argv[1], "plain") == 0    ? refine_terrain
                        : strcmp(argv[1], "baseline") == 0 ? refine_terrain_baseline
                        : strcmp(argv[1], "sse") == 0      ? refine_terrain_3dnow
                                                           : nullptr;
    if (!routine || (!flight && view < 0)) {
        fprintf(stderr, "usage: terrain_bench --refine-once CACHE plain|baseline|sse 0-%d|flight\n",
                fixed - 1);
        return 2;
    }
    if (!install_terrain_for_bench(argv[0])) return 1;
    std::vector<ViewState> refined;
    if (flight)
        refined = flight_views();
    else
        refined.push_back(camera_view(views[view].x, views[view].y, views[view].z, views[view].yaw,
                                      views[view].pitch));
    static Buffer buffer;
    int64_t vertices = 0;
    for (const ViewState& v : refined) {
        refine_view = v;
        strip_reset(buffer.vertices.data(), buffer.indices.data(), BUFFER_VERTICES, BUFFER_INDICES);
        routine();
        strip_close(buffer.indices.data());
        vertices += strip_vertex_count;
    }
    printf("%s: %lld strip vertices\n", flight ? "flight" : views[view].name, (long long)vertices);
    return 0;
}

int detail_bench_main(int argc, char** argv)
{
    if (!install_terrain_for_bench(argc >= 1 ? argv[0] : nullptr)) return 1;
    static Buffer buffer;
    const float details[] = {0.5f, 1.0f, 2.0f, 4.0f};
    // Strip vertices of one refinement; the refusals of the capacity bound.
    auto refine = [](void (*routine)(), const ViewState& view, uint32_t* refusals) {
        refine_view = view;
        strip_reset(buffer.vertices.data(), buffer.indices.data(), BUFFER_VERTICES, BUFFER_INDICES);
        routine();
        strip_close(buffer.indices.data());
        *refusals += strip_capacity_refusals;
        return strip_vertex_count;
    };
    printf("side %u: strip vertices per refinement, plain / sse routine (capacity %u)\n",
           terrain_side, BUFFER_VERTICES);
    printf("%-29s", "view");
    for (float d : details) printf("      D = %-4g    ", d);
    printf("\n");
    std::vector<std::pair<const char*, std::vector<ViewState>>> rows;
    for (const View& v : views)
        rows.push_back({v.name, {camera_view(v.x, v.y, v.z, v.yaw, v.pitch)}});
    rows.push_back({"flight (mean of 64 views)", flight_views()});
    for (const auto& [name, row_views] : rows) {
        printf("%-29s", name);
        for (float d : details) {
            refine_detail = d;
            uint32_t refusals = 0;
            double plain = 0, sse = 0;
            for (const ViewState& view : row_views) {
                plain += refine(refine_terrain, view, &refusals);
                sse += refine(refine_terrain_3dnow, view, &refusals);
            }
            printf(" %7.0f / %7.0f%s", plain / row_views.size(), sse / row_views.size(),
                   refusals ? "*" : " ");
        }
        printf("\n");
    }
    refine_detail = 1.0f;
    printf("* the capacity bound refused splits\n");
    return 0;
}

int strip_dump_main(int argc, char** argv)
{
    if (argc != 7) {
        fprintf(stderr, "usage: terrain_bench --strip CACHE X Y Z YAW PITCH OUT\n");
        return 2;
    }
    if (!install_cache_file(argv[0])) {
        fprintf(stderr, "terrain_bench: cannot use cache %s\n", argv[0]);
        return 1;
    }
    float a[5];
    for (int i = 0; i < 5; i++) {
        char* end = nullptr;
        a[i] = strtof(argv[1 + i], &end);
        if (!end || *end) {
            fprintf(stderr, "terrain_bench: not a number: %s\n", argv[1 + i]);
            return 2;
        }
    }
    Buffer b;  // zeroed, so the unwritten fourth words come out as 0
    refine_view = camera_view(a[0], a[1], a[2], a[3], a[4]);
    strip_reset(b.vertices.data(), b.indices.data(), BUFFER_VERTICES, BUFFER_INDICES);
    refine_terrain();
    const int32_t count = strip_close(b.indices.data());
    FILE* out = fopen(argv[6], "wb");
    if (!out) {
        fprintf(stderr, "terrain_bench: cannot create %s\n", argv[6]);
        return 1;
    }
    const bool written = fwrite(b.indices.data() + 1, 4, (size_t)count, out) == (size_t)count &&
                         fwrite(b.vertices.data(), sizeof(StripVertex), (size_t)strip_vertex_count,
                                out) == (size_t)strip_vertex_count;
    if (fclose(out) != 0 || !written) {
        fprintf(stderr, "terrain_bench: short write to %s\n", argv[6]);
        return 1;
    }
    printf("%d indices, %d vertices\n", count, strip_vertex_count);
    return 0;
}
