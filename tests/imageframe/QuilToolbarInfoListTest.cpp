// The image toolbar's catalogue, its pictures and the user's button list with its round trip
// through a real profile file.

#include "config/DataFromINI.h"
#include "imageframe/QuilToolbarInfoList.h"
#include "platform/Profile.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The catalogue puts 47 built-in entries, positions 0 to 46, ahead of the caller's actions, so
// four actions give 51 entries and custom positions 47 to 50.
TEST(ToolbarCatalogueTest, BuiltInEntriesThenCustomActionsWithTheSharedPicture)
{
    const ToolbarCatalogue catalogue = MakeToolbarCatalogue({"Send", "Burn", "Mail", "Print"});
    ASSERT_EQ(catalogue.entries.size(), 51u);
    EXPECT_EQ(catalogue.entries[0].key, "Separator");
    EXPECT_EQ(catalogue.entries[0].id, 0);
    EXPECT_EQ(catalogue.entries[46].key, "Report");
    EXPECT_EQ(catalogue.entries[46].id, 36124);
    // The trailing tab is part of the caption, so the comparison must keep it.
    EXPECT_EQ(catalogue.entries[44].caption, "Big\t");
    EXPECT_EQ(catalogue.firstCustom, 47);
    EXPECT_EQ(catalogue.lastCustom, 50);
    // Custom ids follow the position: 47 gives 34998 and 50 gives 34998 + 50 - 47 = 35001. The
    // picture is 54 for each of them.
    for (int n = 47; n <= 50; ++n) {
        EXPECT_EQ(catalogue.entries[static_cast<std::size_t>(n)].id, 34998 + n - 47);
        EXPECT_EQ(GetToolbarImageIndex(catalogue, n), 54);
    }
    int dropDowns = 0;
    for (const auto& e : catalogue.entries)
        dropDowns += e.dropDown ? 1 : 0;
    EXPECT_EQ(dropDowns, 6);  // rotate, mag, format, window/level, sharpen, CAD markings

    // At most 65 custom actions: 34998 to 35062.
    const ToolbarCatalogue full = MakeToolbarCatalogue(std::vector<std::string>(70, "x"));
    // Of the 70 names only 65 are taken, so the last id is 34998 + 64 = 35062.
    EXPECT_EQ(full.entries.size(), 47u + 65u);
    EXPECT_EQ(full.entries.back().id, 35062);
}

// A position is not always its own picture number: 2 maps to 44 and 46 to 49, while 1 and 9 map to
// themselves.
TEST(ToolbarCatalogueTest, PicturesOfCataloguePositions)
{
    const ToolbarCatalogue plain = MakeToolbarCatalogue({});
    const ToolbarCatalogue custom = MakeToolbarCatalogue({"Send"});
    struct Case {
        const ToolbarCatalogue* catalogue;
        int position;
        int picture;
    };
    // Position 47 depends on the catalogue: it yields 47 when there are no custom actions and 54
    // when "Send" sits there. With that single action, 48 is already past the custom range and
    // comes back unchanged.
    const Case cases[] = {{&plain, 0, 0},   {&plain, 1, 1},    {&plain, 2, 44},  {&plain, 9, 9},
                          {&plain, 41, 46}, {&plain, 43, 47},  {&plain, 46, 49}, {&plain, 47, 47},
                          {&plain, 50, 50}, {&custom, 47, 54}, {&custom, 48, 48}};
    for (const Case& c : cases)
        EXPECT_EQ(GetToolbarImageIndex(*c.catalogue, c.position), c.picture) << c.position;
    // Every picture the table names lies inside the strip.
    for (int n = 0; n < 47; ++n)
        EXPECT_LT(GetToolbarImageIndex(plain, n), kToolbarPictureCount);
}

// Points the global settings at a member object and a temporary directory, so that saving writes a
// real file there. TearDown clears the pointer before the members are destroyed, otherwise it
// would dangle.
class ToolbarInfoListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gDataFromINI = &settings;
        settings.Drive = dir.str();
        settings.RootDirectory = "spool";
        settings.LastUserID = "jdoe";
    }
    void TearDown() override { gDataFromINI = nullptr; }
    // The path is built from Drive, RootDirectory and LastUserID as set in SetUp; changing one of
    // those means changing this too.
    std::string ProfilePath() const { return (dir / "spool/User/jdoe/Favorites.ini").string(); }

    vqtest::TempDir dir;
    CDataFromINI settings;
};

TEST_F(ToolbarInfoListTest, LoadSkipsUnknownKeysAndSaveWritesTheKeysInOrder)
{
    const ToolbarCatalogue catalogue = MakeToolbarCatalogue({"Send", "Burn"});
    // Seven keys go in and five items come out: "HangingProtolol" and "SelectMode" find no
    // catalogue entry, and the rest close up in their order.
    settings.ToolbarLayout = {"Report", "Separator", "HangingProtolol", "Burn", "WindowLevel", "SelectMode", "MagFit"};
    CQuilToolbarInfoList list;
    EXPECT_FALSE(list.Load(nullptr));
    ASSERT_TRUE(list.Load(&catalogue));
    ASSERT_EQ(list.GetCount(), 5);
    const CQuilToolbarInfoItem* report = list.GetItem(0);
    EXPECT_EQ(report->id, 36124);
    // The item's image holds the catalogue position, 46 for "Report", and not the picture number
    // 49 that GetToolbarImageIndex gives for it.
    EXPECT_EQ(report->image, 46);
    EXPECT_EQ(list.GetItem(1)->id, 0);
    // A custom action carries the first custom action's position.
    EXPECT_EQ(list.GetItem(2)->id, 34999);
    // "Burn" is the second custom action, so its id is 34998 + 1, yet its image stays at 47 rather
    // than 48.
    EXPECT_EQ(list.GetItem(2)->image, 47);
    EXPECT_TRUE(list.GetItem(3)->dropDown);
    EXPECT_EQ(list.GetItem(3)->caption, "WL");
    EXPECT_EQ(list.GetItem(4)->image, 37);
    // Indexes outside 0 to 4 give a null pointer, on both sides of the list.
    EXPECT_EQ(list.GetItem(5), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);

    // Unknown keys leave the profile at the next save.
    ASSERT_TRUE(list.Save());
    EXPECT_FALSE(settings.ProfileChanged);  // the writer wrote and cleared it
    EXPECT_EQ(settings.ToolbarLayout,
              (std::vector<std::string>{"Report", "Separator", "Burn", "WindowLevel", "MagFit"}));
    const std::vector<std::string> expected = {"Report", "Separator", "Burn", "WindowLevel", "MagFit"};
    // Button numbers in the profile start at 1, so item 0 is read back from Button_1_ID.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(platform::ReadProfileString(ProfilePath(), "TOOLBAR", "Button_" + std::to_string(i + 1) + "_ID", ""),
                  expected[i]);
    EXPECT_EQ(platform::ReadProfileString(ProfilePath(), "TOOLBAR", "Button_6_ID", "<none>"), "<none>");
}

}  // namespace
