// Recording and playback through a scripted event source, tick for tick.
#include "platform/input.h"

#include <gtest/gtest.h>
#include <memory>

#include "tests/support/temp_dir.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The end-of-playback status as the parent sees it: whole on Windows, its
// low 8 bits on POSIX systems.
#ifdef _WIN32
constexpr int playback_end_status = 7585917;
#else
constexpr int playback_end_status = 7585917 & 0xFF;
#endif

std::deque<InputEvent> live;  // events the scripted source hands out

int32_t scripted_source(InputEvent* event)
{
    if (live.empty()) return 0;
    *event = live.front();
    live.pop_front();
    return 1;
}

struct Seen {
    uint32_t tick;
    InputEvent event;
};
std::vector<Seen> seen;

uint8_t log_handler(const InputEvent* event)
{
    seen.push_back({tick_count, *event});
    return 1;
}

InputEvent key(uint8_t type, uint32_t code)
{
    InputEvent e = {};
    e.type = type;
    e.key = code;
    return e;
}

InputEvent cursor(uint16_t x, uint16_t y)
{
    InputEvent e = {};
    e.type = EVENT_CURSOR;
    e.cursor.x = x;
    e.cursor.y = y;
    return e;
}

// "K0:48" for a key down of 48, "C512,384" for a cursor event.
std::string text(const InputEvent& e)
{
    if (e.type == EVENT_CURSOR)
        return "C" + std::to_string(e.cursor.x) + "," + std::to_string(e.cursor.y);
    return "K" + std::to_string(e.type) + ":" + std::to_string(e.key);
}

std::string log_text()
{
    std::string out;
    for (const Seen& s : seen) out += std::to_string(s.tick) + "/" + text(s.event) + " ";
    return out;
}

// One simulation tick, as the main loop runs it.
void tick(std::initializer_list<InputEvent> events = {})
{
    ++tick_count;
    live.insert(live.end(), events);
    process_input();
}

std::vector<uint8_t> read_bytes(const char* path)
{
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path, "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back((uint8_t)c);
        std::fclose(f);
    }
    return bytes;
}

void write_bytes(const char* path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(v >> (8 * i)));
}

// A recording by hand: start tick, then (tick, key event) records.
std::vector<uint8_t> recording(uint32_t start,
                               std::initializer_list<std::pair<uint32_t, uint32_t>> keys)
{
    std::vector<uint8_t> out;
    put32(out, start);
    for (auto [t, code] : keys) {
        put32(out, t);
        out.insert(out.end(), {EVENT_KEY_DOWN, 0, 0, 0});
        put32(out, code);
    }
    return out;
}

void print_log_and_tick()
{
    std::fprintf(stderr, "end at %u: %s\n", tick_count, log_text().c_str());
}

class Recording : public ::testing::Test {
protected:
    void SetUp() override
    {
        static bool registered = false;
        if (!registered) {
            ASSERT_EQ(add_input_handler(log_handler), 0);
        }
        registered = true;
        platform_hooks.event_source = scripted_source;
        platform_hooks.playback_end = print_log_and_tick;
        dir = std::make_unique<TempWorkingDir>("platform_rec");
        ASSERT_FALSE(dir->path.empty());
        stop_recording();
        seen.clear();
        live.clear();
    }
    void TearDown() override
    {
        stop_recording();
        dir.reset();
    }
    std::unique_ptr<TempWorkingDir> dir;
};

TEST_F(Recording, EachLiveEventAddsTwelveBytesInTheFileLayout)
{
    tick_count = 0xFFFFFFFEu;  // the tick counter wraps inside the recording
    ASSERT_EQ(start_recording("rec"), 0);
    EXPECT_EQ(recording_state, RECORDING_WRITING);
    InputEvent odd = cursor(0x1234, 0xFEDC);
    odd.reserved[0] = 7;  // reserved bytes go to the file as the record held them
    tick({key(EVENT_KEY_DOWN, 48), key(EVENT_KEY_DOWN, 48), odd});  // auto-repeat
    tick({key(EVENT_KEY_UP, 48)});
    // Each record is in the file as soon as it is made, before any close.
    EXPECT_EQ(read_bytes("rec").size(), 4u + 12u * 4u);
    stop_recording();
    EXPECT_EQ(recording_state, RECORDING_IDLE);

    std::vector<uint8_t> expected;
    put32(expected, 0xFFFFFFFEu);
    put32(expected, 0xFFFFFFFFu);
    expected.insert(expected.end(), {0, 0, 0, 0, 48, 0, 0, 0});
    put32(expected, 0xFFFFFFFFu);
    expected.insert(expected.end(), {0, 0, 0, 0, 48, 0, 0, 0});
    put32(expected, 0xFFFFFFFFu);
    expected.insert(expected.end(), {2, 7, 0, 0, 0x34, 0x12, 0xDC, 0xFE});
    put32(expected, 0);
    expected.insert(expected.end(), {1, 0, 0, 0, 48, 0, 0, 0});
    EXPECT_EQ(read_bytes("rec"), expected);
    // Every live event still reached the handlers, in queue order.
    EXPECT_EQ(log_text(), "4294967295/K0:48 4294967295/K0:48 4294967295/C4660,65244 0/K1:48 ");
}

