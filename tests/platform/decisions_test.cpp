// Pure decisions of the platform layer: display mode, extension search,
// clock arithmetic, key codes, processor identification.
#include "platform/cpu.h"
#include "platform/depth_target.h"
#include "platform/input.h"
#include "platform/platform.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Drives decision functions with tables of inputs and expected results, one call per row, then
// runs a few functions on the real machine. The table tests need no window or driver, because the
// state of display, keyboard or processor is passed in. Processor replies come from a scripted
// FakeCpu, which the test selects through a global pointer before each call. The clock, processor
// and thread tests depend on real time or a real thread, so they use wide bounds and join before
// they compare.
struct ModeCase {
    const char* what;
    DisplayMode desktop;
    int32_t width, height, bits, fullscreen;
    DisplayMode expected;
};

TEST(DisplayMode, DecisionFollowsDepthSizeAndFullScreen)
{
    // Expected wherever the desktop mode cannot be kept: the requested size and depth with nonzero
    // fields. A kept desktop mode comes back with fields 0.
    const DisplayMode changed{1024, 768, 16, 0x1C0000};
    // Full screen keeps the desktop mode only if width, height and depth are all equal. A window
    // also needs equal depth, but the desktop may be larger: 1280 x 1024 x 16 is kept for a 1024 x
    // 768 window and changed for full screen.
    const ModeCase cases[] = {
        {"same mode, full screen", {1024, 768, 16, 0}, 1024, 768, 16, 1, {1024, 768, 16, 0}},
        {"larger desktop, full screen", {1280, 1024, 16, 0}, 1024, 768, 16, 1, changed},
        {"larger desktop, windowed", {1280, 1024, 16, 0}, 1024, 768, 16, 0, {1280, 1024, 16, 0}},
        {"32-bit desktop, full screen", {1024, 768, 32, 0}, 1024, 768, 16, 1, changed},
        {"32-bit desktop, windowed", {1280, 1024, 32, 0}, 1024, 768, 16, 0, changed},
        {"desktop too narrow, windowed", {800, 1024, 16, 0}, 1024, 768, 16, 0, changed},
        {"desktop too low, windowed", {1280, 600, 16, 0}, 1024, 768, 16, 0, changed},
        {"only height differs, full screen", {1024, 1024, 16, 0}, 1024, 768, 16, 1, changed},
        {"any nonzero flag is full screen", {1280, 1024, 16, 0}, 1024, 768, 16, -5, changed},
    };
    for (const ModeCase& c : cases) {
        DisplayMode got = choose_display_mode(c.desktop, c.width, c.height, c.bits, c.fullscreen);
        EXPECT_EQ(got.width, c.expected.width) << c.what;
        EXPECT_EQ(got.height, c.expected.height) << c.what;
        EXPECT_EQ(got.bits_per_pixel, c.expected.bits_per_pixel) << c.what;
        EXPECT_EQ(got.fields, c.expected.fields) << c.what;
    }
}

