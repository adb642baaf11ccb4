// The heightmap import: every format against heights worked out here from
// the samples the test wrote, the offset fit, damaged files, and the
// cache's name.  Every PNG is written by the test itself (libpng).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/os.h"
#include "terrain_build/import.h"
#include "tools/make_heightmap/png_encode.h"

namespace {

struct Imported {
    std::vector<uint8_t> heights;  // empty on failure
    HeightmapReport report;
    std::string error;
};

Imported run_import(const std::vector<uint8_t>& bytes, const char* name, uint32_t side = 0,
                    float vscale = 1.0f)
{
    Imported r;
    char error[200] = "";
    const int32_t kind = heightmap_kind(name, bytes.data(), bytes.size());
    HeightmapInfo info;
    if (read_heightmap_header(bytes.data(), bytes.size(), kind, &info, error, sizeof error) < 0) {
        r.error = error;
        return r;
    }
    if (side == 0) side = heightmap_side(info.width, info.height);
    uint8_t* h = import_heightmap(bytes.data(), bytes.size(), kind, side, vscale, &r.report, error,
                                  sizeof error);
    if (!h) {
        r.error = error;
        return r;
    }
    r.heights.assign(h, h + (size_t)side * side);
    free(h);
    return r;
}

// The byte a sample v of a source with range [lo, hi] becomes at vscale 1.
int expected_level(double v, double lo, double hi)
{
    return (int)std::floor((v - lo) * 255.0 / (hi - lo) + 0.5);
}

// A ramp of 17 x 17 grey samples, 0 at column 0 to `full` at column 16.
PngPicture ramp(int depth, int type, uint16_t full)
{
    PngPicture p;
    p.width = p.height = 17;
    p.depth = depth;
    p.type = type;
    const int channels = type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    for (uint32_t y = 0; y < 17; y++)
        for (uint32_t x = 0; x < 17; x++) {
            p.samples.push_back((uint16_t)(x * full / 16));
            if (channels == 2) p.samples.push_back((uint16_t)(y * 7));  // alpha: ignored
        }
    return p;
}

TEST(Import, GreyPngsOfEveryDepthGiveTheRampTakenAsItIs)
{
    const struct {
        const char* what;
        int depth, type;
        uint16_t full;
        bool interlaced;
    } cases[] = {
        {"8-bit", 8, PNG_COLOR_TYPE_GRAY, 255, false},
        {"16-bit", 16, PNG_COLOR_TYPE_GRAY, 65535, false},
        {"16-bit, uneven range", 16, PNG_COLOR_TYPE_GRAY, 40000, false},
        {"4-bit", 4, PNG_COLOR_TYPE_GRAY, 15, false},
        {"grey with alpha", 8, PNG_COLOR_TYPE_GRAY_ALPHA, 255, false},
        {"interlaced 16-bit", 16, PNG_COLOR_TYPE_GRAY, 65535, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PngPicture p = ramp(c.depth, c.type, c.full);
        p.interlaced = c.interlaced;
        const Imported r = run_import(encode_png(p), "ramp.png");
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.report.side, 17u);
        EXPECT_FALSE(r.report.resampled);
        EXPECT_EQ(r.report.minimum, 0);
        // Fewer than 8 bits are widened to 8 (15 becomes 255).
        EXPECT_EQ(r.report.maximum, c.depth < 8 ? 255 : c.full);
        EXPECT_EQ(r.report.fitted, 0u);  // a ramp needs no fit
        for (uint32_t y = 0; y < 17; y++)
            for (uint32_t x = 0; x < 17; x++)
                ASSERT_EQ(r.heights[y * 17 + x], expected_level(x * c.full / 16, 0, c.full))
                    << x << "," << y;
    }
}

TEST(Import, ColourPngsTakeTheLuminanceOfTheStoredValues)
{
    // Black but for the corners (base vertices, which the fit never moves):
    // red, green, blue and white.
    for (int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        const uint16_t full = depth == 8 ? 255 : 65535;
        PngPicture p;
        p.width = p.height = 17;
        p.depth = depth;
        p.type = PNG_COLOR_TYPE_RGB_ALPHA;
        p.samples.assign(17 * 17 * 4, 0);
        const struct {
            uint32_t x, y;
            uint16_t r, g, b;
            int level;  // 255 * luminance
        } corners[] = {{0, 0, full, 0, 0, 54},
                       {16, 0, 0, full, 0, 182},
                       {16, 16, 0, 0, full, 18},
                       {0, 16, full, full, full, 255}};
        for (const auto& c : corners) {
            uint16_t* px = &p.samples[(c.y * 17 + c.x) * 4];
            px[0] = c.r, px[1] = c.g, px[2] = c.b, px[3] = full;
        }
        const Imported r = run_import(encode_png(p), "colours.png");
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.report.maximum, full);
        for (const auto& c : corners) EXPECT_EQ(r.heights[c.y * 17 + c.x], c.level);
    }
}

