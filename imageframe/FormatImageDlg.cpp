/*
 * Builds a small dialog with two number boxes, each paired with an up-down, and carries two counts
 * between the members and the boxes. The caller sets the members before the dialog runs;
 * OnInitDialog copies them into the up-downs. OnOK reads them back through FormatImageRead, which
 * forces them into kMin to kMax, so the members change on OK only.
 */
#include "imageframe/FormatImageDlg.h"

#include "platform/Notice.h"
#include "platform/ui/UpDown.h"

#include <QLineEdit>

#include <algorithm>

using platform::DialogControl;
using platform::DialogControlKind;
using platform::IDC_STATIC;

namespace {

QWidget* FormatImageMakeUpDown(QWidget& dialog, const platform::DialogControl& control)
{
    return new platform::UpDown(control.text, &dialog);
}

// The up-down's number, clamped into its range; `fallback` when the text holds no number.
int FormatImageRead(const platform::UpDown* spin, int fallback)
{
    // Without an up-down or its edit the fallback comes back as it is, not clamped.
    if (spin == nullptr || spin->Buddy() == nullptr)
        return fallback;
    bool ok = false;
    const long long value = spin->Buddy()->text().trimmed().toLongLong(&ok);
    // An empty box fails to parse and gives the opening value, itself clamped: an opening value of
    // 30 comes back as 25.
    if (!ok)
        return std::clamp(fallback, spin->Minimum(), spin->Maximum());
    // The clamp is done in long long, before the narrowing to int: 99 gives 25 and 0 gives 1.
    return static_cast<int>(std::clamp<long long>(value, spin->Minimum(), spin->Maximum()));
}

}  // namespace

platform::DialogTemplate CFormatImageDlg::Layout()
{
    platform::DialogTemplate layout;
    layout.id = IDD;
    layout.width = 150;
    layout.height = 66;
    layout.caption = "Image Format";
    layout.fontFace = "MS Sans Serif";
    DialogControl rowsSpin{IDC_ROWS_SPIN, DialogControlKind::Custom, 82, 7, 11, 13, "Rows spin"};
    rowsSpin.className = "UpDown";
    DialogControl columnsSpin{IDC_COLUMNS_SPIN, DialogControlKind::Custom, 82, 25, 11, 13, "Columns spin"};
    columnsSpin.className = "UpDown";
    layout.controls = {
        DialogControl{IDC_STATIC, DialogControlKind::Label, 7, 9, 40, 9, "Rows:"},
        DialogControl{IDC_ROWS, DialogControlKind::Edit, 50, 7, 32, 13, "", false, false,
                      platform::ControlStyle::Number},
        rowsSpin,
        DialogControl{IDC_STATIC, DialogControlKind::Label, 7, 27, 40, 9, "Columns:"},
        DialogControl{IDC_COLUMNS, DialogControlKind::Edit, 50, 25, 32, 13, "", false, false,
                      platform::ControlStyle::Number},
        columnsSpin,
        DialogControl{platform::IDOK, DialogControlKind::Button, 36, 45, 50, 14, "OK", false, false,
                      platform::ControlStyle::DefaultButton},
        DialogControl{platform::IDCANCEL, DialogControlKind::Button, 93, 45, 50, 14, "Cancel"},
    };
    return layout;
}

CFormatImageDlg::CFormatImageDlg(QWidget* parent)
    : platform::ui::Dialog(Layout(), parent, platform::DialogBuildOptions{0, FormatImageMakeUpDown})
{}

bool CFormatImageDlg::OnInitDialog()
{
    platform::ui::Dialog::OnInitDialog();
    const auto bind = [this](int editId, int spinId, int value) {
        auto* edit = platform::GetDlgItemAs<QLineEdit>(*this, editId);
        auto* spin = platform::GetDlgItemAs<platform::UpDown>(*this, spinId);
        if (edit == nullptr || spin == nullptr)
            return;
        // Two digits are enough for kMax, but 26 to 99 can still be typed; FormatImageRead brings
        // those down on OK.
        edit->setMaxLength(2);
        // The edit and the range are set before the position, so the number goes to a control that
        // already has its box and limits.
        spin->SetBuddy(edit);
        spin->SetRange(kMin, kMax);
        spin->SetPos(value);
    };
    bind(IDC_COLUMNS, IDC_COLUMNS_SPIN, m_nColumns);
    bind(IDC_ROWS, IDC_ROWS_SPIN, m_nRows);
    return true;
}

void CFormatImageDlg::OnOK()
{
    m_nColumns = FormatImageRead(platform::GetDlgItemAs<platform::UpDown>(*this, IDC_COLUMNS_SPIN), m_nColumns);
    m_nRows = FormatImageRead(platform::GetDlgItemAs<platform::UpDown>(*this, IDC_ROWS_SPIN), m_nRows);
    EndDialog(platform::IDOK);
}
