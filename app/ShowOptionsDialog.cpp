/*
 * Shows seven display options under a choice of all, none or user defined. The choice lives in
 * m_bAll and m_bNone, and both false means user defined; the caller sets them and the seven flags
 * before the dialog opens. OnInitDialog brings the controls into line with them, and OnCommand
 * does so again whenever a radio button changes the choice. The seven flags are written only when
 * the data exchange saves, so a cancelled dialog leaves them alone, though the choice may already
 * have changed.
 */
#include "app/ShowOptionsDialog.h"

#include "platform/Notice.h"
#include "platform/ui/DataExchange.h"

#include <QCheckBox>
#include <QRadioButton>

#include <utility>

namespace {

using platform::DialogControlKind;

// The seven boxes with their flags, in the dialog's order.
constexpr int kBoxes[] = {CShowOptionsDialog::kPresentationState, CShowOptionsDialog::kOverlays,
                          CShowOptionsDialog::kKeyNotes,          CShowOptionsDialog::kImageLabels,
                          CShowOptionsDialog::kStatusIcons,       CShowOptionsDialog::kScoutLines,
                          CShowOptionsDialog::kSmoothZoomSlider};

// Control ids are the class's public constants, which the other methods use to find the controls
// again through Item.
platform::DialogTemplate ShowTemplate()
{
    platform::DialogTemplate t;
    t.id = CShowOptionsDialog::IDD;
    t.width = 170;
    t.height = 178;
    t.caption = "Show";
    t.fontFace = "MS Sans Serif";
    using S = CShowOptionsDialog;
    t.Add(S::kGroup, DialogControlKind::GroupBox, 7, 50, 156, 102, "User Define");
    // Starts the radio group, which the next two buttons belong to.
    t.Add(S::kAll, DialogControlKind::RadioButton, 12, 8, 80, 10, "All", platform::ControlStyle::GroupStart);
    t.Add(S::kNone, DialogControlKind::RadioButton, 12, 22, 80, 10, "None");
    t.Add(S::kUserDefine, DialogControlKind::RadioButton, 12, 36, 80, 10, "User Define");
    const std::pair<int, const char*> boxes[] = {{S::kPresentationState, "Presentation State"},
                                                 {S::kOverlays, "Overlays"},
                                                 {S::kKeyNotes, "Key Notes"},
                                                 {S::kImageLabels, "Image labels"},
                                                 {S::kStatusIcons, "Status Icons"},
                                                 {S::kScoutLines, "Scout Lines"},
                                                 {S::kSmoothZoomSlider, "Smooth Zoom Slider"}};
    int y = 62;
    // The boxes stand 12 units apart from y = 62, so the seventh is at 62 + 6 * 12 = 134 and ends
    // at 144, inside the group box, which ends at 50 + 102 = 152. An eighth would start at 146 and
    // end at 156, below the frame, so the group, the buttons and the dialog height would have to
    // move with it.
    for (const auto& [id, text] : boxes) {
        t.Add(id, DialogControlKind::CheckBox, 14, y, 140, 10, text);
        y += 12;
    }
    // These three labels are hidden here and again in OnInitDialog.
    t.Add(1194, DialogControlKind::Label, 100, 8, 60, 8, "").hidden = true;
    t.Add(1195, DialogControlKind::Label, 100, 22, 60, 8, "").hidden = true;
    t.Add(1196, DialogControlKind::Label, 100, 36, 60, 8, "").hidden = true;
    t.Add(platform::IDOK, DialogControlKind::Button, 58, 158, 50, 14, "OK", platform::ControlStyle::DefaultButton);
    t.Add(platform::IDCANCEL, DialogControlKind::Button, 113, 158, 50, 14, "Cancel");
    return t;
}

}  // namespace

CShowOptionsDialog::CShowOptionsDialog(QWidget* parent) : platform::ui::Dialog(ShowTemplate(), parent)
{}

bool CShowOptionsDialog::OnInitDialog()
{
    // With neither m_bAll nor m_bNone set, the User Define button is chosen.
    const int radio = m_bAll ? kAll : m_bNone ? kNone : kUserDefine;
    if (auto* button = qobject_cast<QRadioButton*>(Item(radio)))
        button->setChecked(true);
    EnableBoxes(!m_bAll && !m_bNone);
    for (const int id : {1194, 1195, 1196})
        if (QWidget* text = Item(id))
            text->hide();
    UpdateCheckBoxes();
    return true;
}

void CShowOptionsDialog::DoDataExchange(platform::ui::DataExchange& exchange)
{
    // Only the way back: the boxes are filled by UpdateCheckBoxes from the choice and the flags.
    if (!exchange.SaveAndValidate())
        return;
    // Takes what the boxes show, whatever the choice: after All every flag becomes true, after
    // None every flag becomes false, and the earlier user-defined set is gone.
    exchange.Check(kPresentationState, m_bPresentationState);
    exchange.Check(kOverlays, m_bOverlays);
    exchange.Check(kKeyNotes, m_bKeyNotes);
    exchange.Check(kImageLabels, m_bImageLabels);
    exchange.Check(kStatusIcons, m_bStatusIcons);
    exchange.Check(kScoutLines, m_bScoutLines);
    exchange.Check(kSmoothZoomSlider, m_bSmoothZoomSlider);
}

// Redraws the boxes from the choice and the flags without changing either. Ticks not yet saved are
// lost here, because the flags do not know of them.
void CShowOptionsDialog::UpdateCheckBoxes()
{
    const std::pair<int, bool> flags[] = {{kPresentationState, m_bPresentationState},
                                          {kOverlays, m_bOverlays},
                                          {kKeyNotes, m_bKeyNotes},
                                          {kImageLabels, m_bImageLabels},
                                          {kStatusIcons, m_bStatusIcons},
                                          {kScoutLines, m_bScoutLines},
                                          {kSmoothZoomSlider, m_bSmoothZoomSlider}};
    // All ticks a box whose flag is false, None clears one whose flag is true, and with neither
    // the flag decides.
    for (const auto& [id, flag] : flags)
        if (auto* box = qobject_cast<QCheckBox*>(Item(id)))
            box->setChecked((m_bAll || flag) && !m_bNone);
}

void CShowOptionsDialog::EnableBoxes(bool enable)
{
    // Walks kBoxes, so a new option has to be added there as well as in the template, the exchange
    // and UpdateCheckBoxes, or it stays unlocked under All and None.
    for (const int id : kBoxes)
        if (QWidget* box = Item(id))
            box->setEnabled(enable);
    if (QWidget* group = Item(kGroup))
        group->setEnabled(enable);
}

void CShowOptionsDialog::OnCommand(int id)
{
    // Each branch sets both members, so a click never leaves All and None true together.
    if (id == kAll) {
        m_bAll = true;
        m_bNone = false;
    } else if (id == kNone) {
        m_bAll = false;
        m_bNone = true;
    } else if (id == kUserDefine) {
        m_bAll = false;
        m_bNone = false;
    } else {
        // A click on a check box must stop here: going on would redraw the boxes from the flags
        // and undo the tick just made.
        return;
    }
    // Comes after the choice is stored, since it reads m_bAll and m_bNone.
    UpdateCheckBoxes();
    EnableBoxes(id == kUserDefine);
}
