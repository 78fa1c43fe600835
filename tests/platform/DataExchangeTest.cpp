/*
 * Runs a dialog whose fields are bound to a plain struct and checks how values travel between the
 * two. DoDataExchange names each control with its variable once, and the same list both fills the
 * controls and reads them back. Scripts registered under the template's id act as the user while
 * DoModal runs, and a second answerer records the message boxes. The tests cover refused input, a
 * full round trip, cancelling and the placeholders of the message texts.
 */
#include "platform/ui/DataExchange.h"

#include "platform/Notice.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/ModalScript.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <string>
#include <vector>

using namespace platform;
using namespace platform::ui;

namespace {

using Kind = DialogControlKind;

// Links script and dialog: an answer registered under this number is run when a dialog with this
// template id goes modal.
constexpr int kTemplate = 700;
constexpr int IDC_COUNT = 1001;
constexpr int IDC_NAME = 1002;
constexpr int IDC_DEFAULT = 1003;
constexpr int IDC_ASCENDING = 1004;
constexpr int IDC_DESCENDING = 1005;
constexpr int IDC_MODE = 1006;
constexpr int IDC_FROM = 1007;
constexpr int IDC_REASON = 1008;
constexpr int IDC_NOTE = 1009;

// The values a dialog edits, as its members.
struct Values {
    // The defaults are chosen so that each can be seen in its control: mode 1 is the second entry,
    // "Sweep", order 0 is the first radio button, and the reason differs in case from the entry it
    // must select.
    int count = 4;
    std::string name = "Daily";
    bool isDefault = false;
    int order = 0;
    int mode = 1;
    std::string from = "Radiologist";
    std::string reason = "for surgery";
    std::string note = "seen";
};

class ValuesDialog : public Dialog {
public:
    // Only a reference to the values is kept, so the caller's struct must outlive the dialog.
    explicit ValuesDialog(Values& values)
        : Dialog(
              {kTemplate,
               200,
               120,
               {{IDC_STATIC, Kind::Label, 4, 4, 40, 8, "Count:"},
                {IDC_COUNT, Kind::Edit, 50, 4, 40, 12, ""},
                {IDC_STATIC, Kind::Label, 4, 20, 40, 8, "Name:"},
                {IDC_NAME, Kind::Edit, 50, 20, 80, 12, ""},
                {IDC_DEFAULT, Kind::CheckBox, 4, 36, 80, 10, "Default search"},
                {IDC_ASCENDING, Kind::RadioButton, 4, 50, 60, 10, "Ascending", false, false, ControlStyle::GroupStart},
                {IDC_DESCENDING, Kind::RadioButton, 70, 50, 60, 10, "Descending"},
                {IDC_MODE,
                 Kind::ComboBox,
                 4,
                 64,
                 80,
                 40,
                 "",
                 false,
                 false,
                 ControlStyle::DropDownList,
                 {"Loop", "Sweep", "Once"}},
                {IDC_FROM, Kind::ComboBox, 4, 80, 80, 40, "", false, false, 0, {"Radiologist", "Attending"}},
                {IDC_REASON,
                 Kind::ComboBox,
                 90,
                 80,
                 80,
                 40,
                 "",
                 false,
                 false,
                 ControlStyle::DropDownList,
                 {"Of Interest", "For Surgery", "For Teaching"}},
                {IDC_NOTE, Kind::MultiLineEdit, 4, 96, 80, 20, ""},
                {IDOK, Kind::Button, 90, 100, 50, 14, "OK", false, false, ControlStyle::DefaultButton},
                {IDCANCEL, Kind::Button, 144, 100, 50, 14, "Cancel"}},
               "Values",
               "MS Sans Serif"},
              nullptr, {96, {}}),
          values_(values)
    {}

protected:
    // Called for both directions, so the order of the lines matters. When a field is refused the
    // exchange stops there, and the variables of the lines after it keep their old values.
    void DoDataExchange(DataExchange& dx) override
    {
        dx.Int(IDC_COUNT, values_.count, 1, 8);
        dx.Text(IDC_NAME, values_.name, 10);
        dx.Check(IDC_DEFAULT, values_.isDefault);
        // Only the first button of the group is named; the variable holds the position of the
        // checked button in that group, 0 for Ascending, 1 for Descending and -1 for none.
        dx.Radio(IDC_ASCENDING, values_.order);
        // Exchanges the position in the list, whereas ComboText below exchanges the text, which
        // for the editable box may be one that is not in the list.
        dx.ComboIndex(IDC_MODE, values_.mode);
        dx.ComboText(IDC_FROM, values_.from);
        dx.ComboText(IDC_REASON, values_.reason);
        dx.Text(IDC_NOTE, values_.note, 10);
    }

private:
    Values& values_;
};

QLineEdit* Edit(Dialog& dialog, int id)
{
    return GetDlgItemAs<QLineEdit>(dialog, id);
}

// The note is a multi-line edit and the other fields one-line edits. The cast gives null for the
// wrong kind, which selects the branch.
void Type(Dialog& dialog, int id, const char* text)
{
    if (auto* note = GetDlgItemAs<QPlainTextEdit>(dialog, id))
        note->setPlainText(QString::fromLatin1(text));
    else
        Edit(dialog, id)->setText(QString::fromLatin1(text));
}

}  // namespace

