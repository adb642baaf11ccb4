// The key table against the README's: the same keys with the same edges, in
// the same order, so that neither --help nor F1 nor the README loses one.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/keys.h"

namespace {

// The first column of the README's table under "| Key | Action |".
std::vector<std::string> readme_keys()
{
    std::ifstream readme(FLY_README);
    std::vector<std::string> keys;
    std::string line;
    bool in_table = false;
    while (std::getline(readme, line)) {
        if (line == "| Key | Action |") {
            in_table = true;
            std::getline(readme, line);  // |---|---|
            continue;
        }
        if (!in_table) continue;
        if (line.empty() || line[0] != '|') break;
        const size_t end = line.find(" |", 2);
        keys.push_back(line.substr(2, end - 2));
    }
    return keys;
}

TEST(Keys, TheReadmeListsTheTablesKeys)
{
    std::vector<std::string> table;
    for (int32_t i = 0; i < key_binding_count; i++) {
        char label[32];
        key_label(key_bindings[i], label, sizeof label);
        table.push_back(label);
    }
    EXPECT_EQ(readme_keys(), table);
}

TEST(Keys, LabelsAreCutToTheirRoom)
{
    char out[6];
    const KeyBinding marked{"F12", "release", ""}, plain{"Esc", "", ""};
    EXPECT_EQ(key_label(marked, out, sizeof out), 5);
    EXPECT_STREQ(out, "F12 (");
    EXPECT_EQ(key_label(plain, out, sizeof out), 3);
    EXPECT_STREQ(out, "Esc");
}

}  // namespace
