/*
 * Builds a small fixed dialog template in code and binds its one edit field to the day count. The
 * template and DoDataExchange meet only through IDC_DAYS, so both must use the same id.
 */
#include "app/OldCachedStudiesClearDlg.h"

#include "platform/Notice.h"
#include "platform/ui/DataExchange.h"

namespace {

using platform::DialogControlKind;

platform::DialogTemplate OldCachedStudiesTemplate()
{
    platform::DialogTemplate t;
    t.id = COldCachedStudiesClearDlg::IDD;
    t.width = 186;
    t.height = 62;
    t.caption = "Clear Old Cached Studies";
    t.fontFace = "MS Sans Serif";
    t.Add(platform::IDC_STATIC, DialogControlKind::Label, 7, 10, 110, 8, "Clear studies cached more than");
    t.Add(COldCachedStudiesClearDlg::IDC_DAYS, DialogControlKind::Edit, 119, 8, 32, 12, "");
    t.Add(platform::IDC_STATIC, DialogControlKind::Label, 155, 10, 24, 8, "days ago");
    t.Add(platform::IDOK, DialogControlKind::Button, 43, 38, 50, 14, "OK", platform::ControlStyle::DefaultButton);
    t.Add(platform::IDCANCEL, DialogControlKind::Button, 99, 38, 50, 14, "Cancel");
    return t;
}

}  // namespace

COldCachedStudiesClearDlg::COldCachedStudiesClearDlg(QWidget* parent)
    : platform::ui::Dialog(OldCachedStudiesTemplate(), parent)
{}

void COldCachedStudiesClearDlg::DoDataExchange(platform::ui::DataExchange& exchange)
{
    // 0 and 30000 are passed as the limits of the day count; the default of 30 lies within them.
    exchange.Int(IDC_DAYS, m_nDays, 0, 30000);
}
