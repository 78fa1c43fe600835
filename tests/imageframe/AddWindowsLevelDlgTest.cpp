// The window/level preset dialog through its layout, answered by a script, on the preset rows of
// a page: adding and editing, the groups without "ALL", and each refusal (blank name, a name used
// in the same group, window and level out of range, no group at all) keeping the dialog open and
// the preset as it was.

#include "config/DataFromINI.h"
#include "imageframe/AddWindowsLevelDlg.h"
#include "platform/DialogTemplate.h"
#include "platform/Notice.h"
#include "platform/ui/ModalScript.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vqtest {
namespace {

using Preset = CDataFromINI::CWindowsPreset;

// Gives each test its own settings and preset rows and publishes the settings through the global
// pointer that the program reads. GoogleTest builds a new fixture object for every test, so a test
// may change the groups or the rows without affecting the next one.
class AddWindowsLevelDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // "ALL" is listed on purpose, so that a test can see the dialog leave it out of its
        // groups.
        settings.Modalities = {"ALL", "CT", "MR"};
        gDataFromINI = &settings;
    }
    // The settings die with the fixture, so the global pointer must not outlast them.
    void TearDown() override { gDataFromINI = nullptr; }

    // Types the texts as given, blanks included, and leaves pressing OK to the caller, so trimming
    // and range checks are left to the dialog.
    static void Fill(platform::ui::Dialog& dialog, const std::string& name, const std::string& window,
                     const std::string& level, const std::string& group)
    {
        platform::GetDlgItemAs<QLineEdit>(dialog, CAddWindowsLevelDlg::IDC_NAME)->setText(QString::fromStdString(name));
        platform::GetDlgItemAs<QLineEdit>(dialog, CAddWindowsLevelDlg::IDC_WINDOW)
            ->setText(QString::fromStdString(window));
        platform::GetDlgItemAs<QLineEdit>(dialog, CAddWindowsLevelDlg::IDC_LEVEL)
            ->setText(QString::fromStdString(level));
        auto* combo = platform::GetDlgItemAs<QComboBox>(dialog, CAddWindowsLevelDlg::IDC_MODALITY);
        // A group that is not in the list gives index -1, which leaves nothing selected.
        combo->setCurrentIndex(combo->findText(QString::fromStdString(group)));
    }

    CDataFromINI settings;
    // The values are group, name, window and level. Row 1, "Bone", is the one edited below and
    // also the name that the duplicate case runs into.
    std::vector<Preset> rows{{"CT", "Lung", 1500, -600}, {"CT", "Bone", 2000, 300}, {"MR", "Brain", 80, 40}};
};

TEST_F(AddWindowsLevelDlgTest, AddsAndEditsPresets)
{
    // Collects the notices raised during the test; the check near the end expects none, as valid
    // entries must pass silently.
    platform::ScriptedNoticeAnswerer boxes;
    platform::ui::ScriptedDialogAnswerer answerer;
    std::vector<std::string> groups;
    std::string title;
    answerer.Answer(CAddWindowsLevelDlg::IDD, [&](platform::ui::Dialog& dialog) {
        title = dialog.windowTitle().toStdString();
        auto* combo = platform::GetDlgItemAs<QComboBox>(dialog, CAddWindowsLevelDlg::IDC_MODALITY);
        for (int i = 0; i < combo->count(); ++i)
            groups.push_back(combo->itemText(i).toStdString());
        // "Lung" is taken in CT only; the edges of both ranges are accepted.
        Fill(dialog, "  Lung ", "10", "-32768", "MR");
        dialog.PressButton(platform::IDOK);
    });
    // The starting group "XA" is not configured; the script picks "MR" before OK. Index -1 means a
    // new preset, so no row is left out of the name check.
    Preset added{"XA", "", 400, 40};
    CAddWindowsLevelDlg add(&rows, &added, -1);
    ASSERT_EQ(add.DoModal(), platform::IDOK);
    EXPECT_EQ(title, "Add Window/Level preset");
    // Compares the order as well as the content.
    EXPECT_EQ(groups, (std::vector<std::string>{"CT", "MR"}));
    // The blanks around "  Lung " are gone from the stored name.
    EXPECT_EQ(added.Name, "Lung");
    EXPECT_EQ(added.Modality, "MR");
    EXPECT_EQ(added.Window, 10);
    EXPECT_EQ(added.Level, -32768);

    // Editing row 1 keeps its own name (its row is skipped); a name differing in case is another.
    std::string shownName;
    std::string shownGroup;
    answerer.Answer(CAddWindowsLevelDlg::IDD, [&](platform::ui::Dialog& dialog) {
        title = dialog.windowTitle().toStdString();
        shownName = platform::GetDlgItemAs<QLineEdit>(dialog, CAddWindowsLevelDlg::IDC_NAME)->text().toStdString();
        shownGroup =
            platform::GetDlgItemAs<QComboBox>(dialog, CAddWindowsLevelDlg::IDC_MODALITY)->currentText().toStdString();
        Fill(dialog, "Bone", "65535", "32767", "CT");
        dialog.PressButton(platform::IDOK);
    });
    // The dialog writes to this copy, so the page's rows stay as they were and the name checks
    // below still run against the original three.
    Preset edited = rows[1];
    CAddWindowsLevelDlg edit(&rows, &edited, 1);
    ASSERT_EQ(edit.DoModal(), platform::IDOK);
    EXPECT_EQ(title, "Edit Window/Level preset");
    EXPECT_EQ(shownName, "Bone");
    EXPECT_EQ(shownGroup, "CT");
    EXPECT_EQ(edited.Window, 65535);
    EXPECT_EQ(edited.Level, 32767);
    // With row 1 skipped, the only other CT name is "Lung": "lung" differs in case and is free,
    // while "Lung" is taken.
    EXPECT_TRUE(edit.IsNameUnique("CT", "lung"));
    EXPECT_FALSE(edit.IsNameUnique("CT", "Lung"));
    EXPECT_TRUE(boxes.Requests().empty());

    // A preset of a group that is not configured opens on the first group.
    answerer.Answer(CAddWindowsLevelDlg::IDD, [&](platform::ui::Dialog& dialog) {
        shownGroup =
            platform::GetDlgItemAs<QComboBox>(dialog, CAddWindowsLevelDlg::IDC_MODALITY)->currentText().toStdString();
    });
    Preset stray{"US", "Abdomen", 300, 50};
    CAddWindowsLevelDlg strayDialog(&rows, &stray, -1);
    // The script presses no button, and a dialog left open by its script ends as cancelled.
    EXPECT_EQ(strayDialog.DoModal(), platform::IDCANCEL);
    EXPECT_EQ(shownGroup, "CT");
}

