// The presets page against a real settings object and the written profile, its preset edit
// dialog answered through the modal script hook as a person would fill it in.

#include "browser/EditWindowsPreset.h"
#include "imageframe/AddWindowsLevelDlg.h"
#include "platform/ui/ModalScript.h"
#include "tests/common/Screenshot.h"
#include "tests/config/UserProfileFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <string>
#include <vector>

namespace {

using WP = CEditWindowsPreset;

// Works the presets page through its handlers, with the modal edit dialog filled in by a queued
// answer. Settings are loaded by OnSetActive, OnAdd, OnEdit and OnDelete change the page's own
// rows, and OnApply copies those rows to the settings, from where WriteProfile puts them in the
// file. Rows are compared as one string, taken either from the data or from the visible list. An
// answer must be queued before the handler that opens the dialog is called.
std::string PresetRows(const std::vector<WP::Preset>& rows)
{
    std::string text;
    for (const WP::Preset& p : rows)
        text += p.Modality + "/" + p.Name + "/" + std::to_string(p.Window) + "/" + std::to_string(p.Level) + ";";
    return text;
}

// Answers the next preset edit dialog: fills in `preset` and presses `button`; records the
// title and how often it ran.
struct PresetDialogAnswers {
    // Counts the dialogs that really opened, so a test can tell a cancelled dialog from one that
    // never appeared.
    int calls = 0;
    std::string title;
    // Only queues the answer; the filling in happens later, when OnAdd or OnEdit opens the dialog.
    void Next(WP::Preset preset, int button = platform::IDOK)
    {
        // The preset and button are copied because Next has returned by the time this runs. The
        // object itself is held by pointer, so it must stay alive and in place until then.
        answerer.Answer(CAddWindowsLevelDlg::IDD, [this, preset, button](platform::ui::Dialog& dialog) {
            ++calls;
            title = dialog.windowTitle().toStdString();
            const auto edit = [&dialog](int id) { return platform::GetDlgItemAs<QLineEdit>(dialog, id); };
            platform::GetDlgItemAs<QComboBox>(dialog, CAddWindowsLevelDlg::IDC_MODALITY)
                ->setCurrentText(QString::fromStdString(preset.Modality));
            edit(CAddWindowsLevelDlg::IDC_NAME)->setText(QString::fromStdString(preset.Name));
            edit(CAddWindowsLevelDlg::IDC_WINDOW)->setText(QString::number(preset.Window));
            edit(CAddWindowsLevelDlg::IDC_LEVEL)->setText(QString::number(preset.Level));
            dialog.PressButton(button);
        });
    }
    platform::ui::ScriptedDialogAnswerer answerer;
};

class EditWindowsPresetTest : public vqtest::UserProfileTest {
protected:
    EditWindowsPresetTest()
    {
        // The rows are in order of modality and then name, so the place of an added row can be
        // told from its text.
        Data().WindowsLevelPresets = {{"CT", "A", 400, 40}, {"CT", "C", 1500, 300}, {"MR", "B", 600, 300}};
        // US is offered as a modality although no preset uses it, which leaves room for an edit
        // that moves a row to the very end.
        Data().Modalities = {"ALL", "CT", "MR", "US"};
    }

    // Reads what the list displays, in the same format as PresetRows, so a row stored but not
    // redrawn would be noticed.
    static std::string ListText(const WP& page)
    {
        std::string text;
        const QTreeWidget* list = page.List();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            for (int c = 0; c < 4; ++c)
                text += list->topLevelItem(i)->text(c).toStdString() + (c < 3 ? "/" : ";");
        }
        return text;
    }
    static bool Enabled(const WP& page, int id) { return page.Item(id)->isEnabled(); }

    PresetDialogAnswers editor;
};

TEST_F(EditWindowsPresetTest, RowsKeepTheSettingsOrderAndAddedRowsGoToTheirSortedPlace)
{
    // Deliberately out of order: the page must show the rows as stored and not sort them on
    // loading.
    Data().WindowsLevelPresets = {{"MR", "B", 600, 300}, {"CT", "C", 1500, 300}, {"CT", "A", 400, 40}};
    {
        WP page;
        page.OnSetActive();
        EXPECT_EQ(ListText(page), "MR/B/600/300;CT/C/1500/300;CT/A/400/40;");
        // Activation selects the first row, which is the row OnEdit works on when a test selects
        // nothing itself.
        EXPECT_EQ(page.SelectedRow(), 0);
    }
    Data().WindowsLevelPresets = {{"CT", "A", 400, 40}, {"CT", "C", 1500, 300}, {"MR", "B", 600, 300}};
    WP page;
    page.OnSetActive();
    page.resize(page.minimumSize());
    // A name already in the modality is refused by the dialog, which stays open; Cancel then.
    editor.answerer.Answer(CAddWindowsLevelDlg::IDD, [](platform::ui::Dialog& dialog) {
        platform::GetDlgItemAs<QComboBox>(dialog, CAddWindowsLevelDlg::IDC_MODALITY)->setCurrentText("CT");
        platform::GetDlgItemAs<QLineEdit>(dialog, CAddWindowsLevelDlg::IDC_NAME)->setText("C");
        platform::GetDlgItemAs<QLineEdit>(dialog, CAddWindowsLevelDlg::IDC_WINDOW)->setText("100");
        dialog.PressButton(platform::IDOK);
        // OK has been refused, so the dialog is still up, and OnAdd cannot return until the Cancel
        // below closes it.
        EXPECT_TRUE(dialog.IsOpen());
        dialog.PressButton(platform::IDCANCEL);
    });
    page.OnAdd();
    EXPECT_FALSE(page.IsModified());
    editor.Next({"CT", "D", 350, 50});
    page.OnAdd();
    EXPECT_EQ(editor.title, "Add Window/Level preset");
    EXPECT_EQ(ListText(page), "CT/A/400/40;CT/C/1500/300;CT/D/350/50;MR/B/600/300;");
    // CT/D sorts behind CT/C and before MR/B, so it lands at index 2 and becomes the selected row.
    EXPECT_EQ(page.SelectedRow(), 2);
    EXPECT_TRUE(page.IsModified());
    vqtest::SaveScreenshot("edit-windows-preset", page);

    // An edit moves the row to its new place and keeps it selected.
    page.List()->setCurrentItem(page.List()->topLevelItem(0));
    editor.Next({"US", "Abdomen", 200, 20});
    page.OnEdit();
    EXPECT_EQ(editor.title, "Edit Window/Level preset");
    // CT/A turned into US/Abdomen and moved from index 0 to 3; the other rows each went up by one.
    EXPECT_EQ(ListText(page), "CT/C/1500/300;CT/D/350/50;MR/B/600/300;US/Abdomen/200/20;");
    EXPECT_EQ(page.SelectedRow(), 3);
}

