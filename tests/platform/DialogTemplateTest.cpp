/*
 * Builds dialogs from templates and inspects the Qt widgets that result. Each test describes its
 * controls in dialog units, calls BuildDialogFromTemplate on an empty widget and then looks the
 * controls up by id to check type, accessible name, style, rectangle and colour. The order of
 * controls in a template carries meaning: a label names the input after it, and neighbouring radio
 * buttons form a group. The resolution is passed in, mostly as 96, so that the expected pixels do
 * not depend on the screen.
 */
#include "platform/DialogTemplate.h"

#include "platform/ui/Font.h"
#include "tests/common/Screenshot.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

using namespace platform;
using namespace platform::ui;

namespace {

using Kind = DialogControlKind;

// Gives an empty string when a widget has no accessible interface, so a missing one shows up as a
// wrong name and not as a crash.
QString AccessibleNameOf(QWidget* widget)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

struct KindCase {
    DialogControl control;
    std::function<bool(QWidget*)> isExpected;
    // Null for the static labels, which the loop over the cases skips.
    const char* expectedName;
};

// Makes a check that a widget is a T or derived from it, so that widgets of different types fit in
// one table.
template <class T>
std::function<bool(QWidget*)> Is()
{
    return [](QWidget* w) { return dynamic_cast<T*>(w) != nullptr; };
}

}  // namespace

