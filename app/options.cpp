// options.cpp - the command line: getopt_long into Options, and the help.
#include "app/options.h"

#include "app/terrain_source.h"

#include "app/keys.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#ifndef FLY_VERSION
// Turns the command line into an Options and prints the usage and help texts. parse_options resets
// the Options, then walks argv with getopt_long; the small parsers in the unnamed namespace check
// the values, and the first bad one ends the walk with a one-line message. Rules between options
// are tested only after the walk, so the order of the words does not matter to them. detail_note
// works afterwards, on the filled Options. The text fields point into argv, which must outlive
// them, and the parser's state is getopt's globals, so two calls must not overlap.
#define FLY_VERSION "unknown"
#endif

// The two literals are joined at compile time, so a build that defines FLY_VERSION must give it as
// a quoted string.
const char* program_version() { return "flythrough " FLY_VERSION; }

// The stream is a parameter because main sends this to stderr after a refusal, while print_help
// puts it at the head of the help.
void print_usage(FILE* to)
{
    fputs("usage: flythrough [--play FILE | --bench FILE [--repeat N]] [--log FILE.csv] [--stats]\n"
          "                  [--window] [--size WxH] [--detail D] [--view V] [--sun A,E]\n"
          "                  [--heightmap FILE] [--side N] [--vscale S] [--heights byte|fine]\n"
          "                  [--scale METRES] [--true-scale] [--refine plain|sse]\n"
          "       flythrough --help | --version\n",
          to);
}