TEST(Import, ACoarserOrNonSquareMapIsResampledBilinearWithItsShapeKept)
{
    // 9 x 5 samples, v = 100 x + 10 y: bilinear reproduces a plane exactly.
    // The longer side spans the 17 square (scale 0.5 samples a point), rows
    // beyond the map's 5 are its minimum.
    PngPicture p;
    p.width = 9;
    p.height = 5;
    p.depth = 16;
    for (uint32_t y = 0; y < 5; y++)
        for (uint32_t x = 0; x < 9; x++) p.samples.push_back((uint16_t)(100 * x + 10 * y));
    const Imported r = run_import(encode_png(p), "plane.png");
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.report.side, 17u);
    EXPECT_TRUE(r.report.resampled);
    const double hi = 100 * 8 + 10 * 4;
    std::vector<uint8_t> expected(17 * 17);
    for (uint32_t y = 0; y < 17; y++)
        for (uint32_t x = 0; x < 17; x++)
            expected[y * 17 + x] =
                (uint8_t)(y <= 8 ? expected_level(50.0 * x + 5.0 * y, 0, hi) : 0);
    // The step down to the padding at row 9 is steep: the import fits it.
    int32_t largest = 0;
    EXPECT_EQ(fit_offsets(expected.data(), 17, &largest), r.report.fitted);
    EXPECT_EQ(r.heights, expected);
}

TEST(Import, VscaleFlattensOrExaggeratesAndNeverCuts)
{
    const std::vector<uint8_t> png = encode_png(ramp(16, PNG_COLOR_TYPE_GRAY, 65535));
    const Imported flat = run_import(png, "r.png", 0, 0.5f);
    ASSERT_EQ(flat.error, "");
    EXPECT_EQ(flat.heights[16], 128);  // 127.5 rounds up
    EXPECT_DOUBLE_EQ(flat.report.step, 65535 / 127.5);
    // Twice the scale reaches 510 steps: the byte format refuses rather
    // than cut the top off.
    const Imported steep = run_import(png, "r.png", 0, 2.0f);
    EXPECT_TRUE(steep.heights.empty());
    EXPECT_NE(steep.error.find("byte format holds 0 to 255"), std::string::npos) << steep.error;
}

// Raw files: little-endian unsigned, the side from the size.
std::vector<uint8_t> raw_ramp(uint32_t n)
{
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; y < n; y++)
        for (uint32_t x = 0; x < n; x++) {
            const uint16_t v = (uint16_t)(1000 + 3000 * x / (n - 1));
            bytes.push_back((uint8_t)v);
            bytes.push_back((uint8_t)(v >> 8));
        }
    return bytes;
}

TEST(Import, RawSixteenBitGridsAreLittleEndianSquares)
{
    const Imported r = run_import(raw_ramp(17), "ramp.r16");
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.report.minimum, 1000);
    EXPECT_EQ(r.report.maximum, 4000);
    for (uint32_t x = 0; x < 17; x++)
        EXPECT_EQ(r.heights[5 * 17 + x], expected_level(1000 + 3000 * x / 16, 1000, 4000));
    // .raw is the same format, any case of the extension.
    EXPECT_EQ(run_import(raw_ramp(17), "RAMP.RAW").heights, r.heights);
    // 20 x 20 goes to 33.
    EXPECT_EQ(run_import(raw_ramp(20), "r.r16").report.side, 33u);
}