// Recorded in ticks S (the tick the recording began in), S + 1, S + 3 and
// S + 5, with the tick counter wrapping; played back from tick P: S and
// S + 1 come in P + 1, S + k in P + k, the last record is never dispatched
// and the playback ends at P + 5.
TEST_F(Recording, RoundTripKeepsTickDistancesAndEndsWithStatus125)
{
    tick_count = 0xFFFFFFFDu;
    ASSERT_EQ(start_recording("rec"), 0);
    live = {key(EVENT_KEY_DOWN, 48)};
    process_input();  // rest of tick S
    tick({cursor(10, 20), key(EVENT_KEY_UP, 48)});
    tick();
    tick({key(EVENT_KEY_DOWN, 57)});
    tick();
    tick({key(EVENT_KEY_UP, 83)});  // the stop key
    stop_recording();
    std::vector<uint8_t> bytes = read_bytes("rec");
    ASSERT_EQ(bytes.size(), 4u + 12u * 5u);
    EXPECT_EQ(bytes[4 + 12 * 3], 0);  // S + 3 wrapped to tick 0
    EXPECT_EQ(bytes[4 + 12 * 4], 2);

    seen.clear();
    tick_count = 1000;  // P
    ASSERT_EQ(start_playback("rec"), 0);
    EXPECT_EQ(recording_state, RECORDING_PLAYING);
    for (int i = 0; i < 4; ++i) tick();
    EXPECT_EQ(log_text(), "1001/K0:48 1001/C10,20 1001/K1:48 1003/K0:57 ");
    EXPECT_EQ(recording_state, RECORDING_PLAYING);
    EXPECT_EXIT(tick(), ::testing::ExitedWithCode(playback_end_status),
                "end at 1005: 1001/K0:48 1001/C10,20 1001/K1:48 1003/K0:57 \n");
}

TEST_F(Recording, ShortOrTruncatedFilesEndAtTheirDueTick)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int ticks_before_end;
    } cases[] = {
        {"empty", {}, 0},
        {"3 bytes", {1, 2, 3}, 0},
        {"start tick only", {5, 0, 0, 0}, 0},
        {"7 bytes", {5, 0, 0, 0, 6, 0, 0}, 0},
        {"tick without event", {5, 0, 0, 0, 8, 0, 0, 0}, 2},
        {"truncated event", {5, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 48}, 1},
        {"truncated second tick", {5, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 48, 0, 0, 0, 9, 0}, 0},
    };
    for (const Case& c : cases) {
        write_bytes("short", c.bytes);
        seen.clear();
        tick_count = 40;
        ASSERT_EQ(start_playback("short"), 0) << c.what;
        for (int i = 0; i < c.ticks_before_end; ++i) tick();
        EXPECT_TRUE(seen.empty()) << c.what;
        std::string end = "end at " + std::to_string(41 + c.ticks_before_end) + ": \n";
        EXPECT_EXIT(tick(), ::testing::ExitedWithCode(playback_end_status), end) << c.what;
        stop_recording();
    }
}

TEST_F(Recording, LiveKeyDownEndsPlaybackAfterTheRecordedEventsOfItsTick)
{
    write_bytes("rec", recording(0, {{1, 65}, {1, 66}, {3, 67}, {9, 68}}));
    tick_count = 10;
    ASSERT_EQ(start_playback("rec"), 0);
    tick({cursor(1, 2), key(EVENT_KEY_UP, 90)});  // neither ends the playback
    EXPECT_EQ(recording_state, RECORDING_PLAYING);
    tick();
    tick({key(EVENT_KEY_DOWN, 90), key(EVENT_KEY_UP, 90)});
    EXPECT_EQ(recording_state, RECORDING_IDLE);
    tick();
    tick();
    EXPECT_EQ(log_text(), "11/K0:65 11/K0:66 11/C1,2 11/K1:90 13/K0:67 13/K0:90 13/K1:90 ");
}

int escapes = 0, ends = 0;
void count_escape() { escapes++; }
void count_end() { ends++; }