TEST(DialogTemplateBuild, EveryKindIsMadeFoundByIdAndNamedForAssistiveTools)
{
    // One control of each kind; an input's name comes from the label before it, else its id.
    const std::vector<KindCase> cases{
        {{IDC_STATIC, Kind::Label, 4, 4, 40, 8, "&Name:"}, Is<QLabel>(), nullptr},
        {{101, Kind::Edit, 46, 4, 60, 12, "Ann"}, Is<QLineEdit>(), "Name:"},
        {{102, Kind::Button, 4, 20, 40, 14, "&Search", false, false, ControlStyle::DefaultButton},
         Is<QPushButton>(),
         "Search"},
        {{103, Kind::GroupBox, 110, 4, 80, 60, "Status"}, Is<QGroupBox>(), "Status"},
        {{104, Kind::MultiLineEdit, 4, 40, 60, 20, ""}, Is<QPlainTextEdit>(), "control 104"},
        {{105, Kind::ListView, 4, 64, 60, 30, ""}, Is<QTableView>(), "control 105"},
        {{106, Kind::CheckBox, 4, 98, 60, 10, "Default search"}, Is<QCheckBox>(), "Default search"},
        {{107, Kind::Slider, 4, 110, 60, 14, ""}, Is<QSlider>(), "control 107"},
        {{108,
          Kind::ComboBox,
          4,
          126,
          60,
          40,
          "",
          false,
          false,
          ControlStyle::DropDownList | ControlStyle::Sorted,
          {"b", "a"}},
         Is<QComboBox>(),
         "control 108"},
        {{109, Kind::ProgressBar, 4, 140, 60, 8, ""}, Is<QProgressBar>(), "control 109"},
        {{110, Kind::UpDown, 66, 140, 11, 12, ""}, Is<QSpinBox>(), "control 110"},
        {{111, Kind::RadioButton, 114, 14, 60, 10, "All"}, Is<QRadioButton>(), "All"},
        {{112, Kind::ListBox, 114, 30, 60, 30, "", false, false, ControlStyle::MultipleSelection, {"Read", "Unread"}},
         Is<QListWidget>(),
         "control 112"},
        {{113, Kind::TreeView, 200, 4, 60, 60, ""}, Is<QTreeView>(), "control 113"},
        {{IDC_STATIC, Kind::Label, 200, 70, 30, 8, "Born:"}, Is<QLabel>(), nullptr},
        {{114, Kind::DatePicker, 232, 70, 50, 12, ""}, Is<QDateEdit>(), "Born:"},
        {{115, Kind::Picture, 200, 90, 20, 20, "", false, false, 0, {}, {}, {}, 251}, Is<QLabel>(), "control 115"},
        {{116, Kind::Custom, 200, 120, 40, 14, "", false, false, 0, {}, {}, {}, 0, "Swatch"},
         Is<QFrame>(),
         "control 116"},
    };
    DialogTemplate tmpl{500, 300, 170, {}, "Every kind", "MS Sans Serif", 8};
    // The controls go in with the table's order unchanged, since that order decides the names: 101
    // follows "&Name:" and is called "Name:", while 104 follows a group box and falls back to its
    // id.
    for (const KindCase& c : cases)
        tmpl.controls.push_back(c.control);
    std::vector<std::string> factoryCalls;
    DialogBuildOptions options;
    options.dpi = 96;
    // The build calls this for the custom control and hands over its description. The frame is
    // created as a child of the dialog, which therefore owns it.
    options.factory = [&factoryCalls](QWidget& dialog, const DialogControl& control) -> QWidget* {
        factoryCalls.push_back(control.className);
        return new QFrame(&dialog);
    };

    QWidget dialog;
    ASSERT_TRUE(BuildDialogFromTemplate(dialog, tmpl, options));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Every kind"));
    EXPECT_EQ(factoryCalls, std::vector<std::string>{"Swatch"});
    vqtest::SaveScreenshot("dialog-every-kind", dialog);
    for (const KindCase& c : cases) {
        // The static labels share one id, so a lookup by id could not tell them apart.
        if (c.control.id == IDC_STATIC)
            continue;
        SCOPED_TRACE(c.control.id);
        QWidget* widget = GetDlgItem(dialog, c.control.id);
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(c.isExpected(widget));
        // On Linux Qt reports a combo box's current text as its name (the label's relation
        // carries the rest); the name set on it is the widget's.
        if (qobject_cast<QComboBox*>(widget) != nullptr)
            EXPECT_EQ(widget->accessibleName(), QString::fromLatin1(c.expectedName));
        else
            EXPECT_EQ(AccessibleNameOf(widget), QString::fromLatin1(c.expectedName));
    }
    // Every widget the build made has a name, the static labels included.
    for (QWidget* widget : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_FALSE(AccessibleNameOf(widget).isEmpty()) << widget->metaObject()->className();

    // The styles reach the widgets.
    EXPECT_TRUE(GetDlgItemAs<QPushButton>(dialog, 102)->isDefault());
    auto* combo = GetDlgItemAs<QComboBox>(dialog, 108);
    EXPECT_FALSE(combo->isEditable());
    // The entries were given as "b", "a"; the sorted style puts "a" first, and without a text in
    // the template nothing is selected.
    EXPECT_EQ(combo->itemText(0), QStringLiteral("a"));
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(GetDlgItemAs<QListWidget>(dialog, 112)->selectionMode(), QAbstractItemView::MultiSelection);
    // A picture takes its bitmap's size; a combo box's template height is its open list's, the
    // box itself one line high.
    EXPECT_EQ(GetDlgItem(dialog, 115)->size(), QSize(64, 64));
    // 200 units across are 200 * 6 / 4 = 300 pixels, and 90 units down are 90 * 13 / 8 = 146.25,
    // rounded to 146. The position follows the template although the size does not.
    EXPECT_EQ(GetDlgItem(dialog, 115)->pos(), QPoint(300, 146));
    EXPECT_EQ(combo->height(), combo->sizeHint().height());
    // 40 units would be 65 pixels, the height of the open list, so the closed box must be lower
    // than that.
    EXPECT_LT(combo->height(), 40 * 13 / 8);
    // The label's mnemonic moves the focus to the edit after it.
    auto* name = dialog.findChild<QLabel*>();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->buddy(), GetDlgItem(dialog, 101));
}