TEST(Import, SrtmTilesAreBigEndianMetresWithTheirVoidsFilled)
{
    // A plane of 2 m per sample in x and 1 m in y, with a void block of 20 x
    // 20 samples, a void line and scattered voids; filled from around, a
    // plane stays a plane near enough.
    const uint32_t n = 1201;
    std::vector<uint8_t> bytes;
    uint32_t voids = 0;
    for (uint32_t y = 0; y < n; y++)
        for (uint32_t x = 0; x < n; x++) {
            const bool in_block = x >= 500 && x < 520 && y >= 300 && y < 320;
            const bool is_void = in_block || y == 900 || (x * 7 + y * 13) % 1009 == 0;
            voids += is_void;
            const int16_t v = is_void ? (int16_t)-32768 : (int16_t)(2 * x + y - 600);
            bytes.push_back((uint8_t)((uint16_t)v >> 8));
            bytes.push_back((uint8_t)v);
        }
    const Imported r = run_import(bytes, "N47E011.hgt");
    ASSERT_EQ(r.error, "");
    EXPECT_STREQ(r.report.info.unit, "m");
    EXPECT_EQ(r.report.voids_filled, voids);
    EXPECT_EQ(r.report.side, 2049u);
    EXPECT_NEAR(r.report.minimum, -600, 1);
    EXPECT_NEAR(r.report.maximum, 3 * 1200 - 600, 1);
    // The plane at the grid's points: the source point is g * 1200 / 2048.
    int worst = 0;
    for (uint32_t y = 0; y < 2049; y += 7)
        for (uint32_t x = 0; x < 2049; x += 7) {
            const double sx = x * 1200.0 / 2048, sy = y * 1200.0 / 2048;
            const int expected =
                expected_level(2 * sx + sy - 600, r.report.minimum, r.report.maximum);
            worst = std::max(worst, std::abs(r.heights[y * 2049 + x] - expected));
        }
    EXPECT_LE(worst, 2);

    // A tile of voids only has nothing to fill from.
    std::vector<uint8_t> empty(2 * n * n);
    for (size_t i = 0; i < empty.size(); i += 2) empty[i] = 0x80;
    EXPECT_NE(run_import(empty, "void.hgt").error.find("void"), std::string::npos);
}

// --- the fine format -----------------------------------------------------------

struct ImportedFine {
    std::vector<uint32_t> heights;  // empty on failure
    HeightmapReport report;
    std::string error;
};

ImportedFine run_fine(const std::vector<uint8_t>& bytes, const char* name,
                      HeightmapSettings settings = {}, bool fine = true)
{
    ImportedFine r;
    char error[200] = "";
    const int32_t kind = heightmap_kind(name, bytes.data(), bytes.size());
    HeightmapInfo info;
    if (read_heightmap_header(bytes.data(), bytes.size(), kind, &info, error, sizeof error) < 0) {
        r.error = error;
        return r;
    }
    if (settings.side == 0) settings.side = heightmap_side(info.width, info.height);
    const size_t n = (size_t)settings.side * settings.side;
    if (fine) {
        uint32_t* h = import_heightmap_fine(bytes.data(), bytes.size(), kind, settings, &r.report,
                                            error, sizeof error);
        if (h) r.heights.assign(h, h + n);
        free(h);
    } else {
        uint8_t* h = import_heightmap_bytes(bytes.data(), bytes.size(), kind, settings, &r.report,
                                            error, sizeof error);
        if (h) r.heights.assign(h, h + n);
        free(h);
    }
    r.error = error;
    return r;
}

// The fine step a sample v of a source with range [lo, hi] becomes when the
// range spans `units`.
uint32_t expected_fine(double v, double lo, double hi, double units)
{
    return (uint32_t)std::floor((v - lo) * units * 256 / (hi - lo) + 0.5);
}

TEST(ImportFine, SixteenBitSourcesKeepAFineStepOfEverySample)
{
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* name;
        double lo, hi;
        double (*sample)(uint32_t x);
        uint32_t bits;
    } cases[] = {
        {"16-bit PNG", encode_png(ramp(16, PNG_COLOR_TYPE_GRAY, 65535)), "r.png", 0, 65535,
         [](uint32_t x) { return x * 65535.0 / 16; }, 16},
        {"16-bit PNG, uneven range", encode_png(ramp(16, PNG_COLOR_TYPE_GRAY, 40000)), "r.png", 0,
         40000, [](uint32_t x) { return (double)(x * 40000 / 16); }, 16},
        {"8-bit PNG", encode_png(ramp(8, PNG_COLOR_TYPE_GRAY, 255)), "r.png", 0, 255,
         [](uint32_t x) { return (double)(x * 255 / 16); }, 8},
        {"raw", raw_ramp(17), "r.r16", 1000, 4000,
         [](uint32_t x) { return (double)(1000 + 3000 * x / 16); }, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ImportedFine r = run_fine(c.bytes, c.name);
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.report.info.bits, c.bits);
        EXPECT_DOUBLE_EQ(r.report.top, 255.0);
        for (uint32_t x = 0; x < 17; x++)
            ASSERT_EQ(r.heights[5 * 17 + x],
                      expected_fine(std::floor(c.sample(x)), c.lo, c.hi, 255))
                << x;
    }
}

