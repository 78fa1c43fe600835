// The "&Saved searches" popup of the frame: its items built from the profile's saved searches,
// the default item, the commands that run a saved search (also past the numeric ids), the
// search tab's store and remove requests rebuilding every frame, and the items disabled while a
// search runs.

#include "browser/BrowserMessages.h"
#include "config/GlobaQueryParameters.h"
#include "platform/Notice.h"
#include "platform/ui/CommandRouter.h"
#include "tests/common/TestSupport.h"
#include "tests/frames/FrameSearchSupport.h"
#include "tests/frames/FrameTestSupport.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vqframesearch::SearchFrameTest;

// The popup as "id text" lines ("-" for a separator, "0 text" for an item without an id).
std::vector<std::string> FavoritesLines(CBaseFrame& frame)
{
    // A missing popup gives an empty vector, so a comparison fails with readable output instead of
    // following a null pointer.
    std::vector<std::string> lines;
    const platform::ui::Menu* popup = frame.FavoritesPopup();
    if (popup == nullptr)
        return lines;
    for (const platform::ui::MenuItem& item : popup->Items())
        lines.push_back(item.separator ? "-" : std::to_string(item.id) + " " + item.text);
    return lines;
}

// Gives each test a temporary profile folder and its own settings, so stored searches stay out of
// a real user's profile. Save changes the settings in memory only; a frame's popup follows after
// ReCreateFavoriteSearchMenuItems or one of the store, remove and default messages.
class FavoritesFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The profile is <test>/spool/User/jdoe/Favorites.ini.
        env_.settings.Drive = dir_.str();
        env_.settings.RootDirectory = "spool";
        env_.settings.LastUserID = "jdoe";
    }
    void Save(const std::vector<std::string>& names, const std::string& defaultName)
    {
        env_.settings.SavedSearches.clear();
        // Each search filters on its own name, so the PatientIDLike of the current query tells
        // which search was run.
        for (const std::string& name : names)
            env_.settings.SavedSearches.emplace_back(name, "PatientIDLike=" + name + "\r\n");
        env_.settings.DefaultSearch = defaultName;
    }

    // The folder is declared before the environment and so is destroyed after it, which keeps the
    // profile path in place while the frames are torn down.
    vqtest::TempDir dir_;
    vqbaseframe::FrameEnvironment env_;
};

TEST_F(FavoritesFrameTest, ThePopupListsTheSavedSearchesUnderTheDefaultItem)
{
    struct Case {
        const char* name;
        std::vector<std::string> saved;
        std::string defaultName;
        std::vector<std::string> expected;
    };
    // The default search is found without regard to case (\"a\" finds \"A\") and leaves the
    // numbered list, so B moves up to 34210. An ampersand is doubled because a single one would
    // mark the next letter as the shortcut key. The escaped bytes are an en dash in UTF-8.
    const Case cases[] = {
        {"none saved", {}, "", {"34209 UserDefault \xE2\x80\x93 none", "-", "11 Repeat last search"}},
        {"a default matching nothing",
         {"A", "B"},
         "Z",
         {"34209 UserDefault \xE2\x80\x93 none", "-", "34210 A", "34211 B", "-", "11 Repeat last search"}},
        {"A the default",
         {"A", "B", "C"},
         "a",
         {"34209 UserDefault \xE2\x80\x93 A", "-", "34210 B", "34211 C", "-", "11 Repeat last search"}},
        {"an ampersand stays a character",
         {"R&D"},
         "",
         {"34209 UserDefault \xE2\x80\x93 none", "-", "34210 R&&D", "-", "11 Repeat last search"}},
    };
    CBaseFrame* frame = env_.Make(0);
    ASSERT_NE(frame, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Save(c.saved, c.defaultName);
        frame->ReCreateFavoriteSearchMenuItems();
        EXPECT_EQ(FavoritesLines(*frame), c.expected);
    }
}

