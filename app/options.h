// options.h - the command line.
//
// parse_options() reads argv with getopt_long into an Options record (every
// field has its default when the option is absent) and says what to do:
// run, print the help or the version, or refuse.  A refusal fills `error`
// with one line; the caller prints it and the usage to standard error and
// exits 2.  Values are checked for their form here (a number, a size, a
// known view); what needs a file or a terrain (a recording that opens, a
// side the build accepts) is checked where it is used.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "terrain_build/lightmap.h"

enum { VIEW_WIREFRAME = 0, VIEW_SHADED = 1, VIEW_BOTH = 2, VIEW_LEVELS = 3, VIEW_COUNT = 4 };
enum { REFINE_AUTO = 0, REFINE_PLAIN = 1, REFINE_SSE = 2 };

struct Options {
    const char* play = nullptr;         // --play FILE: a playback after start-up
    const char* bench = nullptr;        // --bench FILE: a benchmark run of FILE
    int32_t repeat = 1;                 // --repeat N: benchmark runs (with --bench)
    const char* log = nullptr;          // --log FILE.csv: one row per frame drawn
    bool stats = false;                 // --stats: the statistics overlay from the start
    int32_t refine = REFINE_AUTO;       // --refine plain|sse: force a refinement routine
    bool window = false;                // --window: a resizable window, no mode change
    int32_t width = 0, height = 0;      // --size WxH; 0 x 0: 1024 x 768
    int32_t detail_step = 0;            // --detail D: D = 2^(detail_step / 4), -8 to 8
    const char* detail_text = nullptr;  // D as given
    int32_t view = VIEW_WIREFRAME;      // --view wireframe|shaded|both|levels
    bool view_chosen = false;           // --view given: the shaded views may be shown
    const char* heightmap = nullptr;    // --heightmap FILE: the user's own terrain
    int32_t side = 0;                   // --side N; 0: the terrain's own size
    float vscale = 1.0f;                // --vscale S: vertical scale of an import
    int32_t heights = 0;                // --heights byte|fine: HEIGHTS_* (terrain_source.h); 0 auto
    double scale = 0;                   // --scale METRES: an import's sample spacing
    bool true_scale = false;            // --true-scale: heights in proportion to the spacing
    SunAngles sun;                      // --sun AZIMUTH,ELEVATION: the shaded views' light
};

enum { OPTIONS_RUN = 0, OPTIONS_HELP = 1, OPTIONS_VERSION = 2, OPTIONS_BAD = 3 };

// argv is not changed; getopt's state is reset first, so it may be called
// again (tests do).
int32_t parse_options(int argc, char** argv, Options* options, char* error, size_t error_size);
// --detail D where D is not a step to two decimals: fills `note` with the
// line that says which step was taken ("--detail 3 taken as 2.83, the
// nearest step") and returns true; false (nothing to say) otherwise.
bool detail_note(const Options& options, char* note, size_t note_size);
// The synopsis (for a refusal) and the whole help: every option, every key,
// the files read and written.
void print_usage(FILE* to);
void print_help(FILE* to);
// "flythrough VERSION", the project's version.
const char* program_version();