TEST(ImportFine, VscaleReachesAboveTheBytesWithoutACut)
{
    const std::vector<uint8_t> png = encode_png(ramp(16, PNG_COLOR_TYPE_GRAY, 65535));
    HeightmapSettings s;
    s.vscale = 2.0f;
    const ImportedFine r = run_fine(png, "r.png", s);
    ASSERT_EQ(r.error, "");
    for (uint32_t x = 0; x < 17; x++)
        ASSERT_EQ(r.heights[x], expected_fine(x * 65535 / 16, 0, 65535, 510)) << x;
    EXPECT_EQ(r.heights[16], 510u * 256);
    // Beyond what the format holds: refused, never cut.
    s.vscale = 9.0f;
    const ImportedFine high = run_fine(png, "r.png", s);
    EXPECT_TRUE(high.heights.empty());
    EXPECT_NE(high.error.find("fine format holds 0 to 2047"), std::string::npos) << high.error;
}

TEST(ImportFine, TrueScaleMakesAHeightUnitAsLongAsAGridStep)
{
    // The raw ramp rises 3000 over 16 samples; at 10 m a sample that is 300
    // units, whatever the range would have mapped onto.
    HeightmapSettings s;
    s.true_scale = true;
    const ImportedFine unknown = run_fine(raw_ramp(17), "r.r16", s);
    EXPECT_NE(unknown.error.find("--scale"), std::string::npos) << unknown.error;
    s.scale = 10;
    const ImportedFine r = run_fine(raw_ramp(17), "r.r16", s);
    ASSERT_EQ(r.error, "");
    EXPECT_DOUBLE_EQ(r.report.top, 300);
    EXPECT_DOUBLE_EQ(r.report.grid_metres, 10);
    EXPECT_DOUBLE_EQ(r.report.unit_metres, 10);
    for (uint32_t x = 0; x < 17; x++)
        ASSERT_EQ(r.heights[x], expected_fine(1000 + 3000 * x / 16, 1000, 4000, 300)) << x;
    // The byte format cannot hold 300 steps; at 20 m a sample it can.
    EXPECT_NE(run_fine(raw_ramp(17), "r.r16", s, false).error.find("byte format"),
              std::string::npos);
    s.scale = 20;
    const ImportedFine bytes = run_fine(raw_ramp(17), "r.r16", s, false);
    ASSERT_EQ(bytes.error, "");
    EXPECT_EQ(bytes.heights[16], 150u);
    // Resampled to twice the side, a grid step is half a sample.
    s.side = 33;
    EXPECT_DOUBLE_EQ(run_fine(raw_ramp(17), "r.r16", s).report.grid_metres, 10);
}

TEST(ImportFine, AnHgtTileKnowsItsSpacingAndItsMetres)
{
    // 3 arc-seconds: a plane rising 1 m a sample eastwards, to 1025 (a grid
    // step of 1200 / 1024 samples).
    const uint32_t n = 1201;
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; y < n; y++)
        for (uint32_t x = 0; x < n; x++) bytes.push_back(0), bytes.push_back((uint8_t)(x / 5));
    HeightmapSettings s;
    s.side = 1025;
    const ImportedFine plain = run_fine(bytes, "N00E000.hgt", s);
    ASSERT_EQ(plain.error, "");
    EXPECT_NEAR(plain.report.info.grid_metres, 92.61, 1e-9);
    EXPECT_NEAR(plain.report.grid_metres, 92.61 * 1200 / 1024, 1e-9);
    EXPECT_NEAR(plain.report.unit_metres, 240.0 / 255, 1e-12);  // 0 to 240 m onto 255 units
    s.true_scale = true;
    const ImportedFine real = run_fine(bytes, "N00E000.hgt", s);
    ASSERT_EQ(real.error, "");
    EXPECT_NEAR(real.report.top, 240 / (92.61 * 1200 / 1024), 1e-9);
    EXPECT_DOUBLE_EQ(real.report.unit_metres, real.report.grid_metres);
}