TEST(DialogTemplateBuild, EditStylesDisabledAndRefusedTemplates)
{
    // Of the two flags before the style, the second makes an edit read-only, as the number field
    // shows.
    const DialogTemplate tmpl{
        501,
        100,
        60,
        {{1, Kind::Edit, 4, 4, 40, 12, "", false, false, ControlStyle::Password},
         {2, Kind::Edit, 4, 20, 40, 12, "", false, true, ControlStyle::Number | ControlStyle::AlignRight},
         {3, Kind::Edit, 4, 36, 40, 20, "two\nlines", false, false, ControlStyle::MultiLine | ControlStyle::Disabled},
         {4, Kind::ComboBox, 50, 4, 40, 40, "Attending", false, false, 0, {"Radiologist", "Attending"}}},
        "Edits",
        "MS Sans Serif"};
    QWidget dialog;
    ASSERT_TRUE(BuildDialogFromTemplate(dialog, tmpl, {96, {}}));
    auto* password = GetDlgItemAs<QLineEdit>(dialog, 1);
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    auto* number = GetDlgItemAs<QLineEdit>(dialog, 2);
    ASSERT_NE(number, nullptr);
    EXPECT_TRUE(number->isReadOnly());
    EXPECT_TRUE(number->alignment() & Qt::AlignRight);
    number->setReadOnly(false);
    number->setText(QString());
    // insert runs the edit's validator, which setText does not. The digits are accepted and the
    // letter is dropped, so the text stays "12".
    number->insert(QStringLiteral("12"));
    number->insert(QStringLiteral("a"));
    EXPECT_EQ(number->text(), QStringLiteral("12"));
    auto* lines = GetDlgItemAs<QPlainTextEdit>(dialog, 3);
    ASSERT_NE(lines, nullptr);
    EXPECT_FALSE(lines->isEnabled());
    auto* combo = GetDlgItemAs<QComboBox>(dialog, 4);
    ASSERT_NE(combo, nullptr);
    EXPECT_TRUE(combo->isEditable());
    EXPECT_EQ(combo->count(), 2);
    // The control's text picks what the box shows at first, here the second of its two entries.
    EXPECT_EQ(combo->currentText(), QStringLiteral("Attending"));

    // A custom control without a factory places nothing.
    QWidget refused;
    EXPECT_FALSE(BuildDialogFromTemplate(refused, {502, 50, 20, {{7, Kind::Custom, 0, 0, 10, 10, ""}}, "", ""}));
    // Refusing the template must also leave the widget empty, with no half-built controls in it.
    EXPECT_TRUE(refused.children().isEmpty());
}

// ---- dialog units ------------------------------------------------------------------------------

struct UnitCase {
    int dpi;
    QRect control;  // the control (7, 7, 50, 14) in pixels
    QSize dialog;   // the dialog (200, 100) in pixels
    // Eight points are 8 * dpi / 72 pixels: 10.67 at 96 dpi, 13.33 at 120 and 16 at 144, rounded
    // to 11, 13 and 16.
    int fontPixels;
};

class DialogUnits : public ::testing::TestWithParam<UnitCase> {};

TEST_P(DialogUnits, RectanglesAreTheFixedBaseUnitsOfTheFontScaledByDpi)
{
    // MS Sans Serif 8 pt: 6 x 13 pixels per 4 x 8 units at 96 dpi; each edge rounds on its own.
    const UnitCase& c = GetParam();
    const DialogTemplate tmpl{600,     200,
                              100,     {{10, Kind::Button, 7, 7, 50, 14, "OK"}, {11, Kind::Edit, 0, 30, 4, 8, ""}},
                              "Units", "MS Sans Serif",
                              8};
    QWidget dialog;
    ASSERT_TRUE(BuildDialogFromTemplate(dialog, tmpl, {c.dpi, {}}));
    EXPECT_EQ(GetDlgItem(dialog, 10)->geometry(), c.control);
    EXPECT_EQ(dialog.size(), c.dialog);
    EXPECT_EQ(dialog.font().pixelSize(), c.fontPixels);
    EXPECT_EQ(dialog.font().family().toStdString(), SubstituteFontFamily("MS Sans Serif"));
    // The free function must agree with the build, so a caller can work out a rectangle without
    // making a dialog.
    EXPECT_EQ(DialogUnitsToPixels(DialogBaseUnits("MS Sans Serif", 8), c.dpi, QRect(0, 30, 4, 8)),
              GetDlgItem(dialog, 11)->geometry());
}

// At 144 dpi the left edge is 7 * 6 / 4 * 1.5 = 15.75, so 16, and the right edge is 57 * 6 / 4 *
// 1.5 = 128.25, so 128, which makes the width 112; rounding the width alone would turn 112.5 into
// 113. Scaling must come before rounding: at 120 dpi the left edge is 13.125, so 13, but the
// rounded 11 of 96 dpi times 1.25 would give 14.
INSTANTIATE_TEST_SUITE_P(Dpi, DialogUnits,
                         ::testing::Values(UnitCase{96, QRect(11, 11, 75, 23), QSize(300, 163), 11},
                                           UnitCase{120, QRect(13, 14, 94, 29), QSize(375, 203), 13},
                                           UnitCase{144, QRect(16, 17, 112, 34), QSize(450, 244), 16}),
                         [](const ::testing::TestParamInfo<UnitCase>& info) {
                             return "Dpi" + std::to_string(info.param.dpi);
                         });

