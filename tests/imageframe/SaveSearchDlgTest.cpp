// The save-search dialog through its layout on the offscreen platform, answered by a script: the
// reserved names refused in any case (the box shows the trimmed name), other names taken trimmed
// with the default mark, and OK enabled only while the name holds more than blanks.

#include "foundation/StringUtils.h"
#include "imageframe/SaveSearchDlg.h"
#include "platform/DialogTemplate.h"
#include "platform/Notice.h"
#include "platform/ui/ModalScript.h"

#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <string>

namespace vqtest {
namespace {

// Replaces the whole name, blanks included, so each call starts afresh whatever text an earlier
// call left in the edit.
void SaveSearchType(platform::ui::Dialog& dialog, const std::string& text)
{
    platform::GetDlgItemAs<QLineEdit>(dialog, CSaveSearchDlg::IDC_SEARCH_NAME)->setText(QString::fromStdString(text));
}

TEST(SaveSearchDlg, RefusesEachReservedNameInAnyCase)
{
    // The second name is padded, so a comparison of the raw text would let it through; the others
    // differ from one another in case only to show that case does not count.
    for (const char* typed : {"DefaultSearch", "  SEARCH  ", "runatstart", "userDEFAULT"}) {
        // Made anew for each name, so the count of one request below belongs to this name alone.
        platform::ScriptedNoticeAnswerer boxes;
        platform::ui::ScriptedDialogAnswerer answerer;
        bool stayedOpen = false;
        // The script runs while DoModal does, further down. It reads IsOpen between the two
        // presses, because after Cancel the dialog is closed in either case.
        answerer.Answer(CSaveSearchDlg::IDD, [&](platform::ui::Dialog& dialog) {
            SaveSearchType(dialog, typed);
            dialog.PressButton(platform::IDOK);
            stayedOpen = dialog.IsOpen();
            // A refusal leaves the dialog open, so the script has to end it itself.
            dialog.PressButton(platform::IDCANCEL);
        });
        CSaveSearchDlg dialog;
        EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL) << typed;
        EXPECT_TRUE(stayedOpen) << typed;
        // Has to be fatal, since the next line reads element 0.
        ASSERT_EQ(boxes.Requests().size(), 1u) << typed;
        const platform::NoticeRequest box = boxes.Requests()[0];
        EXPECT_EQ(box.text, "'" + std::string(Trim(typed)) +
                                "' is a reserved word. You should choose a different "
                                "name for the query.");
        EXPECT_EQ(box.caption, "Information");
        EXPECT_EQ(box.style, platform::MB_OK | platform::MB_ICONINFORMATION);
    }
}

TEST(SaveSearchDlg, TakesOtherNamesTrimmedWithTheDefaultMark)
{
    platform::ScriptedNoticeAnswerer boxes;
    platform::ui::ScriptedDialogAnswerer answerer;
    // Each flag starts as the opposite of what is expected, so a script that never ran would fail
    // the test.
    bool okAtStart = true;
    bool okWithBlanks = true;
    bool okWithText = false;
    std::string shownAtStart;
    answerer.Answer(CSaveSearchDlg::IDD, [&](platform::ui::Dialog& dialog) {
        shownAtStart = platform::GetDlgItemAs<QLineEdit>(dialog, CSaveSearchDlg::IDC_SEARCH_NAME)->text().toStdString();
        // The edit opens with "My CT", so it is emptied first; okAtStart therefore describes the
        // cleared edit, not the dialog as it opened.
        SaveSearchType(dialog, "");
        okAtStart = dialog.Item(platform::IDOK)->isEnabled();
        SaveSearchType(dialog, "   ");
        okWithBlanks = dialog.Item(platform::IDOK)->isEnabled();
        // "searches" begins with the reserved word "search" and must still pass, so only a whole
        // name may match.
        SaveSearchType(dialog, "  searches ");
        okWithText = dialog.Item(platform::IDOK)->isEnabled();
        platform::GetDlgItemAs<QCheckBox>(dialog, CSaveSearchDlg::IDC_DEFAULT_SEARCH)->setChecked(true);
        dialog.PressButton(platform::IDOK);
    });
    CSaveSearchDlg dialog;
    dialog.SetSearchName("  My CT  ");
    // The name is trimmed as soon as it is set, before the dialog runs.
    EXPECT_EQ(dialog.GetSearchName(), "My CT");
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Save Search");
    ASSERT_EQ(dialog.DoModal(), platform::IDOK);
    EXPECT_EQ(shownAtStart, "My CT");
    EXPECT_FALSE(okAtStart);
    EXPECT_FALSE(okWithBlanks);
    EXPECT_TRUE(okWithText);
    EXPECT_EQ(dialog.GetSearchName(), "searches");
    EXPECT_TRUE(dialog.IsDefaultSearch());
    EXPECT_FALSE(dialog.IsReservedName());
    EXPECT_TRUE(boxes.Requests().empty());
}

}  // namespace
}  // namespace vqtest