TEST(ImportFine, SettingsHashIsTheByteHashForTheByteImportAlone)
{
    const std::vector<uint8_t> a = raw_ramp(17);
    HeightmapSettings s;
    s.side = 17;
    s.vscale = 1.5f;
    const uint64_t byte = heightmap_hash(a.data(), a.size(), 17, 1.5f);
    EXPECT_EQ(heightmap_settings_hash(a.data(), a.size(), s, false), byte);
    s.scale = 30;  // the spacing alone changes no byte height
    EXPECT_EQ(heightmap_settings_hash(a.data(), a.size(), s, false), byte);
    const uint64_t fine = heightmap_settings_hash(a.data(), a.size(), s, true);
    EXPECT_NE(fine, byte);
    s.scale = 31;
    EXPECT_NE(heightmap_settings_hash(a.data(), a.size(), s, true), fine);
    s.true_scale = true;
    EXPECT_NE(heightmap_settings_hash(a.data(), a.size(), s, false), byte);
    char name[96];
    ASSERT_EQ(heightmap_fine_cache_name("maps/alps.png", 17, 0xabc, name, sizeof name), 0);
    EXPECT_STREQ(name, "alps-17-0000000000000abc.fine.pt");
}

// Heights of a vertex's hypotenuse ends, by the bintree's rules, for a
// check of the offsets independent of fit_offsets' own walk: every grid
// point but the nine base vertices, by the kind of point it is.
bool offsets_fit(const std::vector<uint8_t>& h, uint32_t side)
{
    const uint32_t last = side - 1;
    for (uint32_t y = 0; y <= last; y++)
        for (uint32_t x = 0; x <= last; x++) {
            if (x % (last / 2) == 0 && y % (last / 2) == 0) continue;  // base vertices
            uint32_t m = 1;
            while (x % (2 * m) == 0 && y % (2 * m) == 0) m *= 2;
            uint32_t a, b;  // grid indices of the ends
            if ((x / m) % 2 == 1 && (y / m) % 2 == 1) {
                const bool even = (x / (2 * m) + y / (2 * m)) % 2 == 0;
                a = even ? (y - m) * side + x - m : (y - m) * side + x + m;
                b = even ? (y + m) * side + x + m : (y + m) * side + x - m;
            } else if ((x / m) % 2 == 1) {
                a = y * side + x - m, b = y * side + x + m;
            } else {
                a = (y - m) * side + x, b = (y + m) * side + x;
            }
            const int delta = h[y * side + x] - ((h[a] + h[b]) >> 1);
            if (delta < -128 || delta > 127) return false;
        }
    return true;
}

int32_t questions = 0, interrupt_after = 0;
int32_t scripted_interrupt() { return questions++ >= interrupt_after ? 2 : 0; }

// An interrupt at any point of the import (decoding a PNG's rows, the
// resampling, the fit): no grid, the reason "interrupted".
TEST(Import, AnInterruptAtAnyPointGivesNoGrid)
{
    struct Restore {
        ~Restore() { import_interrupt_source = interrupt_received; }
    } restore;
    PngPicture p = ramp(16, PNG_COLOR_TYPE_GRAY, 65535);
    p.width = p.height = 20;  // resampled to 33
    p.samples.assign(400, 300);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {{"map.png", encode_png(p)}, {"map.r16", raw_ramp(20)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        import_interrupt_source = scripted_interrupt;
        interrupt_after = INT32_MAX;
        questions = 0;
        ASSERT_EQ(run_import(c.bytes, c.name).error, "");
        const int32_t asked = questions;
        EXPECT_GE(asked, 33);  // a row at a time
        for (int32_t after = 0; after < asked; after += 5) {
            SCOPED_TRACE(after);
            questions = 0, interrupt_after = after;
            const Imported r = run_import(c.bytes, c.name);
            EXPECT_TRUE(r.heights.empty());
            EXPECT_EQ(r.error, "interrupted");
        }
    }
}

TEST(FitOffsets, ACliffIsClampedOnlyWhereAnOffsetWouldWrap)
{
    // Columns 0 to 8 at 0, 9 to 16 at 255: the vertices next to the edge
    // have ends on both sides.
    const uint32_t side = 17;
    std::vector<uint8_t> cliff(side * side);
    for (uint32_t y = 0; y < side; y++)
        for (uint32_t x = 0; x < side; x++) cliff[y * side + x] = x >= 9 ? 255 : 0;
    ASSERT_FALSE(offsets_fit(cliff, side));
    std::vector<uint8_t> fitted = cliff;
    int32_t largest = 0;
    const uint32_t changed = fit_offsets(fitted.data(), side, &largest);
    EXPECT_TRUE(offsets_fit(fitted, side));
    uint32_t differ = 0;
    int worst = 0;
    for (size_t i = 0; i < cliff.size(); i++) {
        differ += fitted[i] != cliff[i];
        worst = std::max(worst, std::abs(fitted[i] - cliff[i]));
    }
    EXPECT_EQ(changed, differ);
    EXPECT_EQ(largest, worst);
    EXPECT_GT(changed, 0u);
    EXPECT_LE(largest, 128);
    // Far from the edge nothing moves; the nine base vertices never do.
    for (uint32_t y = 0; y < side; y++) {
        EXPECT_EQ(fitted[y * side + 0], 0);
        EXPECT_EQ(fitted[y * side + 16], 255);
    }
    EXPECT_EQ(fitted[8 * side + 8], cliff[8 * side + 8]);
    // Fitted heights fit already: a second run changes nothing.
    std::vector<uint8_t> again = fitted;
    EXPECT_EQ(fit_offsets(again.data(), side, &largest), 0u);
    EXPECT_EQ(again, fitted);
}

TEST(FitOffsets, RandomGridsOfEverySmallSideFitAfterwards)
{
    uint32_t seed = 7;
    for (uint32_t side : {5u, 9u, 17u, 33u, 65u}) {
        std::vector<uint8_t> h(side * side);
        for (auto& v : h) v = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 24);
        fit_offsets(h.data(), side, nullptr);
        EXPECT_TRUE(offsets_fit(h, side)) << side;
    }
}