TEST_F(EditWindowsPresetTest, CancelledAddChangesNothing)
{
    WP page;
    page.OnSetActive();
    // The preset is complete and its name is unused, so only the Cancel button can keep it out of
    // the list.
    editor.Next({"CT", "Z", 100, 10}, platform::IDCANCEL);
    page.OnAdd();
    EXPECT_EQ(editor.calls, 1);
    EXPECT_EQ(PresetRows(page.Rows()), "CT/A/400/40;CT/C/1500/300;MR/B/600/300;");
    EXPECT_FALSE(page.IsModified());
    editor.Next({"CT", "Z", 100, 10}, platform::IDCANCEL);
    page.OnEdit();
    EXPECT_EQ(editor.calls, 2);
    EXPECT_EQ(PresetRows(page.Rows()), "CT/A/400/40;CT/C/1500/300;MR/B/600/300;");
    EXPECT_FALSE(page.IsModified());
}

TEST_F(EditWindowsPresetTest, DeleteAsksSelectsTheNeighbourAndTheLastDeleteDisablesEditAndDelete)
{
    Data().WindowsLevelPresets = {{"CT", "A", 400, 40}, {"MR", "B", 600, 300}};
    WP page;
    page.OnSetActive();
    page.List()->setCurrentItem(page.List()->topLevelItem(1));
    // Earlier message boxes may already be recorded, so only those after this count belong to the
    // delete.
    const std::size_t before = BoxesSince(0).size();
    page.OnDelete();
    const auto boxes = BoxesSince(before);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Do you want to delete preset B");
    EXPECT_EQ(boxes[0].caption, "VOST Quil");
    EXPECT_EQ(boxes[0].style, platform::MB_OKCANCEL | platform::MB_ICONQUESTION);
    EXPECT_EQ(ListText(page), "CT/A/400/40;");
    // The deleted row was the last one, so the selection moves to the row above it and Edit stays
    // usable.
    EXPECT_EQ(page.SelectedRow(), 0);
    EXPECT_TRUE(Enabled(page, WP::IDC_EDIT));
    page.OnDelete();
    EXPECT_EQ(ListText(page), "");
    // With no rows left nothing can be selected, so both buttons lock.
    EXPECT_FALSE(Enabled(page, WP::IDC_EDIT));
    EXPECT_FALSE(Enabled(page, WP::IDC_DELETE));
    EXPECT_TRUE(page.IsModified());
    // Nothing selected: Edit and Delete do nothing.
    page.OnEdit();
    page.OnDelete();
    // No answer was queued in this test, and no edit dialog may have opened for the missing row.
    EXPECT_TRUE(editor.answerer.Shown().empty());
}

TEST_F(EditWindowsPresetTest, ApplyWritesTheRowsInListOrderToTheProfile)
{
    // Unsorted rows from the settings: the new row goes before the first row of a greater modality.
    Data().WindowsLevelPresets = {{"MR", "B", 600, 300}, {"CT", "A", 400, 40}};
    WP page;
    page.OnSetActive();
    // A negative level is normal for lung images and must keep its sign through the dialog, the
    // settings and the file.
    editor.Next({"CT", "Lung", 1500, -600});
    page.OnAdd();
    ASSERT_TRUE(page.OnApply());
    EXPECT_TRUE(Data().ProfileChanged);
    // MR/B stands first and MR is greater than CT, so the new row goes to index 0, even though
    // another CT row comes later. The old rows keep their order.
    EXPECT_EQ(PresetRows(Data().WindowsLevelPresets), "CT/Lung/1500/-600;MR/B/600/300;CT/A/400/40;");
    ASSERT_TRUE(WriteProfile());
    // The profile numbers its presets from 1.
    EXPECT_EQ(Key("WindowsLevelPresets", "Preset_1_Name"), "Lung");
    EXPECT_EQ(Key("WindowsLevelPresets", "Preset_1_Level"), "-600");
    EXPECT_EQ(Key("WindowsLevelPresets", "Preset_2_Name"), "B");
    EXPECT_EQ(Key("WindowsLevelPresets", "Preset_3_Name"), "A");
}

}  // namespace
