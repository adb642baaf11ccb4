// Screenshot files: the PNG encoding read back by libpng's reader, the
// numbering that never overwrites, and failures that leave nothing behind.
#include "platform/screenshot.h"

#include <png.h>
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class Screenshot : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir.path.empty()); }
    TempWorkingDir dir{"screenshot_test"};
};

TEST_F(Screenshot, PngHoldsTheRowsTopFirst)
{
    // 3 x 2, bottom row first as the GL reads it: the bottom row red, green,
    // blue; the top row black, grey, white.
    const uint8_t bottom_up[] = {255, 0, 0, 0,   255, 0,   0,   0,   255,
                                 0,   0, 0, 128, 128, 128, 255, 255, 255};
    FILE* file = fopen("image.png", "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(write_png(file, 3, 2, bottom_up), 0);
    ASSERT_EQ(fclose(file), 0);

    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, "image.png")) << image.message;
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
    const std::vector<uint8_t> top_down = {0,   0, 0, 128, 128, 128, 255, 255, 255,
                                           255, 0, 0, 0,   255, 0,   0,   0,   255};
    EXPECT_EQ(pixels, top_down);
}

TEST_F(Screenshot, BadArgumentsAndWriteErrorsFail)
{
    const uint8_t pixel[3] = {1, 2, 3};
    EXPECT_EQ(write_png(nullptr, 1, 1, pixel), -1);
    FILE* file = fopen("unused.png", "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(write_png(file, 0, 1, pixel), -1);
    EXPECT_EQ(write_png(file, 1, -1, pixel), -1);
    EXPECT_EQ(write_png(file, 1, 1, nullptr), -1);
    fclose(file);
    // A full disk: libpng's error comes back as -1, not as a jump elsewhere.
    FILE* full = fopen("/dev/full", "wb");
    if (!full) GTEST_SKIP() << "no /dev/full";
    setvbuf(full, nullptr, _IONBF, 0);
    std::vector<uint8_t> big(256 * 256 * 3, 7);
    EXPECT_EQ(write_png(full, 256, 256, big.data()), -1);
    fclose(full);
}

TEST_F(Screenshot, NumberingSkipsEveryExistingFileAndNeverOverwritesOne)
{
    {
        std::ofstream("shot-0001.png") << "keep me";
    }
    {
        std::ofstream("shot-0003.png") << "and me";
    }
    char name[64];
    std::vector<std::string> made;
    for (int i = 0; i < 3; i++) {
        FILE* file = create_numbered_file("shot", ".png", name, sizeof name);
        ASSERT_NE(file, nullptr);
        fclose(file);
        made.push_back(name);
    }
    EXPECT_EQ(made, (std::vector<std::string>{"shot-0002.png", "shot-0004.png", "shot-0005.png"}));
    std::string text;
    std::getline(std::ifstream("shot-0001.png"), text);
    EXPECT_EQ(text, "keep me");
    std::getline(std::ifstream("shot-0003.png"), text);
    EXPECT_EQ(text, "and me");

    // A name that does not fit, and a directory that refuses: null.
    char tiny[8];
    EXPECT_EQ(create_numbered_file("shot", ".png", tiny, sizeof tiny), nullptr);
    EXPECT_EQ(create_numbered_file("no-such-dir/shot", ".png", name, sizeof name), nullptr);
}

// A screenshot that cannot be written says why, and leaves no file.
TEST_F(Screenshot, AFailureSaysWhy)
{
    const uint8_t pixel[3] = {1, 2, 3};
    char name[64], why[160] = {};
    EXPECT_EQ(
        write_numbered_png("no-such-dir/shot", 1, 1, pixel, name, sizeof name, why, sizeof why),
        -1);
    EXPECT_STREQ(why, "cannot create no-such-dir/shot-0001.png: No such file or directory");
    for (int n = 1; n <= 9999; n++) {
        snprintf(name, sizeof name, "shot-%04d.png", n);
        std::ofstream{name};
    }
    EXPECT_EQ(write_numbered_png("shot", 1, 1, pixel, name, sizeof name, why, sizeof why), -1);
    EXPECT_STREQ(why, "shot-0001.png to shot-9999.png are all taken");
    fs::remove("shot-0042.png");
    EXPECT_EQ(write_numbered_png("shot", 1, 0, pixel, name, sizeof name, why, sizeof why), -1);
    EXPECT_STREQ(why, "could not write shot-0042.png: the encoder failed");
    EXPECT_FALSE(fs::exists("shot-0042.png"));
    EXPECT_EQ(write_numbered_png("shot", 1, 1, pixel, name, sizeof name, why, sizeof why), 0);
    EXPECT_STREQ(name, "shot-0042.png");
}

}  // namespace