TEST(Import, DamagedOrUnsupportedFilesAreRefusedWithAReason)
{
    const std::vector<uint8_t> good = encode_png(ramp(16, PNG_COLOR_TYPE_GRAY, 65535));
    ASSERT_EQ(run_import(good, "g.png").error, "");
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
    auto flipped = [&](size_t at) {
        std::vector<uint8_t> b = good;
        b[at] ^= 0x40;
        return b;
    };
    PngPicture palette = ramp(8, PNG_COLOR_TYPE_PALETTE, 255);
    PngPicture tiny = ramp(8, PNG_COLOR_TYPE_GRAY, 255);
    tiny.width = tiny.height = 1;
    tiny.samples.resize(1);
    const std::vector<uint8_t> raw = raw_ramp(17);
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* name;
        const char* says;
    } cases[] = {
        {"empty", {}, "e.png", "PNG"},
        {"signature only", cut(8), "s.png", "truncated"},
        {"cut in the header", cut(20), "h.png", "truncated"},
        {"cut in the image data", cut(good.size() - 30), "d.png", ""},
        {"cut before the end chunk", cut(good.size() - 6), "x.png", ""},
        {"bad header checksum", flipped(29), "c.png", "CRC"},
        {"bad data byte", flipped(good.size() - 40), "b.png", ""},
        {"not a PNG at all", std::vector<uint8_t>(100, 'x'), "n.png", "PNG"},
        {"palette", encode_png(palette), "p.png", "palette"},
        {"1 x 1", encode_png(tiny), "t.png", "2 x 2"},
        {"raw of an odd size", std::vector<uint8_t>(raw.begin(), raw.end() - 1), "r.r16", "square"},
        {"raw not a square", std::vector<uint8_t>(2 * 17 * 16), "r.raw", "square"},
        {"hgt of another size", std::vector<uint8_t>(2 * 1200 * 1200), "t.hgt", "1201"},
        {"unknown kind", raw, "heights.dat", "unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Imported r = run_import(c.bytes, c.name);
        EXPECT_TRUE(r.heights.empty());
        EXPECT_NE(r.error, "");
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
    }
}