// Sealed input: the playback is fed as ever, live events are pumped but
// reach no handler and no file, Esc calls its hook, and the end of the
// playback calls the end hook and returns.
TEST_F(Recording, SealedInputFeedsThePlaybackAloneAndItsEndReturns)
{
    write_bytes("rec", recording(0, {{1, 65}, {2, 66}, {4, 67}}));
    input_sealed = true;
    platform_hooks.sealed_escape = count_escape;
    platform_hooks.playback_end = count_end;
    escapes = ends = 0;
    tick_count = 10;
    ASSERT_EQ(start_playback("rec"), 0);
    tick({key(EVENT_KEY_DOWN, 90), cursor(5, 6), key(EVENT_KEY_UP, 80)});
    EXPECT_EQ(recording_state, RECORDING_PLAYING);  // a live key down does not end it
    tick({key(EVENT_KEY_DOWN, 27), key(EVENT_KEY_UP, 27)});
    EXPECT_EQ(escapes, 1);
    tick();
    EXPECT_EQ(ends, 0);
    tick({key(EVENT_KEY_DOWN, 48)});  // the end, then a live key: both quietly
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(recording_state, RECORDING_IDLE);
    EXPECT_TRUE(live.empty());  // pumped all the same
    tick();
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(log_text(), "11/K0:65 12/K0:66 ");

    // Nothing reaches a recording either.
    ASSERT_EQ(start_recording("sealed"), 0);
    tick({key(EVENT_KEY_DOWN, 48), cursor(1, 1)});
    stop_recording();
    EXPECT_EQ(read_bytes("sealed").size(), 4u);
    input_sealed = false;
    platform_hooks.sealed_escape = nullptr;
}

TEST_F(Recording, StartsThatCannotOpenLeaveTheStateIdle)
{
    tick_count = 3;
    ASSERT_EQ(start_recording("rec"), 0);
    EXPECT_EQ(start_playback("missing"), -1);
    EXPECT_EQ(recording_state, RECORDING_IDLE);
    // The running recording was closed first: its start tick is on disk.
    EXPECT_EQ(read_bytes("rec"), (std::vector<uint8_t>{3, 0, 0, 0}));
    tick({key(EVENT_KEY_DOWN, 48)});
    EXPECT_EQ(read_bytes("rec").size(), 4u);  // nothing recorded while idle

    write_bytes("rec", recording(0, {{1, 65}, {2, 66}}));
    ASSERT_EQ(start_playback("rec"), 0);
    EXPECT_EQ(start_recording("no_such_dir/rec"), -1);
    EXPECT_EQ(recording_state, RECORDING_IDLE);
    seen.clear();
    tick();
    tick();
    EXPECT_TRUE(seen.empty());  // the playback was closed too
}

#ifndef _WIN32
// A directory, a FIFO or a device is no recording: neither start waits on
// it (an alarm fails the test instead), reads from it or writes to it.
TEST_F(Recording, NonRegularFilesAreNoRecordings)
{
    ASSERT_EQ(mkfifo("fifo", 0600), 0);
    std::filesystem::create_directory("directory");
    alarm(10);
    for (const char* path : {"fifo", "directory", "/dev/zero", "/dev/null"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(start_playback(path), -1);
        EXPECT_EQ(recording_state, RECORDING_IDLE);
        EXPECT_EQ(start_recording(path), -1);
        EXPECT_EQ(recording_state, RECORDING_IDLE);
    }
    alarm(0);
    tick({key(EVENT_KEY_DOWN, 48)});
    EXPECT_EQ(log_text(), std::to_string(tick_count) + "/K0:48 ");  // nothing played
}
#endif

// A handler that restarts the playback while the feed runs: the feed goes on
// with the new file from its start.
uint8_t restart_on_s(const InputEvent* event)
{
    static int restarts = 0;
    if (event->type == EVENT_KEY_UP && event->key == 83 && restarts++ == 0) {
        stop_recording();
        start_playback("rec");
    }
    return 0;
}

TEST(RecordingChain, HandlerThatRestartsThePlaybackInsideTheFeed)
{
    // Runs in its own process: the handler table cannot be emptied.
    EXPECT_EXIT(
        {
            const std::string dir = make_temp_dir("platform_chain");
            std::error_code error;
            if (dir.empty() || (std::filesystem::current_path(dir, error), error)) std::exit(1);
            add_input_handler(log_handler);
            add_input_handler(restart_on_s);
            platform_hooks.event_source = scripted_source;
            platform_hooks.playback_end = print_log_and_tick;
            write_bytes("rec", recording(0, {{1, 65}, {2, 83}, {2, 66}, {3, 67}}));
            // The S key up is a key down in this hand-made file; make it up.
            std::vector<uint8_t> bytes = read_bytes("rec");
            bytes[4 + 12 + 4] = EVENT_KEY_UP;
            write_bytes("rec", bytes);
            tick_count = 0;
            start_playback("rec");
            for (;;) tick();
        },
        ::testing::ExitedWithCode(playback_end_status),
        "end at 5: 1/K0:65 2/K1:83 3/K0:65 4/K1:83 4/K0:66 \n");
}

}  // namespace