// Requested size x offered modes x window or full screen.
TEST(DisplayMode, PlanTakesFullScreenOnlyInAModeOfTheRequestedSize)
{
    const DisplayMode xga16{1024, 768, 16, 0}, xga24{1024, 768, 24, 0};
    const DisplayMode sxga24{1280, 1024, 24, 0}, svga24{800, 600, 24, 0};
    const DisplayMode xvfb_xga[] = {xga24};  // Xvfb offers its screen's size alone
    const DisplayMode xvfb_sxga[] = {sxga24};
    // None of these modes has 16 bits, yet the 1024 x 768 and 800 x 600 requests at 16 bits still
    // get full screen: an offered mode is matched by size alone.
    const DisplayMode monitor[] = {{1920, 1080, 32, 0}, sxga24, xga24, svga24};
    struct Offer {
        const DisplayMode* modes;
        int32_t count;
    };
    // The empty offer is a null pointer with count 0. Full screen still works with it when the
    // current mode already has the requested size.
    const Offer none{nullptr, 0}, xga{xvfb_xga, 1}, sxga{xvfb_sxga, 1}, many{monitor, 4};
    const DisplayMode changed_xga{1024, 768, 16, 0x1C0000};
    // The rows give expected as fullscreen, fell_back, mode, width, height. fell_back is 1 only
    // where full screen was asked for and a window came out, so a requested window has 0 in both
    // flags.
    struct Case {
        const char* what;
        DisplayMode current;
        Offer offer;
        int32_t usable_w, usable_h, width, height, fullscreen;
        ScreenPlan expected;
    };
    // clang-format off
    const Case cases[] = {
        {"the defined mode on its own display", xga16, {&xga16, 1}, 1024, 768, 1024, 768, 1,
         {1, 0, xga16, 1024, 768}},
        {"same size, deeper colour (Xvfb 24-bit)", xga24, xga, 1024, 768, 1024, 768, 1,
         {1, 0, changed_xga, 1024, 768}},
        {"same size, no list at all", xga24, none, 1024, 768, 1024, 768, 1,
         {1, 0, changed_xga, 1024, 768}},
        {"a monitor that offers 1024 x 768", sxga24, many, 1280, 1024, 1024, 768, 1,
         {1, 0, changed_xga, 1024, 768}},
        {"a monitor that offers 800 x 600", sxga24, many, 1280, 1024, 800, 600, 1,
         {1, 0, {800, 600, 16, 0x1C0000}, 800, 600}},
        {"1280 x 1024 alone: a window, not a corner", sxga24, sxga, 1280, 1024, 1024, 768, 1,
         {0, 1, sxga24, 1024, 768}},
        {"800 x 600 on 1024 x 768 alone", xga24, xga, 1024, 768, 800, 600, 1,
         {0, 1, xga24, 800, 600}},
        {"too large for the display: cut to it", xga24, xga, 1024, 768, 1280, 1024, 1,
         {0, 1, xga24, 1024, 768}},
        {"800 x 600 alone, the defined request", svga24, {&svga24, 1}, 800, 600, 1024, 768, 1,
         {0, 1, svga24, 800, 600}},
        {"window: the desktop mode stays", sxga24, many, 1280, 1024, 1024, 768, 0,
         {0, 0, sxga24, 1024, 768}},
        {"window of another depth: no change", xga16, many, 1024, 768, 640, 480, 0,
         {0, 0, xga16, 640, 480}},
        {"window within the usable area (a panel)", sxga24, many, 1280, 994, 1600, 1200, 0,
         {0, 0, sxga24, 1280, 994}},
        {"window, usable area unknown: as asked", sxga24, none, 0, 0, 1600, 1200, 0,
         {0, 0, sxga24, 1600, 1200}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // The depth asked for is 16 in every row. A window keeps the current mode even at 24 bits,
        // unlike choose_display_mode(), and its size is cut to the usable area: 1600 x 1200 within
        // 1280 x 994 becomes 1280 x 994. A usable area of 0 x 0 cuts nothing.
        const ScreenPlan got = plan_screen(c.current, c.offer.modes, c.offer.count, c.usable_w,
                                           c.usable_h, c.width, c.height, 16, c.fullscreen);
        const ScreenPlan& e = c.expected;
        EXPECT_EQ(got.fullscreen, e.fullscreen) << c.what;
        EXPECT_EQ(got.fell_back, e.fell_back) << c.what;
        EXPECT_EQ(got.width, e.width) << c.what;
        EXPECT_EQ(got.height, e.height) << c.what;
        EXPECT_EQ(got.mode.width, e.mode.width) << c.what;
        EXPECT_EQ(got.mode.height, e.mode.height) << c.what;
        EXPECT_EQ(got.mode.bits_per_pixel, e.mode.bits_per_pixel) << c.what;
        EXPECT_EQ(got.mode.fields, e.mode.fields) << c.what;
    }
}

TEST(Extensions, WholeWordSearch)
{
    // The order matters: a text search for GL_NV_fence first hits the start of GL_NV_fence_ext, so
    // the search has to go on after a rejected hit instead of returning 0.
    const char* list = "GL_ARB_multitexture GL_NV_fence_ext GL_NV_fence GL_EXT_bgra";
    struct Case {
        const char* name;
        int32_t expected;
    } cases[] = {
        {"GL_ARB_multitexture", 1},  // first entry
        {"GL_EXT_bgra", 1},          // last entry
        {"GL_NV_fence", 1},          // partial occurrence comes before the whole one
        {"GL_ARB", 0},               // only the beginning of a longer name
        {"ARB_multitexture", 0},     // only the end of a longer name
        {"EXT_bgra", 0},
        {"GL_EXT_bgr", 0},
        {"GL_NV_fence GL_EXT_bgra", 0},  // contains a space
        {"", 0},
        {nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(extension_in_list(list, c.name), c.expected) << (c.name ? c.name : "(null)");
    // A one-word list has no space on either side of the match, so both ends of the string must
    // count as word boundaries.
    EXPECT_EQ(extension_in_list("GL_NV_fence", "GL_NV_fence"), 1);
    EXPECT_EQ(extension_in_list("", "GL_NV_fence"), 0);
    EXPECT_EQ(extension_in_list(nullptr, "GL_NV_fence"), 0);
}

// The product is rounded to single precision, then to an integer with ties to even, and the low 32
// bits are kept. Computing in double would break the 2^24 rows: (2^25 + 2) * 0.5 would give 2^24 +
// 1 instead of 2^24.
TEST(Clock, SingleRoundedProductNearestEvenLow32Bits)
{
    // In the last row 1e-6f is slightly below one millionth, so the exact product is about
    // 3599999.99. Single precision has steps of 0.25 there, which brings it to 3600000.
    struct Case {
        uint64_t count;
        float factor;
        uint32_t expected;
    } cases[] = {
        {0, 0.5f, 0},
        {3, 0.5f, 2},  // 1.5: ties go to even
        {5, 0.5f, 2},  // 2.5
        {7, 0.5f, 4},  // 3.5
        {1499999, 1e-6f, 1},
        {(1ull << 25) + 2, 0.5f, 1u << 24},         // 2^24 + 1 has no single-precision value
        {(1ull << 25) + 6, 0.5f, (1u << 24) + 4},   // 2^24 + 3: to the even neighbour
        {(1ull << 32) + 1024, 1.0f, 1024},          // wraps modulo 2^32
        {3600ull * 1000000000ull, 1e-6f, 3600000},  // one hour of a nanosecond counter
    };
    for (const Case& c : cases)
        EXPECT_EQ(clock_ms_from_count(c.count, c.factor), c.expected) << c.count;
}

TEST(Clock, StartsNearZeroAndAdvances)
{
    uint32_t start = clock_ms();
    EXPECT_LT(start, 60000u);  // origin taken when the program started
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Unsigned subtraction gives the right distance even if the clock wraps between the two
    // readings.
    uint32_t elapsed = clock_ms() - start;
    // One millisecond of slack covers the rounding of the readings. The upper bound leaves room
    // for a loaded machine but catches a wrong unit: 20 ms counted in microseconds would be 20000.
    EXPECT_GE(elapsed, 19u);
    EXPECT_LT(elapsed, 5000u);
}

// The layout's keycode decides where it has a Windows code, so a plus on the right bracket key
// gives 187. Otherwise the physical key does, as for the Cyrillic letter. Zero means that the key
// has no code to report.
TEST(KeyCodes, SdlKeysBecomeWindowsVirtualKeys)
{
    // numlock matters for keypad digits: KP_5 is 101 with it and 12 without. KP_MINUS stays 109
    // with it off. The F12 and F13 rows guard a seam: SDL's codes jump between these keys, while
    // the Windows codes run on from 123 to 124.
    struct Case {
        int32_t keycode, scancode, numlock;
        uint32_t vk;
    } cases[] = {
        {'a', SDL_SCANCODE_A, 0, 'A'},
        {'r', SDL_SCANCODE_R, 0, 82},
        {'z', SDL_SCANCODE_Z, 0, 'Z'},
        {'0', SDL_SCANCODE_0, 0, 48},
        {'8', SDL_SCANCODE_8, 0, 56},
        {'9', SDL_SCANCODE_9, 0, 57},
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, 27},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, 0, 13},
        {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 0, 13},
        {SDLK_SPACE, SDL_SCANCODE_SPACE, 0, 32},
        {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, 8},
        {SDLK_TAB, SDL_SCANCODE_TAB, 0, 9},
        {SDLK_F1, SDL_SCANCODE_F1, 0, 112},
        {SDLK_F12, SDL_SCANCODE_F12, 0, 123},
        {SDLK_F13, SDL_SCANCODE_F13, 0, 124},
        {SDLK_F24, SDL_SCANCODE_F24, 0, 135},
        {SDLK_LEFT, SDL_SCANCODE_LEFT, 0, 37},
        {SDLK_UP, SDL_SCANCODE_UP, 0, 38},
        {SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, 39},
        {SDLK_DOWN, SDL_SCANCODE_DOWN, 0, 40},
        {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, 0, 33},
        {SDLK_DELETE, SDL_SCANCODE_DELETE, 0, 46},
        {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 0, 16},
        {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, 0, 16},
        {SDLK_RCTRL, SDL_SCANCODE_RCTRL, 0, 17},
        {SDLK_KP_5, SDL_SCANCODE_KP_5, 1, 101},
        {SDLK_KP_5, SDL_SCANCODE_KP_5, 0, 12},  // Num Lock off: the navigation code
        {SDLK_KP_7, SDL_SCANCODE_KP_7, 0, 36},
        {SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, 1, 110},
        {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, 1, 107},
        {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, 0, 186},
        {SDLK_MINUS, SDL_SCANCODE_MINUS, 0, 189},
        {SDLK_EQUALS, SDL_SCANCODE_EQUALS, 0, 187},      // + on a US keyboard
        {SDLK_PLUS, SDL_SCANCODE_RIGHTBRACKET, 0, 187},  // German layout: its own + key
        {SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, 0, 109},
        {SDLK_HOME, SDL_SCANCODE_HOME, 0, 36},
        {SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, 0, 222},
        {0x0444, SDL_SCANCODE_A, 0, 'A'},      // Cyrillic letter on the A key
        {'&', SDL_SCANCODE_1, 0, '1'},         // French layout, the 1 key
        {SDLK_LALT, SDL_SCANCODE_LALT, 0, 0},  // system key, dropped
        {SDLK_MODE, SDL_SCANCODE_MODE, 0, 0},
        {SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(virtual_key_from_sdl(c.keycode, c.scancode, c.numlock), c.vk)
            << "keycode " << c.keycode;
}

// A scripted processor for identify_with().
struct FakeCpu {
    // fake_cpuid() copies exactly 12 bytes from here, so a shorter string would be read past its
    // end.
    const char* vendor;  // 12 characters
    uint32_t signature;  // EAX of leaf 1
    // Highest extended leaf the processor reports. With 0x80000000 the brand and flag bits of the
    // row must be ignored, although fake_cpuid() would still return them.
    uint32_t max_extended;
    const char* brand;  // up to 48 characters
    // The expected flag is 1 for 0xC0400000 and 0 once bit 22 (0xC0000000) or bit 30 (0x80400000)
    // is missing.
    uint32_t edx_extended;
};
// fake_cpuid() has no parameter for its script, so it reads it from here. Null until a test sets
// it; the FakeCpu must outlive the call.
const FakeCpu* fake_cpu;

void fake_cpuid(uint32_t leaf, uint32_t r[4])
{
    // Leaves without a script answer zero in all four registers. The size is written out because r
    // is a pointer here and sizeof(r) would not give 16.
    std::memset(r, 0, 16);
    if (leaf == 0) {
        // r holds EAX, EBX, ECX, EDX, but CPUID spreads the vendor over EBX, EDX, ECX.
        // "GenuineIntel" thus becomes "Genu" in r[1], "ineI" in r[3] and "ntel" in r[2].
        std::memcpy(&r[1], fake_cpu->vendor, 4);
        std::memcpy(&r[3], fake_cpu->vendor + 4, 4);
        std::memcpy(&r[2], fake_cpu->vendor + 8, 4);
    } else if (leaf == 1) {
        r[0] = fake_cpu->signature;
    } else if (leaf == 0x80000000u) {
        r[0] = fake_cpu->max_extended;
    } else if (leaf == 0x80000001u) {
        r[3] = fake_cpu->edx_extended;
    } else if (leaf >= 0x80000002u && leaf <= 0x80000004u) {
        // Zero padding ends a short brand. One of 48 characters fills the block and has no
        // terminator, so the code under test must add its own.
        char block[48] = {};
        std::memcpy(block, fake_cpu->brand, std::min<size_t>(48, std::strlen(fake_cpu->brand)));
        // Each leaf carries 16 characters; 0x80000003 returns bytes 16 to 31.
        std::memcpy(r, block + 16 * (leaf - 0x80000002u), 16);
    }
}

// Packs leaf 1's EAX with stepping 0: signature(6, 8) is 0x680. Both arguments must be at most 15,
// or they spill into neighbouring fields.
uint32_t signature(uint32_t family, uint32_t model) { return family << 8 | model << 4; }

TEST(Processor, NameAndExtendedThreeDNowFlag)
{
    // Must outlive the table, whose last row keeps a pointer into it.
    const std::string full48(48, 'X');
    struct Case {
        FakeCpu cpu;
        const char* name;
        uint8_t flag;
    } cases[] = {
        {{"GenuineIntel", signature(6, 8), 0, "", 0}, "Intel Pentium III / Celeron", 0},
        {{"GenuineIntel", signature(6, 7), 0, "", 0}, "Intel Pentium III / Celeron", 0},
        {{"GenuineIntel", signature(6, 6), 0, "", 0}, "unknown CPU", 0},
        {{"GenuineIntel", signature(15, 8), 0, "", 0}, "unknown CPU", 0},
        // Extended family and model fields are not looked at.
        {{"GenuineIntel", 0x000306A9, 0, "", 0}, "Intel Pentium III / Celeron", 0},
        {{"GenuineIntex", signature(6, 8), 0, "", 0}, "unknown CPU", 0},
        {{"AuthenticAMD", signature(6, 3), 0, "", 0}, "AMD Duron", 0},
        {{"AuthenticAMD", signature(6, 4), 0, "", 0}, "AMD Athlon", 0},
        {{"AuthenticAMD", signature(15, 3), 0, "", 0}, "unknown CPU", 0},
        // No extended leaf beyond 0x80000000: neither brand nor flag.
        {{"AuthenticAMD", signature(6, 4), 0x80000000u, "Brand", 0xC0400000u}, "AMD Athlon", 0},
        // The brand string replaces any name.
        {{"AuthenticAMD", signature(6, 4), 0x80000008u, "AMD Athlon(tm) XP 1800+", 0xC0400000u},
         "AMD Athlon(tm) XP 1800+",
         1},
        {{"GenuineIntel", signature(6, 6), 0x80000004u, "  Some CPU @ 2.0GHz", 0xC0000000u},
         "  Some CPU @ 2.0GHz",
         0},
        {{"AuthenticAMD", signature(6, 4), 0x80000004u, "K", 0x80400000u}, "K", 0},
        // A brand string filling all 48 bytes still ends in a terminator.
        {{"GenuineIntel", signature(6, 8), 0x80000004u, full48.c_str(), 0}, "", 0},
    };
    for (const Case& c : cases) {
        // Filled again for each row so that no name carries over; rows without a match expect this
        // very text.
        char name[48] = "unknown CPU";
        uint8_t flag = 0;
        fake_cpu = &c.cpu;
        identify_with(fake_cpuid, name, &flag);
        // An empty name marks the row with the full brand: 47 characters and the terminator fill
        // the 48 bytes.
        std::string expected = *c.name ? c.name : full48.substr(0, 47);
        EXPECT_EQ(std::string(name), expected) << c.cpu.vendor << " " << c.cpu.signature;
        EXPECT_EQ(flag, c.flag) << c.cpu.brand;
    }
}

// Both differences are taken modulo 2^32 before the division, so one wrap of either counter does
// no harm: 70000000 cycles in 50 ms give 1400000. Zero elapsed time gives 0 instead of a division
// by zero.
TEST(Processor, CyclesPerMillisecondWrapAround)
{
    struct Case {
        uint32_t c1, c2, t1, t2, expected;
    } cases[] = {
        {1000, 1000 + 70000000u, 200, 250, 1400000},
        {0xFFFFFF00u, 0xFFFFFF00u + 70000000u, 200, 250, 1400000},   // counter wraps
        {5, 5 + 70000000u, 0xFFFFFFF0u, 0xFFFFFFF0u + 50, 1400000},  // clock wraps
        {0, 52 * 999 + 51, 0, 52, 999},                              // truncates
        {0, 100, 7, 7, 0},                                           // no time passed
    };
    for (const Case& c : cases) EXPECT_EQ(cycles_per_ms(c.c1, c.c2, c.t1, c.t2), c.expected);
    // The conversion to float comes before the multiplication; in 32-bit integers the product
    // would wrap above 4294967 cycles per millisecond. 1.4e9 is exact in single precision, so
    // equality may be tested.
    EXPECT_EQ((float)cycles_per_ms(0, 70000000u, 0, 50) * 1000.0f, 1.4e9f);
}

TEST(Processor, MeasuresThisMachine)
{
    uint32_t start = clock_ms();
    // Comes before the checks of processor_hz and processor_name, which look at what
    // identification left there.
    EXPECT_EQ(identify_processor(), 0);
    EXPECT_GE(clock_ms() - start, 50u);
    EXPECT_GT(processor_hz, 0.0f);
    EXPECT_LT(std::strlen(processor_name), 48u);
    EXPECT_GT(std::strlen(processor_name), 0u);
    // The counter read after identification runs at the measured rate: 2 ms
    // of sleep are at least 2 ms of it (and, however loaded the machine,
    // less than a second).
    uint32_t a = read_time_stamp();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // The cast keeps the difference modulo 2^32. At 3 GHz the low 32 bits wrap after about 1.4
    // seconds, so only a short interval can be measured this way.
    const float seconds = (float)(uint32_t)(read_time_stamp() - a) / processor_hz;
    EXPECT_GT(seconds, 0.0019f);
    EXPECT_LT(seconds, 1.0f);
}

TEST(Threads, RoutineRunsWithZeroAndItsResultComesBack)
{
    // Static, since a lambda that captures nothing can still reach it, and atomic, since another
    // thread writes it. The -1 tells a routine that never ran from one that received 0.
    static std::atomic<int32_t> seen{-1};
    PlatformThread* thread = start_thread([](int32_t argument) -> int32_t {
        seen = argument;
        return 4242;
    });
    ASSERT_NE(thread, nullptr);
    // Joining first guarantees that the routine has finished before seen is read.
    EXPECT_EQ(join_thread(thread), 4242);
    EXPECT_EQ(seen.load(), 0);
    EXPECT_EQ(start_thread(nullptr), nullptr);
    EXPECT_EQ(join_thread(nullptr), -1);
}

TEST(DepthPath, TheWindowsOwnElseAFramebufferObjectWithItsBlit)
{
    // A positive window depth wins over any extension, while 0 and -1 both count as none. The ARB
    // extension is preferred when both kinds are listed; the EXT object counts only together with
    // the EXT blit. Names match as whole words, which rules out the "_extra" and "objects" row.
    const struct {
        int32_t window_bits;
        const char* extensions;
        int32_t expected;
    } cases[] = {
        {16, "GL_ARB_framebuffer_object", DEPTH_WINDOW},
        {24, nullptr, DEPTH_WINDOW},
        {0, "GL_EXT_texture GL_ARB_framebuffer_object GL_NV_fence", DEPTH_FRAMEBUFFER},
        {0, "GL_EXT_framebuffer_object GL_ARB_framebuffer_object", DEPTH_FRAMEBUFFER},
        {0, "GL_EXT_framebuffer_blit GL_EXT_framebuffer_object", DEPTH_FRAMEBUFFER_EXT},
        {0, "GL_EXT_framebuffer_object", DEPTH_NONE},  // no way to the window
        {0, "GL_EXT_framebuffer_blit", DEPTH_NONE},
        {0, "GL_ARB_framebuffer_object_extra GL_EXT_framebuffer_objects", DEPTH_NONE},
        {0, "", DEPTH_NONE},
        {0, nullptr, DEPTH_NONE},
        {-1, "GL_ARB_framebuffer_object", DEPTH_FRAMEBUFFER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extensions ? c.extensions : "(null)");
        EXPECT_EQ(choose_depth_path(c.window_bits, c.extensions), c.expected);
    }
}

}  // namespace
