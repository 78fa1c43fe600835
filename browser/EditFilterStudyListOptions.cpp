/*
 * Turns four "only" conditions into bits of a filter value and back. A single table holds id, bit
 * and label of each box and drives the layout, the initial ticks and the result, so a new
 * condition starts as a new row there. m_nFilter carries the value in and out.
 */
#include "browser/EditFilterStudyListOptions.h"

#include "foundation/Log.h"
#include "platform/Notice.h"

#include <QCheckBox>

#include <exception>

namespace {

using F = CEditFilterStudyListOptions;

constexpr struct {
    int id;
    int bit;
    const char* text;
} kStudyFilterBoxes[] = {{F::IDC_WITH_ORDERS, 0x10, "Only studies with orders"},
                         {F::IDC_WITH_REPORTS, 0x20, "Only studies with reports"},
                         {F::IDC_HELD, 0x40, "Only held studies"},
                         {F::IDC_URGENT, 0x80, "Only studies with urgent findings"}};

}  // namespace

// Has to be static, since the constructor calls it to build the argument for the base class,
// before this object's own members exist.
platform::DialogTemplate CEditFilterStudyListOptions::Layout()
{
    platform::DialogTemplate t;
    t.id = IDD;
    t.width = 186;
    t.height = 96;
    t.caption = "Study filter";
    t.fontFace = "MS Sans Serif";
    // The boxes lie at y = 8, 23, 38 and 53, the last ending at 63, above the buttons at 75. A
    // fifth row would start at 68 and run into them.
    int y = 8;
    for (const auto& box : kStudyFilterBoxes) {
        t.Add(box.id, platform::DialogControlKind::CheckBox, 10, y, 166, 10, box.text);
        y += 15;
    }
    t.Add(platform::IDOK, platform::DialogControlKind::Button, 72, 75, 50, 14, "OK",
          platform::ControlStyle::DefaultButton);
    t.Add(platform::IDCANCEL, platform::DialogControlKind::Button, 129, 75, 50, 14, "Cancel");
    return t;
}

CEditFilterStudyListOptions::CEditFilterStudyListOptions(QWidget* parent) : platform::ui::Dialog(Layout(), parent)
{}

bool CEditFilterStudyListOptions::OnInitDialog()
{
    for (const auto& box : kStudyFilterBoxes)
        if (auto* check = qobject_cast<QCheckBox*>(Item(box.id)))
            check->setChecked((m_nFilter & box.bit) != 0);
    return true;
}

void CEditFilterStudyListOptions::OnOK()
{
    try {
        // 271 is 0x10F and contains none of the four bits, so these come from the boxes alone:
        // orders and urgent give 0x10F | 0x10 | 0x80 = 0x19F. Other bits of the incoming m_nFilter
        // are replaced by the default's.
        int flags = kDefaultFlags;
        for (const auto& box : kStudyFilterBoxes)
            if (const auto* check = qobject_cast<const QCheckBox*>(Item(box.id));
                check != nullptr && check->isChecked())
                flags |= box.bit;
        m_nFilter = flags;
    } catch (const std::exception& e) {
        VQ_LOG(LOG_INFORMATION, "Exception in CEditFilterStudyListOptions::OnOK: %s", e.what());
    }
    // Outside the try block, so the dialog also closes after a logged exception; m_nFilter then
    // keeps its old value, as it is assigned last.
    EndDialog(platform::IDOK);
}
