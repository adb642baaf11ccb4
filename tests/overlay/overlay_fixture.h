// Test helpers: a temporary directory added as the newest search root, so
// that the files a test writes are the ones load_file finds.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "fileio/files.h"
#include "tests/support/temp_dir.h"

class SearchRootDir {
public:
    SearchRootDir()
    {
        path_ = make_temp_dir("overlay");
        EXPECT_FALSE(path_.empty());
        EXPECT_EQ(add_search_root(path_.c_str()), 0);
    }
    ~SearchRootDir() { remove_temp_dir(path_); }
    void write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(path_ + "/" + name, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << name;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A description file with the given header and widths, one line each.
inline std::string font_description(const std::string& texture, int cell_width, int cell_height,
                                    const std::vector<int>& widths)
{
    std::string text =
        texture + "\n" + std::to_string(cell_width) + " " + std::to_string(cell_height) + "\n";
    for (int width : widths) text += std::to_string(width) + " ";
    return text + "\n";
}
