// Test helpers: a temporary directory added as the newest search root, so
// that the files a test writes are the ones load_file finds.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fileio/files.h"

class SearchRootDir {
public:
    SearchRootDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "overlay-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data())) path_ = name.data();
        EXPECT_FALSE(path_.empty());
        EXPECT_EQ(add_search_root(path_.c_str()), 0);
    }
    ~SearchRootDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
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
