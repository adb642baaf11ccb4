// bench.h - benchmark runs of a recording (--bench FILE [--repeat N]) and
// their figures.
//
// bench_prepare() runs before start_up, so that a refusal comes before the
// display is switched: it checks that FILE is a regular file that opens and
// holds a recording (a start tick, then one or more whole 12-byte records)
// and keeps a copy of standard output, where the figures go (platform_init
// sends the program's standard output to stdout.txt; the figures belong to
// whoever started the program, and stderr stays for messages).  It prints
// one message to stderr and returns -1 when FILE will not do, also when its
// ticks (the start tick, then each record's) go back or its last tick lies
// more than BENCH_MAX_TICKS past its start: a damaged file, which would run
// for years.
//
// run_benchmark() (after start_up) plays FILE `repeat` times with sealed
// input (platform/input.h): each run from the start pose (reset_camera),
// with every live event ignored but Esc.  After each run one line of
// figures and one line "path checksum: <16 hex digits> over <T> ticks";
// after several runs the spread of their mean frame rates.  Exit status 0
// after the last run, 3 when Esc cut a run short (its figures so far are
// printed first), 1 when FILE no longer opens.  While another window has
// the focus of a full screen (display_active, platform.h) the run waits,
// its ticks too; its figures, measured all the same, are then marked
// ", disturbed: the window inactive for S s", and the program ends with 4
// instead of 0.
//
// The checksum is FNV-1a 64 over the bytes (little-endian) of the camera's
// x, y, z, heading, elevation and speed as float bits, after every tick of
// the run: the path depends on the recording alone, so the same binary gives
// the same checksum whatever the frame rate, the load, the refinement routine
// or the mouse.  The tick in which the recording ends is not part of the
// run (the playback ends before the camera moves in it).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

constexpr uint32_t BENCH_MAX_TICKS = 24u * 3600u * 1000u / 30u;  // 24 hours of 30 ms ticks
int32_t bench_prepare(const char* recording, int32_t repeat);
[[noreturn]] void run_benchmark();

// --- the figures (pure) ------------------------------------------------------------
// The p-th percentile (0 to 100) of ascending values: linear between the two
// nearest ranks (value at 0-based position p / 100 * (n - 1)); 0 for none.
double percentile(const double* sorted, size_t n, double p);

struct RunFigures {
    uint32_t frames;
    double seconds;
    double mean_fps;   // frames / seconds
    double median_ms;  // frame times
    double p99_ms;
    double low_fps;  // the mean rate of the slowest 1 % of frames (at least one)
};
// Frame times in ms, in any order (sorted here), over a run of `seconds`.
RunFigures run_figures(std::vector<double> frame_ms, double seconds);

constexpr uint64_t FNV_OFFSET = 0xcbf29ce484222325ull;
uint64_t hash_floats(uint64_t hash, const float* values, size_t count);