// One refused input: the test's name, the control, what is typed into it, the message expected and
// a replacement that must be accepted.
struct RefusedCase {
    const char* name;
    int field;
    const char* typed;
    const char* text;
    const char* corrected;
};

class DataExchangeRefusal : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(DataExchangeRefusal, ShowsTheClassLibraryTextKeepsTheDialogOpenAndTheFocusOnTheField)
{
    const RefusedCase& c = GetParam();
    // Both answerers are set up before the dialog runs, so no real box or dialog waits for a
    // person.
    ScriptedNoticeAnswerer boxes;
    ScriptedDialogAnswerer dialogs;
    Values values;
    bool stayedOpen = false;
    bool focused = false;
    // The script runs inside DoModal. It stores what it sees in local flags, which are checked
    // once the dialog has closed.
    dialogs.Answer(kTemplate, [&](Dialog& dialog) {
        Type(dialog, c.field, c.typed);
        dialog.PressButton(IDOK);
        stayedOpen = dialog.IsOpen();
        // focusWidget gives the child that holds the focus within the dialog, whether or not the
        // window is the active one.
        focused = dialog.focusWidget() == GetDlgItem(dialog, c.field);
        // Corrected, OK closes it.
        Type(dialog, c.field, c.corrected);
        dialog.PressButton(IDOK);
    });
    ValuesDialog dialog(values);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(focused);
    const std::vector<NoticeRequest> shown = boxes.Requests();
    // OK is pressed twice but one box is expected, so the corrected value must pass without a
    // message.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, c.text);
    EXPECT_EQ(shown[0].style & MB_ICONMASK, MB_ICONWARNING);
    // Every count case is corrected to 8, which is also the upper limit and so shows that the
    // range includes its ends.
    if (c.field == IDC_COUNT)
        EXPECT_EQ(values.count, 8);
    else
        EXPECT_EQ(values.note, c.corrected);
}

