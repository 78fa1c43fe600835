/*
 * Lets the user enter or change a multi-line text for a drawing tool. The text is held with CR LF
 * line ends and converted to the edit control's LF on the way in and back again in OnOK. Only an
 * accepted, non-empty text replaces the one given to the constructor.
 */
#include "imageframe/TextLabelDlg.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include <utility>

namespace {

QString ToEditText(const std::string& text)
{
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

std::string FromEditText(QString text)
{
    // Existing pairs are reduced to LF first; otherwise the next step would turn CR LF into CR CR
    // LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text.toStdString();
}

}  // namespace

CTextLabelDlg::CTextLabelDlg(int tool, std::string text, const QFont& font, QWidget* parent)
    : Dialog(MakeTemplate(), parent), tool_(tool), text_(std::move(text)), font_(font)
{}

platform::DialogTemplate CTextLabelDlg::MakeTemplate()
{
    using platform::DialogControlKind;
    platform::DialogTemplate t;
    t.id = kTemplateId;
    t.width = 226;
    t.height = 110;
    t.fontFace = "MS Sans Serif";
    t.pointSize = 8;
    t.Add(platform::IDC_STATIC, DialogControlKind::Label, 7, 7, 100, 8, "Enter text:");
    t.Add(kEditId, DialogControlKind::MultiLineEdit, 7, 18, 212, 66, {}, platform::ControlStyle::MultiLine);
    // Ids 1 and 2 are the usual OK and Cancel ids; UpdateOkButton and OnOK rely on 1.
    t.Add(1, DialogControlKind::Button, 115, 89, 50, 14, "OK", platform::ControlStyle::DefaultButton);
    t.Add(2, DialogControlKind::Button, 169, 89, 50, 14, "Cancel");
    return t;
}

bool CTextLabelDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    // Tools other than 12 and 18 get an empty title.
    setWindowTitle(tool_ == 12   ? QStringLiteral("Draw Text")
                   : tool_ == 18 ? QStringLiteral("Draw Text Label")
                                 : QString());
    auto* edit = qobject_cast<QPlainTextEdit*>(Item(kEditId));
    if (edit != nullptr) {
        edit->setPlainText(ToEditText(text_));
        // With everything selected, typing replaces the old text at once.
        edit->selectAll();
        edit->ensureCursorVisible();
        connect(edit, &QPlainTextEdit::textChanged, this, [this] { UpdateOkButton(); });
        edit->setFocus();
    }
    // Needed because the text was filled in before the signal was connected.
    UpdateOkButton();
    // By the Windows dialog convention, false says that the focus has already been set.
    return false;
}

void CTextLabelDlg::UpdateOkButton()
{
    auto* edit = qobject_cast<QPlainTextEdit*>(Item(kEditId));
    // Blanks count as text here: a single space enables OK.
    if (QWidget* ok = Item(1))
        ok->setEnabled(edit != nullptr && !edit->toPlainText().isEmpty());
}

void CTextLabelDlg::OnOK()
{
    auto* edit = qobject_cast<QPlainTextEdit*>(Item(kEditId));
    if (edit == nullptr || edit->toPlainText().isEmpty())
        return;  // OK is disabled then; Enter does nothing either
    text_ = FromEditText(edit->toPlainText());
    EndDialog(1);
}
