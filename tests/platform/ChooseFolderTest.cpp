/*
 * Installs a scripted folder chooser and checks what ChooseFolder makes of its answers and passes
 * to it: a trailing slash is cut except from "/", and an empty answer counts as a cancel.
 */
#include "platform/ui/ChooseFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace platform;

TEST(ChooseFolder, TheInstalledChooserAnswersForThePerson)
{
    struct Case {
        std::optional<std::string> answer;
        std::optional<std::string> chosen;
    };
    const Case cases[] = {
        {"/home/user/Export", "/home/user/Export"},
        {"/home/user/Export/", "/home/user/Export"},
        {"/", "/"},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        std::string seenTitle;
        std::string seenStart;
        SetFolderChooser([&](const std::string& title, const std::string& start) {
            seenTitle = title;
            seenStart = start;
            return c.answer;
        });
        EXPECT_EQ(ChooseFolder(nullptr, "Select the export folder", "/tmp"), c.chosen) << c.answer.value_or("(cancel)");
        EXPECT_EQ(seenTitle, "Select the export folder");
        EXPECT_EQ(seenStart, "/tmp");
    }
    // The installed lambda refers to locals of the loop, so it must not stay behind.
    SetFolderChooser({});
}