TEST_F(AddWindowsLevelDlgTest, RefusalsKeepTheDialogOpenAndThePresetUntouched)
{
    // One refused entry: what labels the failure messages, box is the exact notice text expected,
    // and the rest is typed into the dialog.
    struct Case {
        const char* what;
        const char* name;
        const char* window;
        const char* level;
        const char* group;
        std::string box;
    };
    // Each case spoils a single field of an otherwise valid entry, so the notice can come from one
    // check only. The numbers 9, 65536 and -32769 lie one step outside the limits, and " Bone"
    // becomes a duplicate only after trimming.
    const std::vector<Case> cases = {
        {"blank name", "   ", "400", "40", "CT", "Preset Name cannot be blank."},
        {"duplicate in group", " Bone", "400", "40", "CT",
         "The Preset Name Bone already exists in group of CT modality"},
        {"window 9", "New", "9", "40", "CT", "Enter an integer between 10 and 65535."},
        {"window 65536", "New", "65536", "40", "CT", "Enter an integer between 10 and 65535."},
        {"level -32769", "New", "400", "-32769", "CT", "Enter an integer between -32768 and 32767."},
        {"level 40000", "New", "400", "40000", "CT", "Enter an integer between -32768 and 32767."},
        {"window no number", "New", "wide", "40", "CT", "Enter an integer."},
    };
    for (const Case& c : cases) {
        // New for each case, so that the count of notices below belongs to this case alone.
        platform::ScriptedNoticeAnswerer boxes;
        platform::ui::ScriptedDialogAnswerer answerer;
        bool stayedOpen = false;
        answerer.Answer(CAddWindowsLevelDlg::IDD, [&](platform::ui::Dialog& dialog) {
            Fill(dialog, c.name, c.window, c.level, c.group);
            dialog.PressButton(platform::IDOK);
            // Read after the press has been handled: the refusal has already happened and the
            // dialog must still be there. The script then ends without closing it, hence the
            // IDCANCEL below.
            stayedOpen = dialog.IsOpen();
        });
        // The old name appears in no case, so a name written before the refusal would show. The
        // same holds for the numbers in the range cases.
        Preset preset{"CT", "Old", 400, 40};
        CAddWindowsLevelDlg dialog(&rows, &preset, -1);
        EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL) << c.what;
        EXPECT_TRUE(stayedOpen) << c.what;
        // Must stop the test on a mismatch, because the next line reads the first request.
        ASSERT_EQ(boxes.Requests().size(), 1u) << c.what;
        EXPECT_EQ(boxes.Requests()[0].text, c.box) << c.what;
        EXPECT_EQ(preset.Name, "Old") << c.what;
        EXPECT_EQ(preset.Window, 400) << c.what;
        EXPECT_EQ(preset.Level, 40) << c.what;
    }
}

TEST_F(AddWindowsLevelDlgTest, WithoutAGroupOkIsRefused)
{
    // SetUp has already published these settings, so the change reaches the dialog made below.
    // With "ALL" left out, no group remains.
    settings.Modalities = {"ALL"};
    platform::ScriptedNoticeAnswerer boxes;
    platform::ui::ScriptedDialogAnswerer answerer;
    bool stayedOpen = false;
    answerer.Answer(CAddWindowsLevelDlg::IDD, [&](platform::ui::Dialog& dialog) {
        // Name, window and level are valid, so the missing group is the only reason to refuse. The
        // empty text finds no entry and the selection stays at -1.
        Fill(dialog, "New", "400", "40", "");
        dialog.PressButton(platform::IDOK);
        stayedOpen = dialog.IsOpen();
    });
    Preset preset{"", "", 400, 40};
    CAddWindowsLevelDlg dialog(&rows, &preset, -1);
    EXPECT_TRUE(dialog.GroupNames().empty());
    EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, "Select a modality group.");
    EXPECT_EQ(preset.Name, "");
}

}  // namespace
}  // namespace vqtest