// The option text is fixed, but the key list is generated from key_bindings. The ranges quoted in
// the text are separate from the checks in parse_options, so a limit changed there has to be
// changed here too.
void print_help(FILE* to)
{
    print_usage(to);
    fputs("\n"
          "A real-time fly-through over a fractal landscape (or your own heightmap), refined\n"
          "every frame into one triangle strip against the view.\n"
          "\n"
          "Options:\n"
          "  --play FILE         play the recording FILE back after start-up, as P plays rec\n"
          "  --bench FILE        benchmark: play FILE from the start pose, ignoring live input\n"
          "                      but Esc, and print the run's figures (exit 0 at its end, 1 when\n"
          "                      FILE cannot be read or its ticks go back or last over 24 hours,\n"
          "                      3 when Esc cut it short, 4 when the window lost the focus)\n"
          "  --repeat N          with --bench: N runs, each from the start pose, and their spread\n"
          "  --log FILE.csv      one row per frame drawn (run, frame, ms since the run began,\n"
          "                      frame time in ms, tick, strip vertices and indices, producer\n"
          "                      time in us), written when the program ends (exit 1 when it\n"
          "                      cannot be); never the recording or heightmap of the run\n"
          "  --stats             the statistics overlay from the start (Tab toggles it)\n"
          "  --refine R          the refinement routine: plain, or sse (the processor-specific\n"
          "                      one); by default the processor decides\n"
          "  --window            a resizable window instead of full screen (no mode change)\n"
          "  --size WxH          the size of the window or of the full-screen mode (1024x768);\n"
          "                      a full-screen mode the display lacks gives a window instead\n"
          "  --detail D          level of detail: both refinement factors times D, from 0.25 to\n"
          "                      4 in steps of 2^(1/4) (1: the defined refinement)\n"
          "  --view V            the view at start: wireframe (the default), shaded (height\n"
          "                      colours lit by the sun), both (shaded, the wireframe over it)\n"
          "                      or levels (the mesh coloured by refinement level); W cycles\n"
          "                      them.  With --view the pixel format has a depth buffer, which\n"
          "                      the shaded views need; without, they draw into a framebuffer\n"
          "                      object where the driver offers one\n"
          "  --sun A,E           the sun of the shaded views, in degrees: azimuth A from 0 to\n"
          "                      360 (0 toward the first row, 90 toward the last column),\n"
          "                      elevation E from 0 to 90 above the horizon (315,45)\n"
          "  --heightmap FILE    fly over FILE: a PNG (8- or 16-bit grey, RGB or RGBA by\n"
          "                      luminance; palette images are refused), a raw 16-bit\n"
          "                      little-endian square grid (.r16, .raw) or an SRTM tile (.hgt,\n"
          "                      1201 or 3601 square, voids filled from their neighbours);\n"
          "                      resampled (bilinear, one scale for both axes) to --side\n"
          "  --side N            terrain side 2^k + 1 from 17 to 8193 (fractal: 2049; import:\n"
          "                      the smallest that holds the file, at most 8193)\n"
          "  --vscale S          with --heightmap: the file's range maps onto 0 to 255 x S\n"
          "                      height units (1; nothing is cut: heights the format cannot\n"
          "                      hold refuse the import)\n"
          "  --heights F         with --heightmap: byte (256 steps; offsets that would not fit\n"
          "                      their byte are clamped, the import says how many) or fine\n"
          "                      (1/256 of a unit, 0 to 2047 units); by default fine for\n"
          "                      16-bit sources, --true-scale and heights above 255, else byte\n"
          "  --scale METRES      with --heightmap: the file's sample spacing in metres (an\n"
          "                      .hgt tile knows its own: 1 or 3 arc-seconds)\n"
          "  --true-scale        with --heightmap: heights in proportion to the grid spacing\n"
          "                      (samples in metres; a height unit as long as a grid step)\n"
          "  --help              this text;  --version  the version\n"
          "\n"
          "\n",
          to);
    fputs("Keys:\n", to);
    for (int32_t i = 0; i < key_binding_count; i++) {
        // Room for the longest label in the table with space to spare; key_label would cut a
        // longer one to 31 characters.
        char label[32];
        key_label(key_bindings[i], label, sizeof label);
        // Two spaces, 19 padded characters and one space start the action in the same column as
        // the option descriptions above. A label longer than 19 is not cut, it pushes its action
        // to the right.
        fprintf(to, "  %-19s %s\n", label, key_bindings[i].action);
    }
    fputs("  (+ and -: main keyboard or keypad, a step of 2^(1/4); W's shaded views need a depth\n"
          "  buffer: the window's with --view, else a framebuffer object where the driver has\n"
          "  one; during a playback any key ends it)\n"
          "\n"
          "Files, in the directory it starts in:\n"
          "  data/, data.zip     data files: the font (verdana.fnt and its texture), the caches\n"
          "  data/mpd_2k.pt      the terrain cache, written at the first start (delete it to\n"
          "                      regenerate); --side N: data/mpd-N.pt; a heightmap:\n"
          "                      data/<name>-<side>-<hash>.pt (hash of the file and settings),\n"
          "                      .fine.pt for fine heights\n"
          "  stdout.txt          the processor and OpenGL lines, then any font messages\n"
          "  rec                 the input recording (R, S, P)\n"
          "  flythrough-NNNN.png screenshots (F12)\n"
          "\n"
          "Exit status: 0 Esc; 1 a file that cannot be used; 2 bad arguments; 3 a benchmark cut\n"
          "short; 125 a playback reached its end; 255 no OpenGL context; 128+N signal N.\n",
          to);
}

