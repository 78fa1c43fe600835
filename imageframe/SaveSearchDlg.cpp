/*
 * Asks for a search's name and whether it is the default one. The caller sets the two values, runs
 * the dialog and reads them back. Each edit of the name box updates the OK button, and OnOK
 * fetches the values, trims the name and refuses reserved ones before it closes the dialog.
 */
#include "imageframe/SaveSearchDlg.h"

#include "foundation/StringUtils.h"
#include "platform/Notice.h"
#include "platform/ui/DataExchange.h"

#include <QLineEdit>

#include <array>

using platform::DialogControl;
using platform::DialogControlKind;

namespace {

// The names the search tab uses for its own entries.
constexpr std::array<const char*, 4> kSaveSearchReservedNames = {"DefaultSearch", "search", "RunAtStart",
                                                                 "UserDefault"};

}  // namespace

platform::DialogTemplate CSaveSearchDlg::Layout()
{
    platform::DialogTemplate layout;
    layout.id = IDD;
    layout.width = 214;
    layout.height = 66;
    layout.caption = "Save Search";
    layout.fontFace = "MS Sans Serif";
    layout.controls = {
        DialogControl{IDC_NAME_LABEL, DialogControlKind::Label, 7, 9, 50, 9, "Search name:"},
        DialogControl{IDC_SEARCH_NAME, DialogControlKind::Edit, 60, 7, 147, 13, ""},
        DialogControl{IDC_DEFAULT_SEARCH, DialogControlKind::CheckBox, 60, 25, 147, 10, "Default search"},
        DialogControl{platform::IDOK, DialogControlKind::Button, 100, 45, 50, 14, "OK", false, false,
                      platform::ControlStyle::DefaultButton},
        DialogControl{platform::IDCANCEL, DialogControlKind::Button, 157, 45, 50, 14, "Cancel"},
    };
    return layout;
}

CSaveSearchDlg::CSaveSearchDlg(QWidget* parent) : platform::ui::Dialog(Layout(), parent)
{}

void CSaveSearchDlg::SetSearchName(const std::string& name)
{
    m_strName = Trim(name);
}

// Tests the stored name, not the text box, so the box must be read and trimmed first, as OnOK
// does. "runatstart" is refused just like "RunAtStart".
bool CSaveSearchDlg::IsReservedName() const
{
    for (const char* reserved : kSaveSearchReservedNames) {
        if (EqualsNoCase(m_strName, reserved))
            return true;
    }
    return false;
}

void CSaveSearchDlg::UpdateOkButton()
{
    const auto* edit = platform::GetDlgItemAs<QLineEdit>(*this, IDC_SEARCH_NAME);
    QWidget* ok = Item(platform::IDOK);
    if (edit == nullptr || ok == nullptr)
        return;
    ok->setEnabled(!Trim(edit->text().toStdString()).empty());
}

void CSaveSearchDlg::OnUpdateSearchName()
{
    UpdateOkButton();
}

bool CSaveSearchDlg::OnInitDialog()
{
    platform::ui::Dialog::OnInitDialog();
    if (auto* edit = platform::GetDlgItemAs<QLineEdit>(*this, IDC_SEARCH_NAME))
        QObject::connect(edit, &QLineEdit::textChanged, this, [this] { OnUpdateSearchName(); });
    // Sets the first state directly, because textChanged reports only edits made after the
    // connection.
    UpdateOkButton();
    return true;
}

void CSaveSearchDlg::DoDataExchange(platform::ui::DataExchange& exchange)
{
    exchange.Text(IDC_SEARCH_NAME, m_strName);
    exchange.Check(IDC_DEFAULT_SEARCH, m_bDefault);
}

void CSaveSearchDlg::OnOK()
{
    // If the values cannot be fetched, the dialog stays open.
    if (!UpdateData(true))
        return;
    // The box delivers the text as typed, so blanks go before the comparison; otherwise " search "
    // would pass as a different name.
    TrimBlanks(m_strName);
    if (IsReservedName()) {
        platform::MessageBox("'" + m_strName +
                                 "' is a reserved word. You should choose a different name for the query.",
                             "Information", platform::MB_OK | platform::MB_ICONINFORMATION);
        // The dialog stays open for another name. The members already hold the refused input, so
        // callers should use them only after the dialog ended with IDOK.
        return;
    }
    EndDialog(platform::IDOK);
}
