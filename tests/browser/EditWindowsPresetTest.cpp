// The presets page against a real settings object and the written profile. The preset edit
// dialog is another dialog's work; a small stand-in edits the record as a person would and says
// OK or Cancel, through the page's editor hook.

#include "browser/EditWindowsPreset.h"
#include "tests/common/Screenshot.h"
#include "tests/config/UserProfileFixture.h"

#include <QTreeWidget>

#include <string>
#include <vector>

namespace {

using WP = CEditWindowsPreset;

std::string PresetRows(const std::vector<WP::Preset>& rows)
{
    std::string text;
    for (const WP::Preset& p : rows)
        text += p.Modality + "/" + p.Name + "/" + std::to_string(p.Window) + "/" + std::to_string(p.Level) + ";";
    return text;
}

// Stands in for the preset edit dialog: answers with `result`, writing `edited` into the record.
struct PresetEditorStandIn {
    WP::Preset edited;
    int result = platform::IDOK;
    int calls = 0;
    int lastRow = -2;
    void Install()
    {
        WP::SetPresetEditor([this](WP::Preset& record, const std::vector<WP::Preset>&, int row, QWidget*) {
            ++calls;
            lastRow = row;
            if (result == platform::IDOK)
                record = edited;
            return result;
        });
    }
};

class EditWindowsPresetTest : public vqtest::UserProfileTest {
protected:
    EditWindowsPresetTest()
    {
        Data().WindowsLevelPresets = {{"CT", "A", 400, 40}, {"CT", "C", 1500, 300}, {"MR", "B", 600, 300}};
        editor.Install();
    }
    ~EditWindowsPresetTest() override { WP::SetPresetEditor({}); }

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

    PresetEditorStandIn editor;
};

TEST_F(EditWindowsPresetTest, RowsKeepTheSettingsOrderAndAddedRowsGoToTheirSortedPlace)
{
    Data().WindowsLevelPresets = {{"MR", "B", 600, 300}, {"CT", "C", 1500, 300}, {"CT", "A", 400, 40}};
    {
        WP page;
        page.OnSetActive();
        EXPECT_EQ(ListText(page), "MR/B/600/300;CT/C/1500/300;CT/A/400/40;");
        EXPECT_EQ(page.SelectedRow(), 0);
    }
    Data().WindowsLevelPresets = {{"CT", "A", 400, 40}, {"CT", "C", 1500, 300}, {"MR", "B", 600, 300}};
    WP page;
    page.OnSetActive();
    page.resize(page.minimumSize());
    editor.edited = {"CT", "D", 350, 50};
    page.OnAdd();
    EXPECT_EQ(editor.lastRow, -1);
    EXPECT_EQ(ListText(page), "CT/A/400/40;CT/C/1500/300;CT/D/350/50;MR/B/600/300;");
    EXPECT_EQ(page.SelectedRow(), 2);
    EXPECT_TRUE(page.IsModified());
    vqtest::SaveScreenshot("edit-windows-preset", page);

    // An edit moves the row to its new place and keeps it selected.
    page.List()->setCurrentItem(page.List()->topLevelItem(0));
    editor.edited = {"US", "Abdomen", 200, 20};
    page.OnEdit();
    EXPECT_EQ(editor.lastRow, 0);
    EXPECT_EQ(ListText(page), "CT/C/1500/300;CT/D/350/50;MR/B/600/300;US/Abdomen/200/20;");
    EXPECT_EQ(page.SelectedRow(), 3);
}

TEST_F(EditWindowsPresetTest, CancelledAddChangesNothing)
{
    WP page;
    page.OnSetActive();
    editor.result = platform::IDCANCEL;
    page.OnAdd();
    EXPECT_EQ(editor.calls, 1);
    EXPECT_EQ(PresetRows(page.Rows()), "CT/A/400/40;CT/C/1500/300;MR/B/600/300;");
    EXPECT_FALSE(page.IsModified());
    page.OnEdit();
    EXPECT_EQ(PresetRows(page.Rows()), "CT/A/400/40;CT/C/1500/300;MR/B/600/300;");
    EXPECT_FALSE(page.IsModified());
}

TEST_F(EditWindowsPresetTest, DeleteAsksSelectsTheNeighbourAndTheLastDeleteDisablesEditAndDelete)
{
    Data().WindowsLevelPresets = {{"CT", "A", 400, 40}, {"MR", "B", 600, 300}};
    WP page;
    page.OnSetActive();
    page.List()->setCurrentItem(page.List()->topLevelItem(1));
    const std::size_t before = BoxesSince(0).size();
    page.OnDelete();
    const auto boxes = BoxesSince(before);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Do you want to delete preset B");
    EXPECT_EQ(boxes[0].caption, "VOST Quil");
    EXPECT_EQ(boxes[0].style, platform::MB_OKCANCEL | platform::MB_ICONQUESTION);
    EXPECT_EQ(ListText(page), "CT/A/400/40;");
    EXPECT_EQ(page.SelectedRow(), 0);
    EXPECT_TRUE(Enabled(page, WP::IDC_EDIT));
    page.OnDelete();
    EXPECT_EQ(ListText(page), "");
    EXPECT_FALSE(Enabled(page, WP::IDC_EDIT));
    EXPECT_FALSE(Enabled(page, WP::IDC_DELETE));
    EXPECT_TRUE(page.IsModified());
    // Nothing selected: Edit and Delete do nothing.
    page.OnEdit();
    page.OnDelete();
    EXPECT_EQ(editor.calls, 0);
}

TEST_F(EditWindowsPresetTest, ApplyWritesTheRowsInListOrderToTheProfile)
{
    // Unsorted rows from the settings: the new row goes before the first row of a greater modality.
    Data().WindowsLevelPresets = {{"MR", "B", 600, 300}, {"CT", "A", 400, 40}};
    WP page;
    page.OnSetActive();
    editor.edited = {"CT", "Lung", -600, 1500};
    page.OnAdd();
    ASSERT_TRUE(page.OnApply());
    EXPECT_TRUE(Data().ProfileChanged);
    EXPECT_EQ(PresetRows(Data().WindowsLevelPresets), "CT/Lung/-600/1500;MR/B/600/300;CT/A/400/40;");
    ASSERT_TRUE(WriteProfile());
    // The profile numbers its presets from 1.
    EXPECT_EQ(Key("WindowsLevelPresets", "Preset_1_Name"), "Lung");
    EXPECT_EQ(Key("WindowsLevelPresets", "Preset_1_Window"), "-600");
    EXPECT_EQ(Key("WindowsLevelPresets", "Preset_2_Name"), "B");
    EXPECT_EQ(Key("WindowsLevelPresets", "Preset_3_Name"), "A");
}

}  // namespace
