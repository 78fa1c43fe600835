/*
 * Exercises the Menu model by itself, without Qt widgets: searching, removing, inserting ranges of
 * ids and copying. ImagePopup gives each test a fresh tree of nested popups, and ItemTexts turns
 * one level of it into strings to compare. Some calls look at a single level and others go down
 * into the popups, and the tests pin down which does which.
 */
#include "platform/ui/Menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform;
using namespace platform::ui;

namespace {

// The image popup's shape, small: commands, separators, nested popups.
Menu ImagePopup()
{
    Menu rotate;
    rotate.AppendCommand(32801, "Flip top/bot");
    rotate.AppendCommand(32802, "Flip L/R");
    Menu format;
    format.AppendCommand(32805, "Stack");
    // AppendCommand and AppendPopup return the item just added, so its state can be set in place.
    format.AppendCommand(32806, "2/page").checked = true;
    Menu levels;
    levels.AppendCommand(32800, "Invert");
    levels.AppendSeparator();
    levels.AppendCommand(34400, "Customize Toolbar...");

    Menu popup;
    popup.AppendCommand(34096, "Patient List");
    popup.AppendPopup("Rotate/flip", rotate);
    popup.AppendPopup("&Format", format).grayed = true;
    popup.AppendPopup("Windows/levels", levels);
    popup.AppendSeparator();
    popup.AppendCommand(34123, "Close &All");
    return popup;
}

std::vector<std::string> ItemTexts(const Menu& menu)
{
    std::vector<std::string> texts;
    for (const MenuItem& item : menu.Items())
        texts.push_back(item.separator ? "-" : item.text);
    return texts;
}

}  // namespace

TEST(MenuModel, FindsTextWithoutMnemonicsAndLetterCase)
{
    const Menu popup = ImagePopup();
    struct Case {
        const char* text;
        TextMatch match;
        int position;
    };
    // Mnemonics are dropped from the sought text too, so &Format finds the item. Spaces count:
    // "Format " finds nothing. "levels" is just a part of "Windows/levels", so it matches with
    // Contains but gives -1 with Equal.
    const std::vector<Case> cases = {
        {"format", TextMatch::Equal, 2},    {"FORMAT", TextMatch::Equal, 2},
        {"close all", TextMatch::Equal, 5}, {"WINDOWS/LEVELS", TextMatch::Contains, 3},
        {"LEVELS", TextMatch::Contains, 3}, {"levels", TextMatch::Equal, -1},
        {"Format ", TextMatch::Equal, -1},  {"&Format", TextMatch::Equal, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(popup.FindText(c.text, c.match), c.position) << c.text;
    // A double ampersand stands for one literal ampersand; a single one is dropped, also at the
    // end of the text.
    EXPECT_EQ(MenuTextWithoutMnemonics("A&&B &Cd&"), "A&B Cd");
}

TEST(MenuModel, RemovesByTextAndByCommandThroughThePopups)
{
    Menu popup = ImagePopup();
    EXPECT_TRUE(popup.RemoveText("format"));
    EXPECT_FALSE(popup.RemoveText("format"));
    EXPECT_EQ(ItemTexts(popup),
              (std::vector<std::string>{"Patient List", "Rotate/flip", "Windows/levels", "-", "Close &All"}));

    // With the format popup gone, Rotate/flip is still at position 1. The result is the menu that
    // holds the command directly, which is the outer popup itself for 34096.
    EXPECT_EQ(popup.FindPopupHolding(32802), popup.Item(1).popup.get());
    EXPECT_EQ(popup.FindPopupHolding(34096), &popup);
    EXPECT_EQ(popup.FindPopupHolding(1), nullptr);
    // Returns how many items were removed, here one from a nested popup.
    EXPECT_EQ(popup.RemoveCommand(32802), 1);
    EXPECT_EQ(ItemTexts(*popup.Item(1).popup), (std::vector<std::string>{"Flip top/bot"}));
    EXPECT_EQ(popup.FindCommand(32802), nullptr);
    ASSERT_NE(popup.FindCommand(32800), nullptr);
    EXPECT_EQ(popup.FindCommand(32800)->text, "Invert");
    EXPECT_EQ(popup.FindCommandPosition(32800), -1);  // it is in a popup, not here
    EXPECT_FALSE(popup.RemoveAt(99));
}

TEST(MenuModel, RunTimeRangesGoInAndOutAroundTheFixedItems)
{
    Menu popup = ImagePopup();
    Menu& levels = *popup.Item(3).popup;
    // Presets before the separator that ends the popup; an empty text is a separator.
    levels.InsertRange(1, 33891, {"", "Abdomen", "Lung", "Bone"});
    EXPECT_EQ(ItemTexts(levels),
              (std::vector<std::string>{"Invert", "-", "Abdomen", "Lung", "Bone", "-", "Customize Toolbar..."}));
    // The empty text uses up an id although it becomes a separator: it takes the place of 33891,
    // so Abdomen is 33892, Lung 33893 and Bone 33894.
    EXPECT_EQ(levels.Item(2).id, 33892u);
    EXPECT_EQ(levels.Item(4).id, 33894u);
    // Both ends are included. Abdomen and Lung go, while the separator made by the empty text
    // stays and is not counted.
    EXPECT_EQ(levels.RemoveRange(33891, 33893), 2);
    EXPECT_EQ(ItemTexts(levels), (std::vector<std::string>{"Invert", "-", "Bone", "-", "Customize Toolbar..."}));
    levels.InsertRange(99, 35083, {"Help 1"});  // past the end: appended
    EXPECT_EQ(levels.Item(levels.ItemCount() - 1).id, 35083u);
}

TEST(MenuModel, CopiesKeepStateButPopupsOnlyTheirTextAndGrayedFlag)
{
    const Menu source = ImagePopup();
    Menu target;
    target.AppendCommand(1, "Existing");
    target.AppendItemsOf(source);
    ASSERT_EQ(target.ItemCount(), source.ItemCount() + 1);
    // The item already in the target shifts the copies by one: source position 2 is found at 3,
    // and the separator from 4 at 5.
    const MenuItem& format = target.Item(3);
    EXPECT_EQ(format.text, "&Format");
    EXPECT_TRUE(format.grayed);
    ASSERT_TRUE(format.IsPopup());
    EXPECT_TRUE(format.popup->Item(1).checked);  // the items inside keep theirs
    EXPECT_TRUE(target.Item(5).separator);

    // A copy is deep: changing it leaves the source as it was.
    Menu copy = source;
    copy.Item(1).popup->RemoveAt(0);
    // Stack sits inside the format popup, so setting the state by id reaches nested items; an id
    // found nowhere, such as 4 below, gives false.
    EXPECT_TRUE(copy.CheckCommand(32805, true));
    EXPECT_EQ(source.Item(1).popup->ItemCount(), 2);
    EXPECT_FALSE(source.FindCommand(32805)->checked);
    EXPECT_TRUE(copy.GrayCommand(34123, true));
    EXPECT_FALSE(copy.GrayCommand(4, true));
    EXPECT_FALSE(source.FindCommand(34123)->grayed);
}
