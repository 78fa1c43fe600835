/*
 * Lets the user set four font sizes, each in an editable combo box with common sizes on offer. The
 * members given to the constructor are written to the boxes in OnInitDialog and read back in OnOK
 * through FontSizeRead. The dialog closes with OK only if all four boxes hold a usable number;
 * otherwise it stays open without a message.
 */
#include "imageframe/FontSizeDialog.h"

#include "platform/Notice.h"

#include <QComboBox>

#include <charconv>
#include <string>

using platform::DialogControl;
using platform::DialogControlKind;
using platform::IDC_STATIC;

namespace {

// Suggestions only: any whole number from 1 up that fits an int is accepted when typed.
const std::vector<std::string> kFontSizeItems = {"8",  "9",  "10", "11", "12", "14", "16", "18",
                                                 "20", "22", "24", "26", "28", "36", "48", "72"};

// The box's number when it begins with a whole number (after blanks) of at least 1: Qt makes no
// font of height 0 or less.
bool FontSizeRead(const QWidget* control, int& size)
{
    const auto* combo = qobject_cast<const QComboBox*>(control);
    // Also covers a missing control, since qobject_cast of null gives null.
    if (combo == nullptr)
        return false;
    const std::string text = combo->currentText().toStdString();
    std::size_t start = 0;
    // std::from_chars skips no blanks and accepts no plus sign, so both are stepped over by hand.
    while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    if (start < text.size() && text[start] == '+')
        ++start;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    // Parsing stops at the first character that is not a digit, so "12pt" and "12.5" both give 12.
    // Empty text, "abc", "0", "-3" and a number too large for int are refused, and `size` keeps
    // its old value.
    if (error != std::errc() || end == text.data() + start || value < 1)
        return false;
    size = value;
    return true;
}

}  // namespace

platform::DialogTemplate CFontSizeDialog::Layout()
{
    platform::DialogTemplate layout;
    layout.id = IDD;
    layout.width = 170;
    layout.height = 100;
    layout.caption = "Default font sizes";
    layout.fontFace = "MS Sans Serif";
    const auto label = [](int y, const char* text) {
        // The label sits 2 units below the top of its box to line up with the box's text: y 24
        // puts it at 26.
        return DialogControl{IDC_STATIC, DialogControlKind::Label, 7, y + 2, 110, 9, text};
    };
    const auto box = [](int id, int y) {
        DialogControl combo{id, DialogControlKind::ComboBox, 120, y, 43, 100, ""};
        combo.items = kFontSizeItems;
        return combo;
    };
    layout.controls = {
        label(7, "Font size for angle labels:"),
        box(IDC_ANGLE, 7),
        label(24, "Font size for length labels:"),
        box(IDC_LENGTH, 24),
        label(41, "Font size for text labels:"),
        box(IDC_TEXT, 41),
        label(58, "Font size for KO notes:"),
        box(IDC_KO_NOTES, 58),
        DialogControl{platform::IDOK, DialogControlKind::Button, 56, 79, 50, 14, "OK", false, false,
                      platform::ControlStyle::DefaultButton},
        DialogControl{platform::IDCANCEL, DialogControlKind::Button, 113, 79, 50, 14, "Cancel"},
    };
    return layout;
}

CFontSizeDialog::CFontSizeDialog(int angle, int length, int text, int keyObjectNotes, QWidget* parent)
    : platform::ui::Dialog(Layout(), parent), m_nAngle(angle), m_nLength(length), m_nText(text),
      m_nKONotes(keyObjectNotes)
{}

bool CFontSizeDialog::OnInitDialog()
{
    platform::ui::Dialog::OnInitDialog();
    const auto write = [this](int id, int size) {
        // Set as edit text rather than by index, so a size outside the list, such as 13, is shown
        // too.
        if (auto* combo = platform::GetDlgItemAs<QComboBox>(*this, id))
            combo->setEditText(QString::number(size));
    };
    write(IDC_ANGLE, m_nAngle);
    write(IDC_LENGTH, m_nLength);
    write(IDC_TEXT, m_nText);
    write(IDC_KO_NOTES, m_nKONotes);
    return true;
}

void CFontSizeDialog::OnOK()
{
    bool all = FontSizeRead(Item(IDC_LENGTH), m_nLength);
    // The read stands left of `&& all` so that it runs even after an earlier box failed. Good
    // boxes therefore update their members although the dialog stays open.
    all = FontSizeRead(Item(IDC_TEXT), m_nText) && all;
    all = FontSizeRead(Item(IDC_KO_NOTES), m_nKONotes) && all;
    all = FontSizeRead(Item(IDC_ANGLE), m_nAngle) && all;
    if (all)
        EndDialog(platform::IDOK);
}