TEST(Import, APngThatClaimsMoreThanItsBytesCanHoldIsRefusedBeforeDecoding)
{
    // A valid header for 16384 x 16384 16-bit grey samples (512 MiB) in a
    // file of a few hundred bytes: refused from the header alone.
    PngPicture p;
    p.width = p.height = 16;
    p.depth = 16;
    p.samples.assign(16 * 16, 0);
    std::vector<uint8_t> bytes = encode_png(p);
    // IHDR's width and height at bytes 16 and 20 (big-endian), then its CRC.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; k++) bytes[at + k] = (uint8_t)(v >> (24 - 8 * k));
    };
    put32(16, 16384);
    put32(20, 16384);
    put32(29, (uint32_t)crc32(0, bytes.data() + 12, 17));
    char error[200] = "";
    HeightmapInfo info;
    EXPECT_EQ(read_heightmap_header(bytes.data(), bytes.size(), HEIGHTMAP_PNG, &info, error,
                                    sizeof error),
              -1);
    EXPECT_NE(std::string(error).find("too short"), std::string::npos) << error;
    // And one past libpng's user limit is refused by libpng itself.
    put32(16, 16385);
    put32(29, (uint32_t)crc32(0, bytes.data() + 12, 17));
    EXPECT_EQ(read_heightmap_header(bytes.data(), bytes.size(), HEIGHTMAP_PNG, &info, error,
                                    sizeof error),
              -1);
}

TEST(TerrainSides, TheSmallestSideThatHoldsTheMapFrom17To8193)
{
    const struct {
        uint32_t w, h, side;
    } cases[] = {{2, 2, 17},       {17, 17, 17},       {18, 5, 33},     {5, 18, 33},
                 {640, 480, 1025}, {1201, 1201, 2049}, {2049, 3, 2049}, {3601, 3601, 4097},
                 {8193, 10, 8193}, {8194, 8194, 8193}, {16384, 1, 8193}};
    for (const auto& c : cases) EXPECT_EQ(heightmap_side(c.w, c.h), c.side) << c.w << "x" << c.h;
    for (uint32_t s : {17u, 33u, 2049u, 4097u, 8193u}) EXPECT_TRUE(terrain_side_valid(s)) << s;
    for (uint32_t s : {0u, 5u, 9u, 16u, 18u, 2048u, 2050u, 8192u, 16385u, 4294967295u})
        EXPECT_FALSE(terrain_side_valid(s)) << s;
}

TEST(CacheName, TheHashFollowsTheBytesAndEverySetting)
{
    const std::vector<uint8_t> a = raw_ramp(17);
    std::vector<uint8_t> b = a;
    b[b.size() / 2] ^= 1;
    std::vector<uint8_t> longer = a;
    longer.push_back(0);
    const uint64_t base = heightmap_hash(a.data(), a.size(), 17, 1.0f);
    EXPECT_EQ(heightmap_hash(a.data(), a.size(), 17, 1.0f), base);
    EXPECT_NE(heightmap_hash(b.data(), b.size(), 17, 1.0f), base);
    EXPECT_NE(heightmap_hash(longer.data(), longer.size(), 17, 1.0f), base);
    EXPECT_NE(heightmap_hash(a.data(), a.size() - 1, 17, 1.0f), base);
    EXPECT_NE(heightmap_hash(a.data(), a.size(), 33, 1.0f), base);
    EXPECT_NE(heightmap_hash(a.data(), a.size(), 17, 1.5f), base);
    // Every byte of a large file counts, the last ones too.
    std::vector<uint8_t> big(100003, 7), big2 = big;
    big2.back() = 8;
    EXPECT_NE(heightmap_hash(big.data(), big.size(), 17, 1.0f),
              heightmap_hash(big2.data(), big2.size(), 17, 1.0f));
}

TEST(CacheName, OutsideNamesAreMadePlainAndBounded)
{
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"alps.png", "alps-2049-00000000000000ab.pt"},
        {"/maps/dir.d/alps.v2.png", "alps.v2-2049-00000000000000ab.pt"},
        {"../../etc/pass wd;rm -rf.png", "pass_wd_rm_-rf-2049-00000000000000ab.pt"},
        {"C:\\maps\\tile.hgt", "tile-2049-00000000000000ab.pt"},
        {"maps/.png", ".png-2049-00000000000000ab.pt"},  // a name, not an extension
        {"maps/", "heightmap-2049-00000000000000ab.pt"},
        {".hidden", ".hidden-2049-00000000000000ab.pt"},
        {"h\xc3\xb6he.png", "h__he-2049-00000000000000ab.pt"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.png",
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa-2049-00000000000000ab.pt"},
    };
    for (const auto& c : cases) {
        char out[96];
        ASSERT_EQ(heightmap_cache_name(c.path, 2049, 0xab, out, sizeof out), 0) << c.path;
        EXPECT_STREQ(out, c.expected);
    }
    char small[10];
    EXPECT_EQ(heightmap_cache_name("alps.png", 2049, 1, small, sizeof small), -1);
}

}  // namespace