namespace {

// The codes start above every character value, so none can be mistaken for the ':' or '?' that
// getopt_long returns for an error.
enum {
    OPT_PLAY = 1000,
    OPT_BENCH,
    OPT_REPEAT,
    OPT_LOG,
    OPT_STATS,
    OPT_REFINE,
    OPT_WINDOW,
    OPT_SIZE,
    OPT_DETAIL,
    OPT_VIEW,
    OPT_HEIGHTMAP,
    OPT_SIDE,
    OPT_VSCALE,
    OPT_HEIGHTS,
    OPT_SCALE,
    OPT_TRUE_SCALE,
    OPT_SUN,
    OPT_HELP,
    OPT_VERSION,
};

// With a null flag pointer, getopt_long returns the code in the last field. It takes both "--side
// 65" and "--side=65", and also a shortened name while that is unambiguous: "--det" works,
// "--height" does not, as it fits both heightmap and heights. A new row can therefore make a short
// form ambiguous. The row of zeros ends the table and must stay last.
const option long_options[] = {
    {"play", required_argument, nullptr, OPT_PLAY},
    {"bench", required_argument, nullptr, OPT_BENCH},
    {"repeat", required_argument, nullptr, OPT_REPEAT},
    {"log", required_argument, nullptr, OPT_LOG},
    {"stats", no_argument, nullptr, OPT_STATS},
    {"refine", required_argument, nullptr, OPT_REFINE},
    {"window", no_argument, nullptr, OPT_WINDOW},
    {"size", required_argument, nullptr, OPT_SIZE},
    {"detail", required_argument, nullptr, OPT_DETAIL},
    {"view", required_argument, nullptr, OPT_VIEW},
    {"heightmap", required_argument, nullptr, OPT_HEIGHTMAP},
    {"side", required_argument, nullptr, OPT_SIDE},
    {"vscale", required_argument, nullptr, OPT_VSCALE},
    {"heights", required_argument, nullptr, OPT_HEIGHTS},
    {"scale", required_argument, nullptr, OPT_SCALE},
    {"true-scale", no_argument, nullptr, OPT_TRUE_SCALE},
    {"sun", required_argument, nullptr, OPT_SUN},
    {"help", no_argument, nullptr, OPT_HELP},
    {"version", no_argument, nullptr, OPT_VERSION},
    {nullptr, 0, nullptr, 0},
};

// A whole decimal integer in [lo, hi]; `end` receives what follows it.
bool read_int(const char* text, int32_t lo, int32_t hi, int32_t* value, const char** end)
{
    // strtol would skip leading blanks and accept a sign; asking for a digit first refuses " 5",
    // "+5", "-5" and the empty text.
    if (!text || !(*text >= '0' && *text <= '9')) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char* stop = nullptr;
    // Base 10 is fixed, so "010" is ten and not octal eight.
    const long v = strtol(text, &stop, 10);
    // The range is tested while the number is still a long, before the cast to 32 bits could
    // change it. On refusal neither output is written.
    if (errno != 0 || v < lo || v > hi) return false;
    *value = (int32_t)v;
    *end = stop;
    return true;
}

// Like read_int, but nothing may follow the digits. For "12x" it returns false although read_int
// has already stored 12, so callers must go by the result and not by *value.
bool whole_int(const char* text, int32_t lo, int32_t hi, int32_t* value)
{
    const char* end = nullptr;
    // The order matters: `end` is still null when read_int fails, and && keeps it from being read
    // then.
    return read_int(text, lo, hi, value, &end) && *end == 0;
}

// A finite positive decimal number.
bool positive_number(const char* text, double* value)
{
    if (!text || !*text) return false;
    char* end = nullptr;
    const double v = strtod(text, &end);
    // The first test refuses trailing text such as "2x". An overflow like "1e400" comes back as
    // infinity and fails the second, as does "nan"; zero and negative numbers fail the third.
    if (*end != 0 || !std::isfinite(v) || !(v > 0)) return false;
    *value = v;
    return true;
}

// The position of `text` in `names`, or -1.
int32_t choice(const char* text, std::initializer_list<const char*> names)
{
    int32_t i = 0;
    // The match is exact and case-sensitive. Callers give the returned position a meaning, so
    // reordering a list of names changes what its options select.
    for (const char* name : names) {
        if (strcmp(text, name) == 0) return i;
        i++;
    }
    return -1;
}

}  // namespace

