// Flight camera: key table, cursor rates, flight steps, recording keys.
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include "app/camera.h"

namespace {

InputEvent key(uint8_t type, uint32_t code)
{
    InputEvent e{};
    e.type = type;
    e.key = code;
    return e;
}

InputEvent cursor(uint16_t x, uint16_t y)
{
    InputEvent e{};
    e.type = EVENT_CURSOR;
    e.cursor.x = x;
    e.cursor.y = y;
    return e;
}

// The camera as the program starts with it (constant-initialised, so read
// here before any test runs).
const float start_state[9] = {camera_x,          camera_y,        camera_z,
                              camera_yaw,        camera_yaw_rate, camera_pitch,
                              camera_pitch_rate, camera_speed,    camera_acceleration};

// The camera's state is global, so every test starts from a reset. send() also checks that the
// handler returns 1 for each key event it is given.
class Camera : public testing::Test {
protected:
    void SetUp() override { reset_camera(); }
    void send(uint8_t type, uint32_t code)
    {
        InputEvent e = key(type, code);
        EXPECT_EQ(flight_input_handler(&e), 1);
    }
};

TEST_F(Camera, ResetGivesTheStartPose)
{
    const float expected[9] = {0, 0, 150, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 9; i++) EXPECT_EQ(start_state[i], expected[i]) << i;
    // Acceleration and an off-centre cursor over 20 ticks move the pose and its rates away from
    // the start, so the reset below has something to undo.
    send(EVENT_KEY_DOWN, '0');
    InputEvent turn = cursor(100, 700);
    flight_input_handler(&turn);
    for (int i = 0; i < 20; ++i) advance_camera();
    reset_camera();
    const float now[9] = {camera_x,          camera_y,        camera_z,
                          camera_yaw,        camera_yaw_rate, camera_pitch,
                          camera_pitch_rate, camera_speed,    camera_acceleration};
    for (int i = 0; i < 9; i++) EXPECT_EQ(now[i], expected[i]) << i;
}

// Only the release toggles. The flag is set by hand first, so the test does not depend on what ran
// before it.
TEST_F(Camera, TabReleaseTogglesTheStatistics)
{
    stats_shown = false;
    send(EVENT_KEY_DOWN, 9);
    EXPECT_FALSE(stats_shown);
    send(EVENT_KEY_UP, 9);
    EXPECT_TRUE(stats_shown);
    send(EVENT_KEY_UP, 9);
    EXPECT_FALSE(stats_shown);
}

// A tick raises the speed before it moves: 0.1 + 0.2 + ... + 1.0 = 5.5. Moving first would give
// 4.5.
TEST_F(Camera, TenTicksFromRestCoverFivePointFiveUnits)
{
    send(EVENT_KEY_DOWN, '0');
    for (int i = 0; i < 10; ++i) advance_camera();
    EXPECT_NEAR(camera_speed, 1.0f, 1e-5f);
    EXPECT_NEAR(camera_x, 5.5f, 1e-4f);
    EXPECT_FLOAT_EQ(camera_y, 0.0f);
    EXPECT_FLOAT_EQ(camera_z, 150.0f);
    send(EVENT_KEY_UP, '0');
    advance_camera();
    EXPECT_NEAR(camera_speed, 1.0f, 1e-5f);  // release keeps the speed
    EXPECT_NEAR(camera_x, 6.5f, 1e-4f);
}

// A tick adds the rates to the angles before it takes the step, so a quarter turn in yaw sends the
// very first step of 2 along +y. The second tick keeps that yaw and pitches up by a quarter turn,
// which puts the whole step into z: 150 + 2 = 152.
TEST_F(Camera, StepsUseTheAnglesOfTheSameTick)
{
    camera_yaw_rate = float(M_PI / 2);  // first step already turns to +y
    camera_speed = 2.0f;
    advance_camera();
    EXPECT_NEAR(camera_x, 0.0f, 1e-5f);
    EXPECT_NEAR(camera_y, 2.0f, 1e-5f);
    camera_yaw_rate = 0.0f;
    camera_pitch_rate = float(M_PI / 2);  // straight up
    advance_camera();
    EXPECT_NEAR(camera_y, 2.0f, 1e-5f);
    EXPECT_NEAR(camera_z, 152.0f, 1e-4f);
}

TEST_F(Camera, KeyTable)
{
    struct Step {
        uint8_t type;
        uint32_t code;
    };
    // No tick runs in this table, so a changed speed comes from the key itself: pressing 8 takes 3
    // to 0, while the other rows leave the speed as it was.
    struct Case {
        const char* name;
        float speed_before;
        std::vector<Step> steps;
        float acceleration, speed;
    };
    // In a step, type 0 is a press and 1 a release. Releasing 0 or 9 ends only the acceleration
    // that key set, so with 0 then 9 pressed, letting go of 0 leaves -0.1.
    const Case cases[] = {
        {"0 sets +0.1", 0, {{0, '0'}}, 0.1f, 0},
        {"auto-repeat does not add up", 0, {{0, '0'}, {0, '0'}, {0, '0'}}, 0.1f, 0},
        {"9 sets -0.1", 0, {{0, '9'}}, -0.1f, 0},
        {"8 stops at once", 3, {{0, '0'}, {0, '8'}}, 0, 0},
        {"releasing 8 clears acceleration", 3, {{0, '0'}, {1, '8'}}, 0, 3},
        {"releasing 0 ends acceleration", 3, {{0, '0'}, {1, '0'}}, 0, 3},
        {"releasing 0 keeps braking", 3, {{0, '0'}, {0, '9'}, {1, '0'}}, -0.1f, 3},
        {"releasing 9 keeps accelerating", 3, {{0, '9'}, {0, '0'}, {1, '9'}}, 0.1f, 3},
        {"other keys do nothing", 3, {{0, 'A'}, {1, 'A'}, {0, '1'}, {1, 'R' + 1}, {7, '0'}}, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so each resets the camera by hand. The starting speed must
        // be set after this, because the reset clears it.
        SetUp();
        camera_speed = c.speed_before;
        for (const Step& s : c.steps) send(s.type, s.code);
        EXPECT_FLOAT_EQ(camera_acceleration, c.acceleration);
        EXPECT_FLOAT_EQ(camera_speed, c.speed);
    }
}

// The speeds of the four ticks are -0.1, -0.2, -0.3 and -0.4, which sum to -1.0.
TEST_F(Camera, HoldingNineFliesBackward)
{
    send(EVENT_KEY_DOWN, '9');
    for (int i = 0; i < 4; ++i) advance_camera();
    EXPECT_NEAR(camera_speed, -0.4f, 1e-6f);
    EXPECT_NEAR(camera_x, -1.0f, 1e-5f);
}

// The rates are linear in the distance from (512, 384): 0.0005 a pixel for yaw and 1/1500 for
// pitch. So x = 1023 gives -511 * 0.0005 = -0.2555, and y = 767 gives -383 / 1500 = -0.25533.
TEST_F(Camera, CursorRates)
{
    struct Case {
        uint16_t x, y;
        float yaw_rate, pitch_rate;
    };
    const Case cases[] = {
        {512, 384, 0.0f, 0.0f},       // centred: at rest
        {0, 0, 0.256f, 0.25600001f},  // left and up: yaw grows, nose up
        {1023, 767, -0.2555f, -0.25533334f},
        {1023, 0, -0.2555f, 0.25600001f},
        {0, 767, 0.256f, -0.25533334f},
        {1500, 384, -0.494f, 0.0f},  // beyond the screen: no limit
    };
    // There is no reset between rows: each cursor event replaces both rates and adds nothing to
    // the earlier ones.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        InputEvent e = cursor(c.x, c.y);
        EXPECT_EQ(flight_input_handler(&e), 1);
        EXPECT_NEAR(camera_yaw_rate, c.yaw_rate, 1e-6f);
        EXPECT_NEAR(camera_pitch_rate, c.pitch_rate, 1e-6f);
    }
}

TEST_F(Camera, UnknownEventTypeIsConsumed)
{
    InputEvent e{};
    e.type = 9;
    EXPECT_EQ(flight_input_handler(&e), 1);
    EXPECT_FLOAT_EQ(camera_yaw_rate, 0.0f);
}

TEST_F(Camera, EscapeExitsWithZero)
{
    // The death test runs the key press in a child process, so the exit does not end the test
    // program.
    EXPECT_EXIT(send(EVENT_KEY_DOWN, 27), testing::ExitedWithCode(0), "");
}

// The recording keys act on release, on the file "rec" in the current
// directory.
class RecordingKeys : public Camera {
protected:
    void SetUp() override
    {
        Camera::SetUp();
        // A fatal failure in SetUp skips the test body, so no recording key is sent without the
        // temporary directory.
        ASSERT_FALSE(dir.path.empty());
    }
    // This runs before the member dir is destroyed, so the recording is stopped while the
    // directory object still exists.
    void TearDown() override { stop_recording(); }
    TempWorkingDir dir{"camera_keys"};
};

TEST_F(RecordingKeys, RecordThenStopPlaysBack)
{
    send(EVENT_KEY_DOWN, 'R');
    EXPECT_FALSE(std::filesystem::exists("rec"));  // press does nothing
    send(EVENT_KEY_UP, 'R');
    EXPECT_EQ(recording_state, RECORDING_WRITING);
    send(EVENT_KEY_UP, 'S');
    EXPECT_EQ(recording_state, RECORDING_PLAYING);
    EXPECT_EQ(std::filesystem::file_size("rec"), 4u);  // closed: the start tick alone
    send(EVENT_KEY_UP, 'P');                           // restarts the playback
    EXPECT_EQ(recording_state, RECORDING_PLAYING);
}

TEST_F(RecordingKeys, SealedInputLeavesTheRecordingKeysAlone)
{
    // A playable file has to exist here: without one P stays idle anyway, and the check under the
    // seal would prove nothing. Four bytes are the size of a recording that holds its start tick
    // alone.
    std::FILE* f = std::fopen("rec", "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite("\0\0\0\0", 1, 4, f);
    std::fclose(f);
    stop_recording();
    input_sealed = true;
    for (uint32_t key : {'R', 'S', 'P'}) {
        send(EVENT_KEY_UP, key);
        EXPECT_EQ(recording_state, RECORDING_IDLE) << char(key);
    }
    send(EVENT_KEY_UP, '0');  // the flight keys still act
    // The flag is global and must be cleared for later tests. The same P on the same file now
    // plays, which shows that the seal alone held it back.
    input_sealed = false;
    send(EVENT_KEY_UP, 'P');
    EXPECT_EQ(recording_state, RECORDING_PLAYING);
}

// The working directory is fresh, so P finds no "rec" to play, and S comes with no recording under
// way.
TEST_F(RecordingKeys, PlayWithoutRecordingStaysIdle)
{
    send(EVENT_KEY_UP, 'P');
    EXPECT_EQ(recording_state, RECORDING_IDLE);
    send(EVENT_KEY_UP, 'S');
    EXPECT_EQ(recording_state, RECORDING_IDLE);
}

}  // namespace
