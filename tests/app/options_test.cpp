// The command line: what each option sets, and what is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/terrain_source.h"

namespace {

// Feeds command lines to parse_options and checks what comes back: the result code, the filled
// Options and the error text. The helper parse turns a list of words into an argv and returns all
// three together in a Parsed, which also owns the words. The string options are pointers into
// those words, so they can be read only while their Parsed lives. The tests cover the defaults,
// accepted values, the rounding of --detail and its note, help and version, refusals, and a second
// parse after a first.
struct Parsed {
    int32_t result;
    Options options;
    std::string error;
    // The options point into the words: kept, and in place when moved.
    std::unique_ptr<std::vector<std::string>> words;
};

// Takes only the words after the program's name, which it adds itself, so parse({}) stands for a
// start without arguments.
Parsed parse(std::vector<std::string> words)
{
    Parsed p;
    p.words = std::make_unique<std::vector<std::string>>(std::move(words));
    // The name goes in before any pointer is taken: inserting moves the strings and may reallocate
    // the vector, and pointers collected earlier would dangle.
    p.words->insert(p.words->begin(), "flythrough");
    std::vector<char*> argv;
    for (std::string& w : *p.words) argv.push_back(w.data());
    // The closing null follows the convention of main's argv; it is not counted, since the count
    // passed on is the size of words.
    argv.push_back(nullptr);
    char error[256];
    p.result = parse_options((int)p.words->size(), argv.data(), &p.options, error, sizeof error);
    // Copied whatever the result, so parse_options has to leave a terminated string here on
    // success too.
    p.error = error;
    return p;
}

TEST(Options, NoneGiveTheDefinedProgram)
{
    const Parsed p = parse({});
    ASSERT_EQ(p.result, OPTIONS_RUN);
    EXPECT_EQ(p.options.play, nullptr);
    EXPECT_EQ(p.options.bench, nullptr);
    EXPECT_EQ(p.options.repeat, 1);
    EXPECT_FALSE(p.options.window);
    EXPECT_FALSE(p.options.stats);
    EXPECT_EQ(p.options.refine, REFINE_AUTO);
    EXPECT_EQ(p.options.width, 0);
    EXPECT_EQ(p.options.detail_step, 0);
    EXPECT_EQ(p.options.view, VIEW_WIREFRAME);
    EXPECT_EQ(p.options.heightmap, nullptr);
    EXPECT_EQ(p.options.side, 0);
    EXPECT_EQ(p.options.vscale, 1.0f);
    EXPECT_EQ(p.options.sun.azimuth, 315.0f);
    EXPECT_EQ(p.options.sun.elevation, 45.0f);
}

// Assigning to p frees the words of the parse before it, so the string options of each command
// line have to be checked before the next one is parsed.
TEST(Options, ValuesTheyTake)
{
    Parsed p = parse({"--play", "demo.rec", "--window", "--size", "800x600", "--stats"});
    ASSERT_EQ(p.result, OPTIONS_RUN) << p.error;
    EXPECT_STREQ(p.options.play, "demo.rec");
    EXPECT_TRUE(p.options.window);
    EXPECT_TRUE(p.options.stats);
    EXPECT_EQ(p.options.width, 800);
    EXPECT_EQ(p.options.height, 600);

    p = parse({"--bench", "a.rec", "--repeat", "3", "--log", "frames.csv", "--view", "both"});
    ASSERT_EQ(p.result, OPTIONS_RUN) << p.error;
    EXPECT_STREQ(p.options.bench, "a.rec");
    EXPECT_EQ(p.options.repeat, 3);
    EXPECT_STREQ(p.options.log, "frames.csv");
    EXPECT_EQ(p.options.view, VIEW_BOTH);

    for (const auto& [value, refine] : {std::pair{"plain", REFINE_PLAIN}, {"sse", REFINE_SSE}}) {
        p = parse({"--refine", value});
        ASSERT_EQ(p.result, OPTIONS_RUN) << p.error;
        EXPECT_EQ(p.options.refine, refine) << value;
    }

    // --side=4097 covers the joined spelling, name and value in one word, beside the spelling in
    // two words.
    p = parse({"--heightmap", "hill.png", "--side=4097", "--vscale", "2.5"});
    ASSERT_EQ(p.result, OPTIONS_RUN) << p.error;
    EXPECT_STREQ(p.options.heightmap, "hill.png");
    EXPECT_EQ(p.options.side, 4097);
    // Exact comparison works for fractions like 2.5, 30.5 and 12.5 because binary floating point
    // holds them without rounding.
    EXPECT_EQ(p.options.vscale, 2.5f);
    EXPECT_EQ(p.options.heights, HEIGHTS_AUTO);
    EXPECT_FALSE(p.options.true_scale);

    p = parse({"--heightmap", "n.hgt", "--heights", "byte", "--scale", "30.5", "--true-scale"});
    ASSERT_EQ(p.result, OPTIONS_RUN) << p.error;
    EXPECT_EQ(p.options.heights, HEIGHTS_BYTE);
    EXPECT_EQ(p.options.scale, 30.5);
    EXPECT_TRUE(p.options.true_scale);
    EXPECT_EQ(parse({"--heightmap", "a", "--heights=fine"}).options.heights, HEIGHTS_FINE);

    p = parse({"--sun", "90,12.5", "--view", "levels"});
    ASSERT_EQ(p.result, OPTIONS_RUN) << p.error;
    EXPECT_EQ(p.options.sun.azimuth, 90.0f);
    EXPECT_EQ(p.options.sun.elevation, 12.5f);
    EXPECT_EQ(p.options.view, VIEW_LEVELS);

    // Detail: the steps 2^(k/4), a value between two taking the nearer.
    const struct {
        const char* value;
        int32_t step;
    } details[] = {{"1", 0},    {"2", 4},    {"4", 8},   {"0.25", -8},
                   {"0.5", -4}, {"1.19", 1}, {"1.1", 1}, {"1.05", 0}};
    // The step is k = 4 * log2(value), rounded: 2 gives 4 and 0.25 gives -8, while 1.1 gives about
    // 0.55 and so 1, and 1.05 gives about 0.28 and so 0.
    for (const auto& d : details) {
        p = parse({"--detail", d.value});
        ASSERT_EQ(p.result, OPTIONS_RUN) << d.value << ": " << p.error;
        EXPECT_EQ(p.options.detail_step, d.step) << d.value;
    }
}

// A value between two steps is said to have been taken as the nearer one;
// a step, as shown to two decimals, says nothing.
TEST(Options, DetailBetweenStepsIsSaid)
{
    // 3 lies at k = 6.34, so step 6 is taken, 2^(6/4) = 2.83. 1.189 needs no note because step 1
    // is 1.1892, and both show as 1.19.
    const struct {
        const char* value;
        const char* note;  // null: nothing to say
    } cases[] = {
        {"3", "--detail 3 taken as 2.83, the nearest step"},
        {"1.1", "--detail 1.1 taken as 1.19, the nearest step"},
        {"0.26", "--detail 0.26 taken as 0.25, the nearest step"},
        {"2", nullptr},
        {"4.0", nullptr},
        {"1.19", nullptr},
        {"1.189", nullptr},
        {"0.25", nullptr},
    };
    for (const auto& c : cases) {
        const Parsed p = parse({"--detail", c.value});
        ASSERT_EQ(p.result, OPTIONS_RUN) << c.value;
        char note[96] = {};
        EXPECT_EQ(detail_note(p.options, note, sizeof note), c.note != nullptr) << c.value;
        // With no note expected both sides become empty strings, so the buffer's content is
        // compared only where there is a note.
        EXPECT_STREQ(c.note ? note : "", c.note ? c.note : "");
    }
    char note[96];
    // Without --detail there is nothing to report. The temporary Parsed lives until the whole
    // expression ends, so its options are still valid inside the call.
    EXPECT_FALSE(detail_note(parse({}).options, note, sizeof note));
}

TEST(Options, HelpAndVersion)
{
    EXPECT_EQ(parse({"--help"}).result, OPTIONS_HELP);
    // A valid option ahead of --version does not turn the result into a run.
    EXPECT_EQ(parse({"--play", "x", "--version"}).result, OPTIONS_VERSION);
    EXPECT_STRNE(program_version(), "flythrough unknown");
}

TEST(Options, RefusedWithOneLine)
{
    // Several entries mark the edges of ranges whose inner side ValuesTheyTake accepts: --detail
    // takes 0.25 and 4 but not 0.1 or 8. Others are options that need a companion, such as
    // --repeat without --bench.
    const std::vector<std::vector<std::string>> refused = {
        {"--bogus"},
        {"--play"},            // no value
        {"--play", "a", "b"},  // a stray word
        {"stray"},
        {"--play", "a", "--bench", "b"},
        {"--repeat", "2"},  // without --bench
        {"--bench", "a", "--repeat", "0"},
        {"--bench", "a", "--repeat", "x"},
        {"--size", "800"},
        {"--size", "800x"},
        {"--size", "10x10"},
        {"--size", "800x600x"},
        {"--detail", "8"},
        {"--detail", "0.1"},
        {"--detail", "-1"},
        {"--detail", "nan"},
        {"--view", "solid"},
        {"--refine", "3dnow"},
        {"--side", "big"},
        {"--side", "-17"},
        {"--heightmap", "a", "--vscale", "0"},
        {"--heightmap", "a", "--vscale", "inf"},
        {"--vscale", "2"},  // without --heightmap
        {"--heightmap", "a", "--heights", "float"},
        {"--heightmap", "a", "--scale", "0"},
        {"--heightmap", "a", "--scale", "ten"},
        {"--heights", "fine"},  // without --heightmap
        {"--scale", "30"},
        {"--true-scale"},
        {"--sun", "315"},
        {"--sun", "315,95"},
        {"--sun", "east"},
        {"--sun"},
    };
    for (const auto& words : refused) {
        const Parsed p = parse(words);
        // The label is only the first word, so entries that begin alike, such as the four for
        // --size, look the same in a failure.
        EXPECT_EQ(p.result, OPTIONS_BAD) << words[0];
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        EXPECT_EQ(p.error.rfind("flythrough: ", 0), 0u) << p.error;
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
    }
}

// Each call to parse fills a new Options, so a window flag seen in the second could not have come
// from its own command line.
TEST(Options, ASecondParseStartsAfresh)
{
    ASSERT_EQ(parse({"--window", "--play", "a"}).result, OPTIONS_RUN);
    const Parsed p = parse({"--play", "b"});
    ASSERT_EQ(p.result, OPTIONS_RUN);
    EXPECT_STREQ(p.options.play, "b");
    EXPECT_FALSE(p.options.window);
}

}  // namespace