// Without a default, the default item shows a notice and runs nothing.
TEST_F(FavoritesFrameTest, ChoosingAnItemRunsItsSearchAndTheDefaultItemNeedsADefault)
{
    CBaseFrame* frame = env_.Make(0);
    ASSERT_NE(frame, nullptr);
    Save({}, "");
    frame->ReCreateFavoriteSearchMenuItems();
    platform::ScriptedNoticeAnswerer boxes;
    frame->OnCommand(CBaseFrame::kFavoriteDefaultId);
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests().front().text, "No saved search has been set as the default.");
    EXPECT_EQ(boxes.Requests().front().caption, "Information");

    Save({"A", "B", "C"}, "A");
    frame->ReCreateFavoriteSearchMenuItems();
    // A is the default and has no numbered item, so 34210 is B and 34211 is C.
    frame->OnCommand(34211);
    EXPECT_EQ(frame->GetCurrentQuery().Query, "C");
    EXPECT_EQ(frame->GetCurrentQuery().PatientIDLike, "C");
    frame->OnCommand(CBaseFrame::kFavoriteDefaultId);
    EXPECT_EQ(frame->GetCurrentQuery().Query, "A");
    // The count is still the one from the first part: with a default set, no further notice
    // appears.
    EXPECT_EQ(boxes.Requests().size(), 1u);
}

// Numbered items run from 34210 to 34239, which is room for 30 searches. The other 5 of the 35 get
// id 0 and carry an action instead, since 34240 already belongs to another command.
TEST_F(FavoritesFrameTest, ThirtyFiveSavedSearchesAllRunAndNoneTakesAnotherCommandsId)
{
    CBaseFrame* frame = env_.Make(0);
    ASSERT_NE(frame, nullptr);
    std::vector<std::string> names;
    for (int i = 1; i <= 35; ++i)
        names.push_back("C" + std::to_string(i));
    Save(names, "");
    frame->ReCreateFavoriteSearchMenuItems();
    const platform::ui::Menu* popup = frame->FavoritesPopup();
    ASSERT_NE(popup, nullptr);
    int withoutId = 0;
    const platform::ui::MenuItem* last = nullptr;
    for (const platform::ui::MenuItem& item : popup->Items()) {
        EXPECT_TRUE(item.id < 34240 || item.id == 11) << item.id;
        if (item.IsCommand() && item.id == 0) {
            ++withoutId;
            last = &item;
        }
    }
    EXPECT_EQ(withoutId, 5) << "C31 to C35";
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->text, "C35");
    ASSERT_TRUE(last->action);
    // An item without an id cannot be reached through OnCommand, so its action is called directly,
    // as choosing it would.
    last->action();
    EXPECT_EQ(frame->GetCurrentQuery().Query, "C35");
    // The last numbered item: 34239 is 29 above 34210, hence the thirtieth search, C30.
    frame->OnCommand(34239);
    EXPECT_EQ(frame->GetCurrentQuery().Query, "C30");
    // 34240 is the grid format's: choosing it runs no saved search, and its state is the
    // format's (disabled without an image window), not a favourite's (enabled while idle).
    frame->OnCommand(34240);
    EXPECT_EQ(frame->GetCurrentQuery().Query, "C30");
    // Items from both sides of the border are put in one menu, so a single update shows that the
    // router treats 34240 and 34239 by different rules.
    platform::ui::Menu probe;
    probe.AppendCommand(34240, "grid");
    probe.AppendCommand(34239, "C30");
    frame->GetCommandRouter()->UpdateMenu(probe);
    EXPECT_TRUE(probe.Item(0).grayed);
    EXPECT_FALSE(probe.Item(1).grayed);
}