TEST(DialogTemplateBuild, BaseUnitsOfOtherSizesScaleTheEightPointUnits)
{
    // The units grow in proportion to the size in points and are then rounded. Nine points give 6
    // * 9 / 8 = 6.75 and 13 * 9 / 8 = 14.625, so 7 by 15; ten points give 7.5 and 16.25, so 8 by
    // 16.
    EXPECT_EQ(DialogBaseUnits("MS Shell Dlg", 8), QSize(6, 13));
    EXPECT_EQ(DialogBaseUnits("Segoe UI", 9), QSize(7, 15));
    EXPECT_EQ(DialogBaseUnits("MS Sans Serif", 10), QSize(8, 16));
    EXPECT_EQ(DialogBaseUnits("Arial", 16), QSize(12, 26));
}

TEST(DialogTemplateBuild, ClippedSingleLineLabelsWidenAndNothingElseMoves)
{
    const std::string longText = "Warn about downloading for images more than";
    // Controls 20 and 23 are the one-line labels too narrow for their text. The others each have a
    // reason to stay as they are: 21 and 25 are edits, 22 wraps its text and 24 has room enough.
    const DialogTemplate tmpl{601,
                              240,
                              120,
                              {{20, Kind::Label, 7, 7, 30, 8, longText},
                               {21, Kind::Edit, 40, 5, 30, 12, ""},
                               {22, Kind::Label, 7, 30, 30, 8, longText, false, false, ControlStyle::MultiLine},
                               {23, Kind::Label, 150, 60, 30, 8, longText, false, false, ControlStyle::AlignRight},
                               {24, Kind::Label, 7, 80, 100, 8, "Short"},
                               {25, Kind::MultiLineEdit, 7, 95, 30, 16, longText}},
                              "Labels",
                              "MS Sans Serif"};
    QWidget dialog;
    ASSERT_TRUE(BuildDialogFromTemplate(dialog, tmpl, {96, {}}));
    const QSize base = DialogBaseUnits("MS Sans Serif", 8);
    const auto units = [&](int x, int y, int w, int h) { return DialogUnitsToPixels(base, 96, QRect(x, y, w, h)); };
    // The text is measured with the dialog's own font, because its width depends on the fonts
    // installed.
    const int textWidth = QFontMetrics(dialog.font()).horizontalAdvance(QString::fromStdString(longText));
    // Makes sure the text really does not fit; otherwise the widening checks below would prove
    // nothing.
    ASSERT_GT(textWidth, units(7, 7, 30, 8).width());

    const QRect widened = GetDlgItem(dialog, 20)->geometry();
    EXPECT_EQ(widened.topLeft(), units(7, 7, 30, 8).topLeft());
    EXPECT_EQ(widened.width(), textWidth);
    EXPECT_EQ(widened.height(), units(7, 7, 30, 8).height());
    // Right-aligned: the right edge stays where the text ends.
    const QRect right = GetDlgItem(dialog, 23)->geometry();
    // The label grows to the left here, so that right-aligned text still ends at the same place.
    EXPECT_EQ(right.right(), units(150, 60, 30, 8).right());
    EXPECT_EQ(right.width(), textWidth);
    // Everything else keeps its rectangle.
    EXPECT_EQ(GetDlgItem(dialog, 21)->geometry(), units(40, 5, 30, 12));
    EXPECT_EQ(GetDlgItem(dialog, 22)->geometry(), units(7, 30, 30, 8));
    EXPECT_EQ(GetDlgItem(dialog, 24)->geometry(), units(7, 80, 100, 8));
    EXPECT_EQ(GetDlgItem(dialog, 25)->geometry(), units(7, 95, 30, 16));

    // The word-wrapped label needs more height for more text, at its width.
    QWidget* wrapped = GetDlgItem(dialog, 22);
    const int oneLine = FitHeightToText(*wrapped, "Short");
    // Called without a text, the function measures the label's own.
    const int several = FitHeightToText(*wrapped);
    const int more = FitHeightToText(*wrapped, longText + " " + longText);
    EXPECT_GE(oneLine, QFontMetrics(wrapped->font()).height());
    EXPECT_LT(oneLine, 2 * QFontMetrics(wrapped->font()).height());
    EXPECT_GT(several, oneLine);
    EXPECT_GT(more, several);
    // Measuring must leave the width alone, since the heights compared above hold for that width
    // only.
    EXPECT_EQ(wrapped->width(), units(7, 30, 30, 8).width());
}

