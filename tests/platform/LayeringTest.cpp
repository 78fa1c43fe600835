// The platform layer stands below the program: none of its files includes a header of a
// program folder. Read from the source tree, so that a new include is caught by the next run.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

TEST(LayeringTest, ThePlatformLayerIncludesNothingOfTheProgram)
{
    const std::filesystem::path root = std::filesystem::path(VQ_SOURCE_ROOT) / "platform";
    ASSERT_TRUE(std::filesystem::is_directory(root)) << root;
    const std::regex include(R"(^\s*#\s*include\s*"([^"/]+)/)");
    std::vector<std::string> offending;
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp"))
            continue;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch match;
            if (std::regex_search(line, match, include) && match[1] != "platform")
                offending.push_back(entry.path().lexically_relative(root).string() + ": " + line);
        }
    }
    EXPECT_GT(files, 20);
    EXPECT_TRUE(offending.empty()) << ::testing::PrintToString(offending);
}

}  // namespace
