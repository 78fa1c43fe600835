/*
 * Runs an options page off two tables, one of check boxes and one of numbers, each row tying
 * control ids and a caption to a member of the settings object. Layout builds the controls from
 * the rows, OnInitDialog copies the settings into them and OnApply copies them back, so a row
 * added to a table is laid out, loaded and saved without further code. The arrow-growth and CAD
 * boxes stand outside the tables and are handled by hand. The global settings object must exist
 * before the page is opened or applied.
 */
#include "browser/EditShowOptionsDlg.h"

#include "browser/OptionPageControls.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"

#include <atomic>
#include <exception>
#include <utility>

using platform::DialogControlKind;

namespace {

using S = EditShowOptionsDlg;

// The setting is a pointer to member, not an address, so the table can be constexpr and is bound
// to a settings object only where it is used, as in d.*box.setting.
struct ShowOptionsBox {
    int id;
    const char* text;
    std::atomic<bool> CDataFromINI::*setting;
};

constexpr ShowOptionsBox kShowOptionsBoxes[] = {
    {S::IDC_PRESENTATION_STATES, "Show Presentation States", &CDataFromINI::PSMarkupsOn},
    {S::IDC_OVERLAYS, "Show Overlays", &CDataFromINI::OverlaysOn},
    {S::IDC_KEY_NOTES, "Show Key Notes", &CDataFromINI::KeyNotesOn},
    {S::IDC_IMAGE_LABELS, "Show Image Labels", &CDataFromINI::ImageLabelsOn},
    {S::IDC_STATUS_ICONS, "Show Status Icons", &CDataFromINI::StatusIconsOn},
    {S::IDC_SCOUT_LINES, "Show Scout Lines", &CDataFromINI::ScoutLinesOn},
    {S::IDC_ZOOM_SLIDER, "Show Zoom Slider", &CDataFromINI::ZoomSliderOn},
};

struct ShowOptionsNumber {
    int editId;
    int spinId;
    const char* text;
    std::atomic<int> CDataFromINI::*setting;
};

constexpr ShowOptionsNumber kShowOptionsNumbers[] = {
    {S::IDC_LINE_WIDTH, S::IDC_LINE_WIDTH_SPIN, "Line width:", &CDataFromINI::LineWidth},
    {S::IDC_SELECTED_WIDTH, S::IDC_SELECTED_WIDTH_SPIN, "Selected line width:", &CDataFromINI::SelectedLineWidth},
    {S::IDC_OUTLINE_WIDTH, S::IDC_OUTLINE_WIDTH_SPIN, "Outline width:", &CDataFromINI::OutlineWidth},
    {S::IDC_ARROW_SIZE, S::IDC_ARROW_SIZE_SPIN, "Arrow size:", &CDataFromINI::ArrowSize},
};

}  // namespace

// Both columns are stacked by a running y. The seven check boxes start at 18, 31 and so on to 96,
// the last ending at 106 inside a group that ends at 116; an eighth would start at 109 and cross
// the frame. The four number rows start at 18, 36, 54 and 72, which leaves y at 90 and puts the
// arrow box at 92.
platform::DialogTemplate EditShowOptionsDlg::Layout()
{
    platform::DialogTemplate t;
    t.id = IDD;
    t.width = 276;
    t.height = 200;
    t.caption = "Show Options";
    t.fontFace = "MS Sans Serif";
    t.Add(platform::IDC_STATIC, DialogControlKind::GroupBox, 7, 4, 118, 112, "General");
    int y = 18;
    for (const ShowOptionsBox& box : kShowOptionsBoxes) {
        t.Add(box.id, DialogControlKind::CheckBox, 13, y, 108, 10, box.text);
        y += 13;
    }
    t.Add(platform::IDC_STATIC, DialogControlKind::GroupBox, 131, 4, 138, 112, "Markups");
    y = 18;
    for (const ShowOptionsNumber& number : kShowOptionsNumbers) {
        t.Add(platform::IDC_STATIC, DialogControlKind::Label, 137, y + 2, 68, 9, number.text);
        optionpages::AddNumberBox(t, number.editId, number.spinId, 219, y, 28);
        y += 18;
    }
    t.Add(IDC_BIGGER_ARROW, DialogControlKind::CheckBox, 137, y + 2, 130, 10, "Make bigger arrow for bigger line");
    t.Add(platform::IDC_STATIC, DialogControlKind::GroupBox, 7, 122, 262, 30, "Mammo CAD");
    t.Add(IDC_CAD_MARKINGS, DialogControlKind::CheckBox, 13, 135, 234, 10, "Enable CAD Markings by default");
    return t;
}

EditShowOptionsDlg::EditShowOptionsDlg() : platform::ui::PropertyPage(Layout())
{
    for (const ShowOptionsBox& box : kShowOptionsBoxes)
        optionpages::MarkModifiedOnClick(*this, {box.id});
    optionpages::MarkModifiedOnClick(*this, {IDC_BIGGER_ARROW});
}

bool EditShowOptionsDlg::OnInitDialog()
{
    try {
        CDataFromINI& d = *gDataFromINI;
        for (const ShowOptionsBox& box : kShowOptionsBoxes)
            optionpages::SetChecked(*this, box.id, (d.*box.setting).load());
        // Number boxes run from 1 to 100 and report edits through the callback, which marks the
        // page as changed.
        for (const ShowOptionsNumber& number : kShowOptionsNumbers)
            optionpages::SetUpNumberBox(*this, number.editId, number.spinId, 1, 100, (d.*number.setting).load(),
                                        [this] { SetModified(true); });
        optionpages::SetChecked(*this, IDC_BIGGER_ARROW, d.MakeArrowBiggerWithLineGrowth);
        optionpages::SetChecked(*this, IDC_CAD_MARKINGS, d.CADMarkingOptions.shownByDefault);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_INFORMATION, "Exception in EditShowOptionsDlg::OnInitDialog: %s", e.what());
    }
    return true;
}

// Each table setting is a separate atomic, so code reading them on another thread can see new and
// old values side by side while the loops run. The profile flag is set only after the last store;
// an exception before that skips it, is logged and makes the apply return false.
bool EditShowOptionsDlg::OnApply()
{
    try {
        CDataFromINI& d = *gDataFromINI;
        for (const ShowOptionsBox& box : kShowOptionsBoxes)
            d.*box.setting = optionpages::IsChecked(*this, box.id);
        for (const ShowOptionsNumber& number : kShowOptionsNumbers)
            d.*number.setting = optionpages::NumberBoxValue(*this, number.spinId, (d.*number.setting).load());
        d.MakeArrowBiggerWithLineGrowth = optionpages::IsChecked(*this, IDC_BIGGER_ARROW);
        d.CADMarkingOptions.shownByDefault = optionpages::IsChecked(*this, IDC_CAD_MARKINGS);
        d.ProfileChanged = true;
        return platform::ui::PropertyPage::OnApply();
    } catch (const std::exception& e) {
        VQ_LOG(LOG_INFORMATION, "Exception in EditShowOptionsDlg::OnApply: %s", e.what());
        return false;
    }
}