TEST(DialogTemplateBuild, ColoursFromTheTemplateAndSetAtRunTimeShowInThePixels)
{
    // The last two values of control 30 are its text colour and its background. Both labels have
    // no text, so the pixel at the centre shows pure background.
    const DialogTemplate tmpl{
        602,
        120,
        40,
        {{30, Kind::Label, 4, 4, 50, 12, "", false, false, 0, {}, QColor(Qt::black), QColor(0, 0, 255)},
         {31, Kind::Label, 60, 4, 50, 12, ""}},
        "Colours",
        "MS Sans Serif"};
    QWidget dialog;
    ASSERT_TRUE(BuildDialogFromTemplate(dialog, tmpl, {96, {}}));
    // grab draws the dialog into a picture without showing it, and does so again on each call, so
    // a colour changed in between is seen.
    const auto colourAt = [&dialog](int id) {
        const QImage image = dialog.grab().toImage();
        return image.pixelColor(GetDlgItem(dialog, id)->geometry().center());
    };
    EXPECT_EQ(colourAt(30), QColor(0, 0, 255));
    const QColor before = colourAt(31);
    ASSERT_TRUE(SetControlColors(dialog, 31, QColor(Qt::white), QColor(200, 30, 30)));
    // Guards the next check: had the label been this colour already, the match would say nothing
    // about SetControlColors.
    EXPECT_NE(before, QColor(200, 30, 30));
    EXPECT_EQ(colourAt(31), QColor(200, 30, 30));
    // An empty label paints no text, so the text colour is read from the palette.
    EXPECT_EQ(GetDlgItem(dialog, 31)->palette().color(QPalette::WindowText), QColor(Qt::white));
    // No control has the id 99, so the call reports false. The empty optional stands for a text
    // colour that is not given.
    EXPECT_FALSE(SetControlColors(dialog, 99, std::nullopt, QColor(Qt::red)));
}

TEST(DialogTemplateBuild, EachRunOfRadioButtonsIsOneGroup)
{
    // Three runs come out of this list. The first starts at 40 without any mark, GroupStart begins
    // a new one at 42, and the check box at 44 ends that run, so 45 stands alone although it has
    // no GroupStart.
    const DialogTemplate tmpl{
        603,
        100,
        100,
        {{40, Kind::RadioButton, 4, 4, 40, 10, "All"},
         {41, Kind::RadioButton, 4, 14, 40, 10, "None"},
         {42, Kind::RadioButton, 4, 24, 40, 10, "Ascending", false, false, ControlStyle::GroupStart},
         {43, Kind::RadioButton, 4, 34, 40, 10, "Descending"},
         {44, Kind::CheckBox, 4, 44, 40, 10, "Other"},
         {45, Kind::RadioButton, 4, 54, 40, 10, "Alone"}},
        "Radios",
        "MS Sans Serif"};
    QWidget dialog;
    ASSERT_TRUE(BuildDialogFromTemplate(dialog, tmpl, {96, {}}));
    QButtonGroup* first = GetRadioGroup(dialog, 40);
    QButtonGroup* second = GetRadioGroup(dialog, 42);
    QButtonGroup* third = GetRadioGroup(dialog, 45);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    // The group can be reached from any button in its run, not just from the first.
    EXPECT_EQ(GetRadioGroup(dialog, 41), first);
    EXPECT_EQ(GetRadioGroup(dialog, 43), second);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    // A button's id inside its group is its position counted from 0, so 41 has 1 and 42, the first
    // of its run, has 0.
    EXPECT_EQ(first->id(GetDlgItemAs<QRadioButton>(dialog, 41)), 1);
    EXPECT_EQ(second->id(GetDlgItemAs<QRadioButton>(dialog, 42)), 0);
    EXPECT_EQ(GetRadioGroup(dialog, 44), nullptr);
    // Exclusive within a run only.
    GetDlgItemAs<QRadioButton>(dialog, 40)->setChecked(true);
    // 43 is checked between the two buttons of the first run, so the checks below show both that
    // 41 releases 40 and that it leaves the other run alone.
    GetDlgItemAs<QRadioButton>(dialog, 43)->setChecked(true);
    GetDlgItemAs<QRadioButton>(dialog, 41)->setChecked(true);
    EXPECT_FALSE(GetDlgItemAs<QRadioButton>(dialog, 40)->isChecked());
    EXPECT_TRUE(GetDlgItemAs<QRadioButton>(dialog, 43)->isChecked());
}