// Returns OPTIONS_RUN only when every word was accepted and the combination is allowed. --help and
// --version return as soon as they are met: "--help --side x" shows the help, while "--side x
// --help" is refused at --side. After a refusal `options` may be partly filled and `error` holds
// the message.
int32_t parse_options(int argc, char** argv, Options* options, char* error, size_t error_size)
{
    *options = Options{};
    // Leaves an empty message for the results that are not refusals; error_size must be at least
    // 1.
    error[0] = 0;
    // Writes the message and hands back OPTIONS_BAD, so a case can refuse in one return statement.
    // A value is appended in quotes, as in "flythrough: unknown option '--foo'"; a null value
    // leaves out the quotes as well.
    auto refuse = [&](const char* what, const char* value) {
        snprintf(error, error_size, "flythrough: %s%s%s%s", what, value ? " '" : "",
                 value ? value : "", value ? "'" : "");
        return OPTIONS_BAD;
    };
    optind = 0;  // a full reset, so that a second call parses afresh
    opterr = 0;  // the refusal is ours, in one line
    // The stored values cannot tell whether an option was typed, so these flags do: "--vscale 1"
    // without --heightmap is refused even though 1 is the default. import_given stands for
    // --heights, --scale and --true-scale together.
    bool repeat_given = false, vscale_given = false, import_given = false;
    for (;;) {
        // "+": no reordering of argv, and the first word that is no option ends
        // the options (and is refused below).
        const int c = getopt_long(argc, argv, "+:", long_options, nullptr);
        // Reached at the end of argv, at the first word that is no option, or after "--"; optind
        // then points at the first word left over.
        if (c == -1) break;
        // Null for the options declared with no_argument, whose cases do not read it.
        const char* value = optarg;
        switch (c) {
        case OPT_PLAY: options->play = value; break;
        case OPT_BENCH: options->bench = value; break;
        case OPT_REPEAT:
            if (!whole_int(value, 1, 1000, &options->repeat))
                return refuse("--repeat takes a whole number from 1 to 1000, not", value);
            repeat_given = true;
            break;
        case OPT_LOG: options->log = value; break;
        case OPT_STATS: options->stats = true; break;
        case OPT_REFINE: {
            const int32_t routine = choice(value, {"plain", "sse"});
            if (routine < 0) return refuse("--refine takes plain or sse, not", value);
            options->refine = routine == 0 ? REFINE_PLAIN : REFINE_SSE;
            break;
        }
        case OPT_WINDOW: options->window = true; break;
        case OPT_SIZE: {
            const char* rest = nullptr;
            // For "1024x768" read_int stores 1024 and leaves `rest` at the 'x', and whole_int must
            // then use up "768" to the end. For a bare "1024", `rest` is at the terminator, so the
            // separator test fails before rest + 1 is looked at.
            if (!read_int(value, 64, 16384, &options->width, &rest) ||
                (*rest != 'x' && *rest != 'X') || !whole_int(rest + 1, 64, 16384, &options->height))
                return refuse("--size takes WxH, each from 64 to 16384, not", value);
            break;
        }
        case OPT_DETAIL: {
            // The limits are widened by 0.1 percent, so that a rounded end value still passes.
            // This cannot produce an extra step: 4.004 gives 8.006, which rounds to 8.
            double d = 0;
            // The steps are 2^(k/4); a value between two steps takes the nearer.
            if (!positive_number(value, &d) || d < 0.25 * 0.999 || d > 4.0 * 1.001)
                return refuse("--detail takes a number from 0.25 to 4, not", value);
            // Inverts 2^(k/4): 0.25 gives -8, 1 gives 0 and 4 gives 8. For 1.5, 4 * log2(1.5) is
            // about 2.34, so the step is 2, a factor of about 1.41.
            options->detail_step = (int32_t)std::lround(4.0 * std::log2(d));
            // The text as typed is kept so that detail_note can tell the user when the step
            // differs from it.
            options->detail_text = value;
            break;
        }
        case OPT_VIEW:
            // In the order of VIEW_WIREFRAME, VIEW_SHADED, VIEW_BOTH, VIEW_LEVELS.
            options->view = choice(value, {"wireframe", "shaded", "both", "levels"});
            if (options->view < 0)
                return refuse("--view takes wireframe, shaded, both or levels, not", value);
            // Set even for "--view wireframe", so naming the default view can be told apart from
            // leaving the option out.
            options->view_chosen = true;
            break;
        case OPT_HEIGHTMAP: options->heightmap = value; break;
        case OPT_SIDE:
            // The form 2^k + 1 and the range are the terrain's to refuse.
            if (!whole_int(value, 0, 1 << 30, &options->side))
                return refuse("--side takes a whole number, not", value);
            break;
        case OPT_VSCALE: {
            double s = 0;
            // Numbers above 1e6 are refused here too, before the value is narrowed to float.
            if (!positive_number(value, &s) || s > 1e6)
                return refuse("--vscale takes a positive number, not", value);
            options->vscale = (float)s;
            vscale_given = true;
            break;
        }
        case OPT_HEIGHTS: {
            const int32_t format = choice(value, {"byte", "fine"});
            if (format < 0) return refuse("--heights takes byte or fine, not", value);
            options->heights = format == 0 ? HEIGHTS_BYTE : HEIGHTS_FINE;
            import_given = true;
            break;
        }
        case OPT_SCALE:
            // The number goes straight into options->scale, and the upper limit is tested on the
            // stored value; && skips that test when the parse failed.
            if (!positive_number(value, &options->scale) || options->scale > 1e7)
                return refuse("--scale takes a positive number of metres, not", value);
            import_given = true;
            break;
        case OPT_TRUE_SCALE:
            options->true_scale = true;
            import_given = true;
            break;
        case OPT_SUN:
            if (!parse_sun(value, &options->sun))
                return refuse("--sun takes AZIMUTH,ELEVATION in degrees (0 to 360, 0 to 90), not",
                              value);
            break;
        case OPT_HELP: return OPTIONS_HELP;
        case OPT_VERSION: return OPTIONS_VERSION;
        // The ':' in the option string makes a missing value come back as ':' instead of '?',
        // which allows this separate message. getopt_long has already stepped past the word, so
        // argv[optind - 1] is the option itself, as in a final "--play".
        case ':': return refuse("this option needs a value:", argv[optind - 1]);
        // Besides unknown names, this takes an ambiguous short form and a value given to an option
        // that has none, such as "--stats=1".
        default: return refuse("unknown option", argv[optind - 1]);
        }
    }
    // The option string stops the walk at the first plain word, so "flythrough rec" ends here with
    // 'rec' in the message.
    if (optind < argc) return refuse("unexpected argument", argv[optind]);
    // These combinations can only be judged once the whole line is read, since --repeat may stand
    // before its --bench.
    if (options->play && options->bench)
        return refuse("--play and --bench exclude each other", nullptr);
    if (repeat_given && !options->bench) return refuse("--repeat goes with --bench", nullptr);
    if (vscale_given && !options->heightmap)
        return refuse("--vscale goes with --heightmap", nullptr);
    if (import_given && !options->heightmap)
        return refuse("--heights, --scale and --true-scale go with --heightmap", nullptr);
    return OPTIONS_RUN;
}

// Returns true, with `note` written, only when the step taken differs visibly from the number
// asked for; otherwise `note` is left untouched. It relies on detail_text having passed
// parse_options, and so does not check the number again.
bool detail_note(const Options& options, char* note, size_t note_size)
{
    // Null unless --detail was given.
    if (!options.detail_text) return false;
    // As shown (on screen too): two decimals.  A value that reads as its
    // step there, 1.19 for 2^(1/4), was taken as given.
    char given[32], taken[32];
    snprintf(given, sizeof given, "%.2f", std::strtod(options.detail_text, nullptr));
    // Dividing by 4.0 keeps the fraction; an integer division would turn step 1 into 0 and show
    // 1.00 instead of 1.19.
    snprintf(taken, sizeof taken, "%.2f", std::exp2(options.detail_step / 4.0));
    // Comparing the printed forms hides differences below what is shown. "1.5" becomes "1.50"
    // against "1.41", so it is reported; "1.19" matches its step and is not.
    if (std::strcmp(given, taken) == 0) return false;
    snprintf(note, note_size, "--detail %s taken as %s, the nearest step", options.detail_text,
             taken);
    return true;
}