TEST_F(FavoritesFrameTest, TheSearchTabsRequestsRebuildEveryFrame)
{
    CBaseFrame* first = env_.Make(0);
    CBaseFrame* second = env_.Make(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Save({"A"}, "");
    // The stored name is a cleaned form of this one: the outer spaces go and the equals sign
    // becomes an underscore, giving \"B_1\". The cleaning works on a copy.
    GlobaQueryParameters added(" B=1 ", "PatientIDLike=B*\r\n");
    EXPECT_NE(platform::SendMessage(first->Messages().Handle(), RWM_ADD_INI_FAVORITES_SEARCH_MSG(),
                                    reinterpret_cast<platform::WPARAM>(&added), -1),
              0);
    EXPECT_EQ(added.Query, " B=1 ") << "the sender's record stays as it was";
    const std::vector<std::string> expected{
        "34209 UserDefault \xE2\x80\x93 none", "-", "34210 A", "34211 B_1", "-", "11 Repeat last search"};
    EXPECT_EQ(FavoritesLines(*first), expected);
    EXPECT_EQ(FavoritesLines(*second), expected);

    // Unknown name: 0, and still every frame is rebuilt (here: from a list changed meanwhile).
    env_.settings.SavedSearches.emplace_back("Z", "");
    // The extra line in both popups is Z, added to the settings just before. It can only appear if
    // the frames were rebuilt, although nothing was removed and the result is 0.
    GlobaQueryParameters unknown("nothing", "");
    EXPECT_EQ(platform::SendMessage(second->Messages().Handle(), RWM_REMOVE_INI_FAVORITES_SEARCH_MSG(),
                                    reinterpret_cast<platform::WPARAM>(&unknown), 0),
              0);
    EXPECT_EQ(FavoritesLines(*first).size(), expected.size() + 1);
    EXPECT_EQ(FavoritesLines(*second).size(), expected.size() + 1);

    // The message takes a pointer to the string, so the string must live until SendMessage
    // returns. It goes to the first frame and is checked on the second.
    const std::string name = "B_1";
    platform::SendMessage(first->Messages().Handle(), RWM_UPDATE_DEFAULT_QUERY_NAME(),
                          reinterpret_cast<platform::WPARAM>(&name), 0);
    EXPECT_EQ(FavoritesLines(*second).front(), "34209 UserDefault \xE2\x80\x93 B_1");
}

// While a search runs (the archive answers late) every favourite item is disabled, also those
// past the numeric ids.
TEST_F(SearchFrameTest, TheFavouriteItemsAreDisabledWhileASearchRuns)
{
    gDataFromINI->SavedSearches.clear();
    // With room for 30 numbered items, 32 searches leave two that have no id, so both sorts of
    // item are checked.
    for (int i = 1; i <= 32; ++i)
        gDataFromINI->SavedSearches.emplace_back("S" + std::to_string(i), "PatientIDLike=*\r\n");
    frame_->ReCreateFavoriteSearchMenuItems();
    UseServers({"A"});
    vqserver::FaultRule delay;
    delay.kind = vqserver::FaultKind::Delay;
    delay.command = vqframesearch::kStudyListCommand;
    // The late answer keeps the search running long enough for the menu to be updated and checked
    // while IsSearchingNow is still true.
    delay.milliseconds = 1500;
    servers_[0]->AddFault(delay);
    frame_->OnCommand(34210);
    ASSERT_TRUE(frame_->IsSearchingNow());
    platform::ui::Menu* popup = frame_->FavoritesPopup();
    ASSERT_NE(popup, nullptr);
    // The grayed flags change when the router updates the menu, not when the search starts or
    // ends, so the update is repeated after the wait.
    frame_->GetCommandRouter()->UpdateMenu(*popup);
    for (const platform::ui::MenuItem& item : popup->Items())
        if (item.IsCommand() && item.id != 11)
            EXPECT_TRUE(item.grayed) << item.text;
    // Item 11 was left out of the check above, but here it is included: once the search is over,
    // every command in the popup must be enabled.
    ASSERT_TRUE(vqframesearch::WaitFor([&] { return !frame_->IsSearchingNow(); }));
    frame_->GetCommandRouter()->UpdateMenu(*popup);
    for (const platform::ui::MenuItem& item : popup->Items())
        if (item.IsCommand())
            EXPECT_FALSE(item.grayed) << item.text;
}

}  // namespace