// 2147483648 is one more than a 32-bit int can hold and gets the message for text that is no
// number, not the one for the range. "Eleven char" has 11 characters against a limit of 10, and
// "Ten chars!" has exactly 10. The length case uses the note because a one-line edit would cut the
// text before it could be refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, DataExchangeRefusal,
    ::testing::Values(RefusedCase{"LetterAfterDigits", IDC_COUNT, "12a", "Enter an integer.", "8"},
                      RefusedCase{"Empty", IDC_COUNT, "", "Enter an integer.", "8"},
                      RefusedCase{"BeyondInt", IDC_COUNT, "2147483648", "Enter an integer.", "8"},
                      RefusedCase{"AboveRange", IDC_COUNT, "9", "Enter an integer between 1 and 8.", "8"},
                      RefusedCase{"BelowRange", IDC_COUNT, "-3", "Enter an integer between 1 and 8.", "8"},
                      RefusedCase{"TooLong", IDC_NOTE, "Eleven char", "Enter no more than 10 characters.",
                                  "Ten chars!"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST(DataExchange, FillsTheControlsAndOkHandsEveryValueBack)
{
    ScriptedNoticeAnswerer boxes;
    ScriptedDialogAnswerer dialogs;
    Values values;
    dialogs.Answer(kTemplate, [](Dialog& dialog) {
        // What the exchange put in.
        EXPECT_EQ(Edit(dialog, IDC_COUNT)->text(), QStringLiteral("4"));
        EXPECT_EQ(Edit(dialog, IDC_NAME)->text(), QStringLiteral("Daily"));
        // The limit passed to Text also becomes the edit's maximum length, so "Weekly reads" with
        // its 12 characters is cut to 10 below.
        EXPECT_EQ(Edit(dialog, IDC_NAME)->maxLength(), 10);
        EXPECT_TRUE(GetDlgItemAs<QRadioButton>(dialog, IDC_ASCENDING)->isChecked());
        EXPECT_EQ(GetDlgItemAs<QComboBox>(dialog, IDC_MODE)->currentText(), QStringLiteral("Sweep"));
        EXPECT_EQ(GetDlgItemAs<QComboBox>(dialog, IDC_FROM)->currentText(), QStringLiteral("Radiologist"));
        // The drop-down list selects the first item that begins with the text, in any case.
        EXPECT_EQ(GetDlgItemAs<QComboBox>(dialog, IDC_REASON)->currentText(), QStringLiteral("For Surgery"));
        // The user's changes.
        Edit(dialog, IDC_COUNT)->setText(QStringLiteral(" 7 "));
        // A one-line edit takes no more than its maximum.
        Edit(dialog, IDC_NAME)->setText(QStringLiteral("Weekly reads"));
        EXPECT_EQ(Edit(dialog, IDC_NAME)->text(), QStringLiteral("Weekly rea"));
        GetDlgItemAs<QCheckBox>(dialog, IDC_DEFAULT)->setChecked(true);
        GetDlgItemAs<QRadioButton>(dialog, IDC_DESCENDING)->setChecked(true);
        GetDlgItemAs<QComboBox>(dialog, IDC_MODE)->setCurrentIndex(2);
        // This box is editable, so a text outside its list is allowed and must come back
        // unchanged.
        GetDlgItemAs<QComboBox>(dialog, IDC_FROM)->setEditText(QStringLiteral("ER Physician"));
        GetDlgItemAs<QComboBox>(dialog, IDC_REASON)->setCurrentIndex(2);
        dialog.PressButton(IDOK);
    });
    ValuesDialog dialog(values);
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(boxes.Requests().empty());
    // The user typed the 7 with a space on either side; the exchange accepts it and reads the
    // number.
    EXPECT_EQ(values.count, 7);
    EXPECT_EQ(values.name, "Weekly rea");
    EXPECT_TRUE(values.isDefault);
    EXPECT_EQ(values.order, 1);
    EXPECT_EQ(values.mode, 2);
    EXPECT_EQ(values.from, "ER Physician");
    EXPECT_EQ(values.reason, "For Teaching");
}

TEST(DataExchange, CancelChangesNothingAndNoRadioCheckedReadsMinusOne)
{
    ScriptedNoticeAnswerer boxes;
    ScriptedDialogAnswerer dialogs;
    Values values;
    // A value of -1 on the way in must leave both radio buttons unchecked.
    values.order = -1;
    dialogs.Answer(kTemplate, [](Dialog& dialog) {
        EXPECT_FALSE(GetDlgItemAs<QRadioButton>(dialog, IDC_ASCENDING)->isChecked());
        EXPECT_FALSE(GetDlgItemAs<QRadioButton>(dialog, IDC_DESCENDING)->isChecked());
        Edit(dialog, IDC_COUNT)->setText(QStringLiteral("12a"));
        Edit(dialog, IDC_NAME)->setText(QStringLiteral("Changed"));
        // The count still holds "12a" here, but Cancel reads no fields, so no message appears in
        // this run.
        dialog.PressButton(IDCANCEL);
    });
    // The second run: a bad count stops the exchange before the name is read.
    dialogs.Answer(kTemplate, [](Dialog& dialog) {
        Edit(dialog, IDC_COUNT)->setText(QStringLiteral("12a"));
        Edit(dialog, IDC_NAME)->setText(QStringLiteral("Changed"));
        // With true the values go from the controls to the variables. The bad count makes the call
        // return false, and it shows the one message counted at the end.
        EXPECT_FALSE(dialog.UpdateData(true));
        dialog.PressButton(IDCANCEL);
    });
    // A copy is needed because the dialogs work on values itself through their reference.
    const Values before = values;
    {
        // Answers are used up in the order they were given, one for each DoModal, so this dialog
        // gets the first script and the next one the second.
        ValuesDialog dialog(values);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
    {
        ValuesDialog dialog(values);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
    EXPECT_EQ(values.count, before.count);
    EXPECT_EQ(values.name, before.name);
    EXPECT_EQ(values.order, -1);
    EXPECT_EQ(boxes.Requests().size(), 1u);
}

TEST(DataExchange, FormatsTheTextsPlaceholders)
{
    EXPECT_EQ(FormatExchangeText("Enter an integer between %1 and %2.", "-5", "5"),
              "Enter an integer between -5 and 5.");
    // The second value may be left out when the text has only one placeholder.
    EXPECT_EQ(FormatExchangeText("Enter no more than %1 characters.", "64"), "Enter no more than 64 characters.");
}
