// Desktop use without a window: the keys and the edge each acts on, the
// options, the screen the joystick centre follows, and the keys' way through
// a recording and its playback.
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/desktop.h"
#include "app/shading.h"
#include "platform/depth_target.h"
#include "terrain_render/detail.h"

namespace {

// The end-of-playback status as the parent sees it: whole on Windows, its
// low 8 bits on POSIX systems.
#ifdef _WIN32
constexpr int playback_end_status = 7585917;
#else
// Works out to 125, since 7585917 is 29632 * 256 + 125. A parent that compared against the whole
// number here would not find a match.
constexpr int playback_end_status = 7585917 & 0xFF;
#endif

// The desktop, camera and detail state are globals that outlive a test, so each test and each
// table row starts from here. The drawable size, screen_changed and the message are not put back;
// a test that needs them sets them itself.
void reset_desktop()
{
    // Default options also bring back the wireframe view, detail step 0 and the 1024 x 768
    // full-screen request that the tests below start from.
    set_desktop_options(Options{});
    desktop.depth_path = DEPTH_WINDOW;  // as with --view
    shading_contours = false;
    desktop.lod_frozen = desktop.help_shown = desktop.screenshot_requested = false;
    // The factor the producer takes is read through copy_detail(), apart from desktop.detail_step,
    // so it has to be set to match step 0.
    publish_detail(1.0f);
    reset_camera();
    // The middle of a 1024 x 768 screen at the origin: 1024 / 2 and 768 / 2.
    joystick_centre_x = 512, joystick_centre_y = 384;
}

struct Key {
    uint8_t type;
    uint32_t code;
};

// Hands one key event straight to the desktop handler, with no queue or recording between. The
// result is 1 when the handler takes the key and 0 when it leaves it to the flight handler.
uint8_t send(Key k)
{
    InputEvent e{};
    e.type = k.type;
    e.key = k.code;
    return desktop_input_handler(&e);
}

constexpr uint8_t DOWN = EVENT_KEY_DOWN, UP = EVENT_KEY_UP;

TEST(DesktopKeys, EachActsOnItsEdgeAndAutoRepeatOnlyStepsTheDetail)
{
    // A row holds the keys sent after a reset and the whole state expected once the last of them
    // is handled, so a key that also changed something unrelated fails its row.
    struct Case {
        const char* what;
        std::vector<Key> keys;
        bool frozen, help, shot;
        int32_t style, step;
    };
    // Some rows send releases without a press: the handler acts on the edge alone and does not ask
    // for a matching pair. The rows with twelve presses overrun the detail limits on purpose, to
    // show that the step stops there.
    const Case cases[] = {
        {"F acts on release", {{DOWN, 'F'}}, false, false, false, VIEW_WIREFRAME, 0},
        {"F freezes", {{DOWN, 'F'}, {UP, 'F'}}, true, false, false, VIEW_WIREFRAME, 0},
        {"F held: repeats switch nothing",
         {{DOWN, 'F'}, {DOWN, 'F'}, {DOWN, 'F'}, {UP, 'F'}},
         true,
         false,
         false,
         VIEW_WIREFRAME,
         0},
        {"F again follows", {{UP, 'F'}, {UP, 'F'}}, false, false, false, VIEW_WIREFRAME, 0},
        {"W cycles", {{DOWN, 'W'}, {UP, 'W'}}, false, false, false, VIEW_SHADED, 0},
        {"W twice: both", {{UP, 'W'}, {UP, 'W'}}, false, false, false, VIEW_BOTH, 0},
        {"W thrice: levels",
         {{UP, 'W'}, {UP, 'W'}, {UP, 'W'}},
         false,
         false,
         false,
         VIEW_LEVELS,
         0},
        {"W four times: wireframe",
         {{UP, 'W'}, {UP, 'W'}, {UP, 'W'}, {UP, 'W'}},
         false,
         false,
         false,
         VIEW_WIREFRAME,
         0},
        {"F1 shows the keys", {{DOWN, 112}, {UP, 112}}, false, true, false, VIEW_WIREFRAME, 0},
        {"F12 asks for a screenshot", {{DOWN, 123}}, false, false, false, VIEW_WIREFRAME, 0},
        {"... on release", {{DOWN, 123}, {UP, 123}}, false, false, true, VIEW_WIREFRAME, 0},
        {"+ on press", {{DOWN, 187}}, false, false, false, VIEW_WIREFRAME, 1},
        {"+ held steps on",
         {{DOWN, 187}, {DOWN, 187}, {DOWN, 187}, {UP, 187}},
         false,
         false,
         false,
         VIEW_WIREFRAME,
         3},
        {"keypad + and -",
         {{DOWN, 107}, {DOWN, 107}, {DOWN, 109}},
         false,
         false,
         false,
         VIEW_WIREFRAME,
         1},
        {"- down to 1/4 and no further", std::vector<Key>(12, Key{DOWN, 189}), false, false, false,
         VIEW_WIREFRAME, DETAIL_STEP_MIN},
        {"+ up to 4 and no further", std::vector<Key>(12, Key{DOWN, 187}), false, false, false,
         VIEW_WIREFRAME, DETAIL_STEP_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_desktop();
        // The edge that does nothing is taken too: pressing F returns 1 although only its release
        // freezes.
        for (const Key& k : c.keys) EXPECT_EQ(send(k), 1);
        EXPECT_EQ(desktop.lod_frozen, c.frozen);
        EXPECT_EQ(desktop.help_shown, c.help);
        EXPECT_EQ(desktop.screenshot_requested, c.shot);
        EXPECT_EQ(desktop.view_style, c.style);
        EXPECT_EQ(desktop.detail_step, c.step);
        // The step alone would not show that the key also published the new factor.
        EXPECT_EQ(copy_detail(), detail_factor(c.step));  // what the producer takes
    }
    // A framebuffer object serves as well as the window's depth buffer.
    reset_desktop();
    desktop.depth_path = DEPTH_FRAMEBUFFER;
    EXPECT_EQ(send({UP, 'W'}), 1);
    EXPECT_EQ(desktop.view_style, VIEW_SHADED);
    // Without any way to a depth buffer W passes the shaded views over and
    // says why.
    reset_desktop();
    desktop.depth_path = DEPTH_NONE;
    // Emptied first, so that the text found below can only come from this key press.
    desktop.message[0] = 0;
    EXPECT_EQ(send({UP, 'W'}), 1);
    // One release goes from wireframe past VIEW_SHADED and VIEW_BOTH; the levels view stays
    // reachable without a depth buffer.
    EXPECT_EQ(desktop.view_style, VIEW_LEVELS);
    EXPECT_NE(std::string(desktop.message).find("depth buffer"), std::string::npos);
    EXPECT_EQ(send({UP, 'W'}), 1);
    EXPECT_EQ(desktop.view_style, VIEW_WIREFRAME);
    // C switches the contour lines, on release.
    EXPECT_EQ(send({DOWN, 'C'}), 1);
    EXPECT_FALSE(shading_contours);
    EXPECT_EQ(send({UP, 'C'}), 1);
    EXPECT_TRUE(shading_contours);
    EXPECT_EQ(send({UP, 'C'}), 1);
    EXPECT_FALSE(shading_contours);
    reset_desktop();
}

TEST(DesktopKeys, HomeResetsTheCameraOnPressAndOtherEventsPassOn)
{
    reset_desktop();
    // Every value starts away from its reset value, so a field the reset forgot would show.
    camera_x = 10, camera_y = 20, camera_z = 30, camera_yaw = 1, camera_yaw_rate = 0.1f;
    camera_pitch = -0.5f, camera_pitch_rate = 0.2f, camera_speed = 3, camera_acceleration = 0.1f;
    EXPECT_EQ(send({DOWN, 36}), 1);
    EXPECT_EQ(camera_x, 0.0f);
    EXPECT_EQ(camera_y, 0.0f);
    EXPECT_EQ(camera_z, 150.0f);
    for (float v : {camera_yaw, camera_yaw_rate, camera_pitch, camera_pitch_rate, camera_speed,
                    camera_acceleration})
        EXPECT_EQ(v, 0.0f);
    // The flight keys, other keys and the cursor reach the flight handler.
    for (Key k : std::vector<Key>{{DOWN, '0'}, {UP, '0'}, {DOWN, 27}, {UP, 'R'}, {DOWN, 'A'}})
        EXPECT_EQ(send(k), 0) << k.code;
    InputEvent e{};
    e.type = EVENT_CURSOR;
    EXPECT_EQ(desktop_input_handler(&e), 0);
}

TEST(DesktopOptions, TheCommandLineSetsTheRequestViewAndDetail)
{
    reset_desktop();
    EXPECT_EQ(desktop.request_width, 1024);
    EXPECT_EQ(desktop.request_height, 768);
    EXPECT_EQ(desktop.request_fullscreen, 1);
    Options o;
    o.window = true;
    o.width = 800, o.height = 600;
    o.view = VIEW_BOTH;
    // A negative step, to show that the option takes both directions, as the - key does.
    o.detail_step = -3;
    set_desktop_options(o);
    EXPECT_EQ(desktop.request_width, 800);
    EXPECT_EQ(desktop.request_height, 600);
    EXPECT_EQ(desktop.request_fullscreen, 0);
    EXPECT_EQ(desktop.view_style, VIEW_BOTH);
    EXPECT_EQ(desktop.detail_step, -3);
    reset_desktop();
}

// The centre is the window's middle in screen pixels: a cursor there is at
// rest wherever the window is; the viewport follows the drawable.
TEST(Screen, JoystickCentreAndViewFollowTheWindow)
{
    reset_desktop();
    // Rows run in order and build on each other. The third centre is 100 + 801 / 2 = 500 and 50 +
    // 601 / 2 = 350 in whole numbers. The fourth moves it to 700, 500 but reports no change,
    // because the drawable is still 801 x 601. The last has no size and must leave centre and
    // drawable as the fourth set them.
    struct Case {
        ScreenArea area;
        int32_t centre_x, centre_y, view_w, view_h;
        bool changed;
    } cases[] = {
        {{0, 0, 1024, 768, 1024, 768}, 512, 384, 1024, 768, false},  // the defined screen
        {{100, 50, 800, 600, 800, 600}, 500, 350, 800, 600, true},
        {{100, 50, 801, 601, 801, 601}, 500, 350, 801, 601, true},    // halves truncate
        {{300, 200, 801, 601, 801, 601}, 700, 500, 801, 601, false},  // moved only
        {{300, 200, 0, 0, 0, 0}, 700, 500, 801, 601, false},          // minimised: kept
    };
    // The first row expects no change, which holds only if the drawable already has its size.
    desktop.drawable_width = 1024, desktop.drawable_height = 768;
    for (const Case& c : cases) {
        // Cleared for each row, or the change reported by an earlier row would still be standing.
        desktop.screen_changed = false;
        follow_screen_area(c.area);
        EXPECT_EQ(joystick_centre_x, c.centre_x);
        EXPECT_EQ(joystick_centre_y, c.centre_y);
        EXPECT_EQ(desktop.drawable_width, c.view_w);
        EXPECT_EQ(desktop.drawable_height, c.view_h);
        EXPECT_EQ(desktop.screen_changed, c.changed);
        InputEvent e{};
        e.type = EVENT_CURSOR;
        e.cursor.x = (uint16_t)c.centre_x, e.cursor.y = (uint16_t)c.centre_y;
        // Started at 1 so that the zeros below prove the handler wrote them.
        camera_yaw_rate = camera_pitch_rate = 1;
        flight_input_handler(&e);
        EXPECT_EQ(camera_yaw_rate, 0.0f);
        EXPECT_EQ(camera_pitch_rate, 0.0f);
        // 100 pixels left of the centre gives 0.05 in every row, so the rate depends on the
        // distance in pixels and not on the window's size.
        e.cursor.x = (uint16_t)(c.centre_x - 100);
        flight_input_handler(&e);
        EXPECT_FLOAT_EQ(camera_yaw_rate, 0.05f);
    }
    // reset_desktop() leaves these alone, so they are put back here for the tests that follow.
    desktop.screen_changed = false;
    desktop.drawable_width = 1024, desktop.drawable_height = 768;
    reset_desktop();
}

// The new keys are ordinary events: recorded like the others and replayed
// to the same effect.
std::vector<InputEvent> script;
// Stands in for the platform's event source: hands out the script from the front, one event a
// call, and returns 0 once it is empty.
int32_t scripted(InputEvent* e)
{
    if (script.empty()) return 0;
    *e = script.front();
    script.erase(script.begin());
    return 1;
}

TEST(DesktopKeys, RecordedAndReplayedLikeTheOthers)
{
    // The recording goes by a relative name, so it lands in this directory.
    const TempWorkingDir dir("desktop_keys");
    ASSERT_FALSE(dir.path.empty());
    reset_desktop();
    add_input_handler(flight_input_handler);
    add_input_handler(desktop_input_handler);
    platform_hooks.event_source = scripted;
    auto key = [](uint8_t type, uint32_t code) {
        InputEvent e{};
        e.type = type;
        e.key = code;
        return e;
    };
    ASSERT_EQ(start_recording("keys.rec"), 0);
    // Seven events: the release of F freezes, the press of 187 steps the detail to 1 and the
    // release of W selects the shaded view. The closing '0' is a flight key the desktop handler
    // passes on; the checks see it only as one more record in the file.
    script = {key(DOWN, 'F'), key(UP, 'F'), key(DOWN, 187), key(UP, 187),
              key(DOWN, 'W'), key(UP, 'W'), key(DOWN, '0')};
    tick_count += 1;
    process_input();
    stop_recording();
    EXPECT_TRUE(desktop.lod_frozen);
    EXPECT_EQ(desktop.detail_step, 1);
    EXPECT_EQ(desktop.view_style, VIEW_SHADED);
    // 4 bytes and seven records of 12 make 88: presses and releases that switch nothing are
    // recorded as well.
    EXPECT_EQ(std::filesystem::file_size("keys.rec"), 4u + 7 * 12);

    // The playback ends the process once its last record is due; the state
    // is told from the end hook.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In the threadsafe style the child process runs this test again from its start, so it makes
    // its own recording before it reaches this statement. The reset inside the block clears what
    // that left behind; the state printed at the end therefore comes from the playback.
    EXPECT_EXIT(
        {
            reset_desktop();
            platform_hooks.playback_end = [] {
                // Written to stderr because that is the stream EXPECT_EXIT matches its pattern
                // against.
                fprintf(stderr, "replayed: frozen %d, step %d, style %d\n", (int)desktop.lod_frozen,
                        (int)desktop.detail_step, (int)desktop.view_style);
            };
            start_playback("keys.rec");
            for (;;) {
                // The loop has no exit of its own: the ticks must advance for the records to fall
                // due, and the playback then ends the process.
                tick_count += 1;
                process_input();
            }
        },
        testing::ExitedWithCode(playback_end_status), "replayed: frozen 1, step 1, style 1");
    stop_recording();
    // Gives the real event source back, or later tests would go on reading the script.
    platform_hooks.event_source = poll_event;
    reset_desktop();
}

}  // namespace
