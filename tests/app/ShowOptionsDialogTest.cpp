// The "Show" options: the choice at the start, "All", "None" and "User Define" clicked in turn,
// what the boxes then show and whether they take input, and what OK stores.

#include "app/ShowOptionsDialog.h"

#include "platform/Notice.h"
#include "platform/ui/ModalScript.h"

#include <QAbstractButton>
#include <QCheckBox>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using S = CShowOptionsDialog;
// The order is shared by three places: Boxes writes one mark per id, Flags lists the members in
// the same order, and the expected texts and vectors follow it. A new box must be added at the
// same position in all of them.
constexpr int kBoxIds[] = {S::kPresentationState, S::kOverlays,   S::kKeyNotes,        S::kImageLabels,
                           S::kStatusIcons,       S::kScoutLines, S::kSmoothZoomSlider};

// "1" for a checked box, "0" for a clear one, in kBoxIds order; "-" after a locked box.
std::string Boxes(platform::ui::Dialog& dialog)
{
    std::string text;
    for (const int id : kBoxIds) {
        auto* box = qobject_cast<QCheckBox*>(dialog.Item(id));
        text += box->isChecked() ? "1" : "0";
        // The dash follows its own box's digit, so 1-1- means two boxes checked and locked, while
        // 10 means two that take input.
        if (!box->isEnabled())
            text += "-";
    }
    return text;
}

// Reads the members and not the boxes, so it shows what OK stored after the dialog has closed.
std::vector<bool> Flags(const CShowOptionsDialog& d)
{
    return {d.m_bPresentationState, d.m_bOverlays,   d.m_bKeyNotes,        d.m_bImageLabels,
            d.m_bStatusIcons,       d.m_bScoutLines, d.m_bSmoothZoomSlider};
}

TEST(ShowOptionsDialogTest, ChoicesShowLockAndStoreTheFlags)
{
    struct Case {
        const char* name;
        bool all, none;
        std::vector<int> clicks;
        std::string atStart, atEnd;
        std::vector<bool> stored;
        bool storedAll, storedNone;
    };
    // The same pattern as the text 1010100, and the same three flags that are set on every dialog
    // below.
    const std::vector<bool> mixed{true, false, true, false, true, false, false};
    const Case cases[] = {
        {"none then OK",
         false,
         false,
         {S::kNone},
         "1010100",
         "0-0-0-0-0-0-0-",
         {false, false, false, false, false, false, false},
         false,
         true},
        {"user define after all", false, false, {S::kAll, S::kUserDefine}, "1010100", "1010100", mixed, false, false},
        {"all then OK",
         false,
         false,
         {S::kAll},
         "1010100",
         "1-1-1-1-1-1-1-",
         {true, true, true, true, true, true, true},
         true,
         false},
        {"opened on all",
         true,
         false,
         {},
         "1-1-1-1-1-1-1-",
         "1-1-1-1-1-1-1-",
         {true, true, true, true, true, true, true},
         true,
         false},
        {"opened on none, user define",
         false,
         true,
         {S::kUserDefine},
         "0-0-0-0-0-0-0-",
         "1010100",
         mixed,
         false,
         false},
    };
    for (const Case& c : cases) {
        platform::ui::ScriptedDialogAnswerer answerer;
        std::string atStart, atEnd;
        bool hiddenTexts = true;
        answerer.Answer(S::IDD, [&](platform::ui::Dialog& dialog) {
            atStart = Boxes(dialog);
            // One visible text is enough to turn the result false for good. The check runs before
            // the clicks, so it covers the state at opening.
            for (const int id : {1194, 1195, 1196})
                hiddenTexts = hiddenTexts && dialog.Item(id)->isHidden();
            // The clicks run in the listed order. After All every box reads 1-, and User Define
            // then brings back 1010100, so the separate choices must survive while All is shown.
            for (const int id : c.clicks)
                qobject_cast<QAbstractButton*>(dialog.Item(id))->click();
            atEnd = Boxes(dialog);
            dialog.PressButton(platform::IDOK);
        });
        S dialog;
        // These three are set even in the rows opened on All or None. The boxes then start as all
        // 1- or all 0-, and User Define has to bring the mixed flags back from here.
        dialog.m_bPresentationState = true;
        dialog.m_bKeyNotes = true;
        dialog.m_bStatusIcons = true;
        // None of the seven boxes stands for this flag, so it must come out of OK unchanged.
        dialog.m_bCarried = true;
        dialog.m_bAll = c.all;
        dialog.m_bNone = c.none;
        EXPECT_EQ(dialog.DoModal(), platform::IDOK) << c.name;
        EXPECT_EQ(atStart, c.atStart) << c.name;
        EXPECT_EQ(atEnd, c.atEnd) << c.name;
        EXPECT_EQ(Flags(dialog), c.stored) << c.name;
        EXPECT_EQ(dialog.m_bAll, c.storedAll) << c.name;
        EXPECT_EQ(dialog.m_bNone, c.storedNone) << c.name;
        EXPECT_TRUE(dialog.m_bCarried) << c.name;
        EXPECT_TRUE(hiddenTexts) << c.name;
    }
}

TEST(ShowOptionsDialogTest, CancelStoresNothing)
{
    platform::ui::ScriptedDialogAnswerer answerer;
    answerer.Answer(S::IDD, [](platform::ui::Dialog& dialog) {
        // None clears the boxes on screen before the Cancel, so the overlay flag set below would
        // be lost if a click wrote straight to the members.
        qobject_cast<QAbstractButton*>(dialog.Item(S::kNone))->click();
        dialog.PressButton(platform::IDCANCEL);
    });
    S dialog;
    dialog.m_bOverlays = true;
    EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
    EXPECT_TRUE(dialog.m_bOverlays);
}

}  // namespace
