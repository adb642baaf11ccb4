// Frame rows, the log and the overlay's text, with the ring's counts set by
// hand (no producer runs here).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/camera.h"
#include "app/meter.h"
#include "app/stats.h"
#include "app/desktop.h"
#include "terrain_render/detail.h"
#include "platform/input.h"
#include "terrain_render/ring.h"
#include "tests/support/temp_dir.h"

namespace {

// One frame as draw_frame ends it, drawing a strip of these counts.
void frame(int32_t vertices, int32_t indices, uint32_t producer_us, uint32_t refusals = 0)
{
    current_buffer = 1;
    geometry_buffers[1].vertex_count = vertices;
    geometry_buffers[1].refine_us = producer_us;
    geometry_buffers[1].capacity_refusals = refusals;
    draw_count = indices;
    frames_drawn += 1;
    stats_note_frame();
}

std::vector<std::vector<std::string>> read_log()
{
    FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    EXPECT_EQ(write_frame_log(f), 0);
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += (char)c;
    std::fclose(f);
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        rows.emplace_back();
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');) rows.back().push_back(field);
    }
    return rows;
}

TEST(FrameRows, TheLogHasOneRowPerFrameNumberedPerRun)
{
    ASSERT_EQ(stats_keep_rows(), 0);
    tick_count = 500;
    stats_begin_run(1, false);
    frame(0, 0, 0);  // before the first strip
    tick_count += 3;
    frame(9162, 14490, 456);
    frame(9170, 14500, 300);
    stats_begin_run(2, true);
    tick_count += 2;
    frame(10, 17, 5);
    uint32_t count = 0;
    const FrameRow* rows = stats_run_rows(&count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(rows[0].run, 2u);
    EXPECT_EQ(rows[0].tick, 2u);

    const auto log = read_log();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], (std::vector<std::string>{"run", "frame", "ms", "frame_ms", "tick",
                                                "vertices", "indices", "producer_us"}));
    const struct {
        const char *run, *frame, *tick, *vertices, *indices, *us;
    } expected[] = {{"1", "1", "0", "0", "0", "0"},
                    {"1", "2", "3", "9162", "14490", "456"},
                    {"1", "3", "3", "9170", "14500", "300"},
                    {"2", "1", "2", "10", "17", "5"}};
    double previous_ms = 0;
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const auto& r = log[i + 1];
        ASSERT_EQ(r.size(), 8u);
        EXPECT_EQ(r[0], expected[i].run);
        EXPECT_EQ(r[1], expected[i].frame);
        EXPECT_EQ(r[4], expected[i].tick);
        EXPECT_EQ(r[5], expected[i].vertices);
        EXPECT_EQ(r[6], expected[i].indices);
        EXPECT_EQ(r[7], expected[i].us);
        // Milliseconds since the run began, and each frame's time the step
        // from the frame before it (from the run's start for its first).
        const double ms = std::stod(r[2]), frame_ms = std::stod(r[3]);
        if (r[1] == "1") previous_ms = 0;
        EXPECT_GE(frame_ms, 0);
        EXPECT_NEAR(ms - previous_ms, frame_ms, 0.0015);
        previous_ms = ms;
    }

    // A run that does not keep the earlier rows starts them afresh.
    stats_begin_run(3, false);
    frame(1, 2, 3);
    EXPECT_EQ(read_log().size(), 2u);
    EXPECT_EQ(stats_rows_dropped, 0u);
}

std::string file_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The log goes through a temporary beside it: the old file stays whole
// until the new one is, and a log that cannot be put in place (a directory
// took its name meanwhile) is a failure that leaves nothing behind.
TEST(FrameLog, ReplacesItsFileOnlyWhenWhole)
{
    const std::string dir = make_temp_dir("stats_test");
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/frames.csv";
    std::ofstream(path, std::ios::binary) << "old log\n";
    const auto files = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };

    ASSERT_EQ(open_frame_log(path.c_str()), 0);
    stats_begin_run(1, false);
    frame(5, 7, 9);
    EXPECT_EQ(file_text(path), "old log\n");
    ASSERT_EQ(close_frame_log(), 0);
    EXPECT_EQ(
        file_text(path).rfind("run,frame,ms,frame_ms,tick,vertices,indices,producer_us\n1,1,", 0),
        0u);
    EXPECT_EQ(files(), std::vector<std::string>{"frames.csv"});
    EXPECT_EQ(close_frame_log(), 0);  // nothing open: nothing to do

    std::filesystem::remove(path);
    ASSERT_EQ(open_frame_log(path.c_str()), 0);
    std::filesystem::create_directories(path + "/kept");
    EXPECT_EQ(close_frame_log(), -1);
    EXPECT_EQ(files(), std::vector<std::string>{"frames.csv"});
    EXPECT_TRUE(std::filesystem::is_directory(path + "/kept"));

    // Refused at the start: a directory where the log belongs, or no
    // directory for its temporary.
    EXPECT_EQ(open_frame_log(path.c_str()), -1);
    EXPECT_EQ(open_frame_log((dir + "/missing/frames.csv").c_str()), -1);
    EXPECT_TRUE(remove_temp_dir(dir));
}

TEST(StatsWindow, AFrameAfterAGapStartsTheWindowAndTheNextShowsIt)
{
    stats_begin_run(1, false);
    frame(100, 150, 1000);  // the first frame of a run is shown at once
    EXPECT_EQ(stats_values.vertices, 100.0f);
    EXPECT_EQ(stats_values.triangles, 99.0f);
    EXPECT_FLOAT_EQ(stats_values.producer_ms, 1.0f);
    // The detail setting of desktop.h, D = 1 by default.
    EXPECT_EQ(stats_values.detail, 1.0f);
    EXPECT_FLOAT_EQ(stats_values.pixel_error, detail_pixel_error(1.0f, desktop.drawable_height));
    // Frames drawn while the statistics were off leave a gap: the time since
    // the last noted frame is no frame time.
    frames_drawn += 40;
    frame(200, 300, 2000);
    EXPECT_EQ(stats_values.vertices, 100.0f);
    frame(300, 450, 3000, 7);
    EXPECT_EQ(stats_values.vertices, 300.0f);
    EXPECT_EQ(stats_values.triangles, 299.0f);
    EXPECT_FLOAT_EQ(stats_values.producer_ms, 3.0f);
    EXPECT_EQ(stats_values.refusals, 7u);
    EXPECT_GT(stats_values.frame_ms, 0.0f);
}

TEST(StatsLines, TextOfTheValues)
{
    char lines[STATS_MAX_LINES][STATS_LINE_SIZE];
    const StatsValues plain = {6.64f, 51234.4f, 51233.4f, 3.14f, 289.4f, 0, 1.0f, 6.8f};
    ASSERT_EQ(stats_lines(plain, lines), 4);
    EXPECT_STREQ(lines[0], "frame time 6.6 ms");
    EXPECT_STREQ(lines[1], "strip 51234 vertices, 51233 triangles");
    EXPECT_STREQ(lines[2], "producer 3.1 ms, 289 refinements/s");
    EXPECT_STREQ(lines[3], "detail 1.00, pixel error 6.8");
    // The capacity line only while a strip drawn was cut by the bound.
    const StatsValues full = {40.0f, 204700.0f, 204699.0f, 90.0f, 10.0f, 1234, 2.0f, 3.4f};
    ASSERT_EQ(stats_lines(full, lines), 5);
    EXPECT_STREQ(lines[3], "capacity bound: 1234 splits refused");
    EXPECT_STREQ(lines[4], "detail 2.00, pixel error 3.4");
}

}  // namespace
