/*
 * Turns a dialog template, a list of controls placed in dialog units, into live Qt widgets that
 * are children of a given dialog. BuildDialogFromTemplate checks the whole template first, then
 * works out the size of a unit, then makes, tags, places, names and styles the controls in
 * template order. That order matters, because radio groups and the pairing of a label with its
 * field come from which control follows which. The id is stored on the widget as a property, and
 * the lookup functions at the end find controls again through it.
 */
#include "platform/DialogTemplate.h"

#include "platform/PlatformLog.h"
#include "platform/ui/AccessibleName.h"
#include "platform/ui/Font.h"
#include "platform/ui/Monitors.h"
#include "platform/ui/ResourcePicture.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QIntValidator>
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
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <set>

namespace platform {
namespace {

// The property that carries a placed control's id.
constexpr const char* kControlIdProperty = "vqDialogControlId";

bool Has(const DialogControl& control, unsigned flag)
{
    return (control.style & flag) != 0;
}

// Right wins when both alignment flags are set, and left is the default. This is the horizontal
// part only; callers add the vertical flag.
Qt::Alignment HorizontalAlignment(const DialogControl& control)
{
    if (Has(control, ControlStyle::AlignRight))
        return Qt::AlignRight;
    if (Has(control, ControlStyle::AlignCenter))
        return Qt::AlignHCenter;
    return Qt::AlignLeft;
}

void AddItems(QComboBox& combo, const DialogControl& control)
{
    for (const std::string& item : control.items)
        combo.addItem(QString::fromStdString(item));
    // Sorting comes after the items are added: it orders the rows present at this moment and does
    // not keep later additions in order.
    if (Has(control, ControlStyle::Sorted))
        combo.model()->sort(0);
}

// The MultiLine style returns early with a QPlainTextEdit, so the alignment, Password and Number
// styles take effect on single-line edits only.
QWidget* MakeEdit(QWidget& dialog, const DialogControl& control, const QString& text)
{
    if (Has(control, ControlStyle::MultiLine)) {
        auto* edit = new QPlainTextEdit(text, &dialog);
        edit->setReadOnly(control.readOnly);
        return edit;
    }
    auto* edit = new QLineEdit(text, &dialog);
    edit->setReadOnly(control.readOnly);
    edit->setAlignment(HorizontalAlignment(control) | Qt::AlignVCenter);
    if (Has(control, ControlStyle::Password))
        edit->setEchoMode(QLineEdit::Password);
    // The range runs from 0 to the largest 32-bit int, so a minus sign is refused while typing.
    // The edit is the validator's parent and deletes it. Text set by code is not held back by a
    // validator.
    if (Has(control, ControlStyle::Number))
        edit->setValidator(new QIntValidator(0, 2147483647, edit));
    return edit;
}

// Makes the bare widget as a child of the dialog, which then owns it. Position, id, buddy and
// colours are left to BuildDialogFromTemplate. The result is null for a kind without a case here,
// or when the factory returns null.
QWidget* MakeControl(QWidget& dialog, const DialogControl& control, const DialogBuildOptions& options)
{
    const QString text = QString::fromStdString(control.text);
    switch (control.kind) {
    case DialogControlKind::Label: {
        // The mnemonic of a label moves the focus to the control after it (its buddy, set later).
        auto* label = new QLabel(text, &dialog);
        label->setWordWrap(Has(control, ControlStyle::MultiLine));
        label->setAlignment(HorizontalAlignment(control) | Qt::AlignTop);
        return label;
    }
    case DialogControlKind::Button: {
        auto* button = new QPushButton(text, &dialog);
        // In a QDialog push buttons are auto-default unless told otherwise, and a focused one
        // would take the Enter key from the button marked DefaultButton.
        button->setAutoDefault(false);
        button->setDefault(Has(control, ControlStyle::DefaultButton));
        return button;
    }
    case DialogControlKind::GroupBox: return new QGroupBox(text, &dialog);
    case DialogControlKind::Edit: return MakeEdit(dialog, control, text);
    case DialogControlKind::MultiLineEdit: {
        auto* edit = new QPlainTextEdit(text, &dialog);
        edit->setReadOnly(control.readOnly);
        return edit;
    }
    case DialogControlKind::ListView: {
        auto* list = new QTableView(&dialog);
        list->verticalHeader()->hide();
        return list;
    }
    case DialogControlKind::CheckBox: return new QCheckBox(text, &dialog);
    case DialogControlKind::Slider:
        return new QSlider(Has(control, ControlStyle::Vertical) ? Qt::Vertical : Qt::Horizontal, &dialog);
    case DialogControlKind::ComboBox: {
        auto* combo = new QComboBox(&dialog);
        combo->setEditable(!control.readOnly && !Has(control, ControlStyle::DropDownList));
        // Without NoInsert, pressing Enter in an editable combo box would append the typed text to
        // its list.
        if (combo->isEditable())
            combo->setInsertPolicy(QComboBox::NoInsert);
        AddItems(*combo, control);
        // As with the dialog manager, no item is chosen until the dialog chooses one.
        combo->setCurrentIndex(-1);
        // This must follow the index change, since setting index -1 also clears the edit line.
        if (combo->isEditable())
            combo->setEditText(text);
        return combo;
    }
    case DialogControlKind::ProgressBar: {
        auto* bar = new QProgressBar(&dialog);
        bar->setOrientation(Has(control, ControlStyle::Vertical) ? Qt::Vertical : Qt::Horizontal);
        bar->setTextVisible(false);
        return bar;
    }
    case DialogControlKind::UpDown: {
        // Only the arrows are used: the value is a position the owner reads as steps.
        auto* spin = new QSpinBox(&dialog);
        // A range on both sides of zero lets the arrows step down as well as up from the start
        // value; a QSpinBox begins with 0 to 99.
        spin->setRange(-1000000, 1000000);
        spin->setValue(0);
        spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        return spin;
    }
    case DialogControlKind::RadioButton: return new QRadioButton(text, &dialog);
    case DialogControlKind::ListBox: {
        auto* list = new QListWidget(&dialog);
        for (const std::string& item : control.items)
            list->addItem(QString::fromStdString(item));
        // Switching sorting on sorts the items already added and also puts later ones in their
        // sorted place.
        list->setSortingEnabled(Has(control, ControlStyle::Sorted));
        list->setSelectionMode(Has(control, ControlStyle::MultipleSelection) ? QAbstractItemView::MultiSelection
                                                                             : QAbstractItemView::SingleSelection);
        return list;
    }
    case DialogControlKind::TreeView: {
        auto* tree = new QTreeView(&dialog);
        tree->setHeaderHidden(true);
        return tree;
    }
    case DialogControlKind::DatePicker: {
        auto* date = new QDateEdit(&dialog);
        date->setCalendarPopup(true);
        return date;
    }
    case DialogControlKind::Picture: {
        auto* picture = new QLabel(&dialog);
        picture->setPixmap(ui::ResourceBitmap(control.resource));
        return picture;
    }
    // The factory is called without a check, and an empty std::function would throw.
    // BuildDialogFromTemplate refuses such a template before it makes any control.
    case DialogControlKind::Custom: return options.factory(dialog, control);
    }
    return nullptr;
}

// The kinds whose text is a caption the user reads (an edit's text is its content).
bool HasCaption(DialogControlKind kind)
{
    switch (kind) {
    case DialogControlKind::Label:
    case DialogControlKind::Button:
    case DialogControlKind::GroupBox:
    case DialogControlKind::CheckBox:
    case DialogControlKind::RadioButton: return true;
    default: return false;
    }
}

// Decides whether a control can be the buddy of the label before it. Kinds not named here count as
// focusable, Custom included.
bool TakesFocus(DialogControlKind kind)
{
    return kind != DialogControlKind::Label && kind != DialogControlKind::GroupBox &&
           kind != DialogControlKind::Picture && kind != DialogControlKind::ProgressBar;
}

// MulDiv: a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(long long a, long long b, long long c)
{
    // The product is formed in 64 bits before dividing, and half the divisor is added away from
    // zero. With 7, 3 and 2 the product is 21, half is 1, and 22 / 2 gives 11 for 10.5; with -7
    // the result is -11. The rounding needs a positive divisor.
    const long long product = a * b;
    const long long half = c / 2;
    return static_cast<int>(product >= 0 ? (product + half) / c : (product - half) / c);
}

// A single-line label that would clip its text grows to it, away from the side it is aligned to.
QRect WidenedLabel(const QRect& rect, const QLabel& label, const DialogControl& control)
{
    // Wrapping labels keep their rectangle because long text goes to further lines.
    if (control.kind != DialogControlKind::Label || Has(control, ControlStyle::MultiLine) || control.text.empty())
        return rect;
    const QFontMetrics metrics(label.font());
    const int needed =
        metrics.horizontalAdvance(QString::fromStdString(ui::StripMnemonic(control.text))) + 2 * label.margin();
    if (needed <= rect.width())
        return rect;
    QRect widened = rect;
    // With a width of 40 and 51 needed, extra is 11. A right-aligned label moves its left edge out
    // by 11, a centred one grows 5 to the left and 6 to the right, and a left-aligned one grows to
    // the right.
    const int extra = needed - rect.width();
    if (Has(control, ControlStyle::AlignRight))
        widened.setLeft(rect.left() - extra);
    else if (Has(control, ControlStyle::AlignCenter))
        widened.adjust(-extra / 2, 0, extra - extra / 2, 0);
    else
        widened.setWidth(needed);
    return widened;
}

// A label without a buddy shows its text as the dialog manager does: the mnemonic mark goes.
void ShowWithoutMnemonic(QLabel& label)
{
    if (label.text().contains(QLatin1Char('&')))
        label.setText(QString::fromStdString(ui::StripMnemonic(label.text().toStdString())));
}

// A colour that is not given leaves its part of the palette as it was; it does not reset it.
// Several roles are set because different widget kinds paint with different ones.
void ApplyColors(QWidget& widget, std::optional<QColor> text, std::optional<QColor> background)
{
    QPalette palette = widget.palette();
    if (text) {
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(role, *text);
    }
    if (background) {
        for (QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
            palette.setColor(role, *background);
        // A plain child such as a label does not paint its own background, so the new colour would
        // not show without this.
        widget.setAutoFillBackground(true);
    }
    widget.setPalette(palette);
    widget.update();
}

}  // namespace

QSize DialogBaseUnits(const std::string& fontFace, int pointSize)
{
    // The dialog manager's averages for its usual faces; other faces and sizes scale the 8-point
    // units of the sans-serif dialog face, whose substitute sets the text.
    if (pointSize == 9 &&
        QString::fromStdString(fontFace).compare(QStringLiteral("Segoe UI"), Qt::CaseInsensitive) == 0)
        return {7, 15};
    // Sizes below 1 count as 1. At 8 points the units are 6 by 13; at 9 points 6.75 and 14.625
    // round to 7 by 15.
    const int size = std::max(1, pointSize);
    return {MulDiv(6, size, 8), MulDiv(13, size, 8)};
}

// A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
// height, scaled from 96 dpi.
QRect DialogUnitsToPixels(QSize baseUnits, int dpi, const QRect& units)
{
    const auto mapX = [&](int x) { return MulDiv(static_cast<long long>(x) * baseUnits.width(), dpi, 4 * 96); };
    const auto mapY = [&](int y) { return MulDiv(static_cast<long long>(y) * baseUnits.height(), dpi, 8 * 96); };
    const int left = mapX(units.x());
    const int top = mapY(units.y());
    // Both edges are converted and the size is their difference, so neighbours that touch in units
    // also touch in pixels. With a base width of 6 at 96 dpi, a control at x 7 with width 7 has
    // edges 10.5 and 21, hence left 11 and width 10. Rounding the width alone would give 11 and
    // overlap a neighbour at 14 by a pixel.
    return QRect(left, top, mapX(units.x() + units.width()) - left, mapY(units.y() + units.height()) - top);
}

QRect DialogUnitsToPixels(const QFontMetrics& metrics, const QRect& units)
{
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The average width of the 52 letters, rounded: letters / 26 is twice the average, and adding
    // 1 before halving rounds it. A total of 338 gives 13, then 14 / 2 = 7 for an average of 6.5.
    const int baseX = (letters / 26 + 1) / 2;
    const int baseY = metrics.height();
    return QRect(units.x() * baseX / 4, units.y() * baseY / 8, units.width() * baseX / 4, units.height() * baseY / 8);
}

// Every return of false comes before the first change to the dialog, so a refused template leaves
// it untouched. A control that cannot be made later is only logged, and the result is still true.
bool BuildDialogFromTemplate(QWidget& dialog, const DialogTemplate& dialogTemplate, const DialogBuildOptions& options)
{
    if (dialogTemplate.controls.empty())
        return false;
    std::set<int> ids;
    for (const DialogControl& control : dialogTemplate.controls) {
        // Ids must be unique because GetDlgItem returns the first match. IDC_STATIC may repeat, as
        // it is never looked up.
        if (control.id != IDC_STATIC && !ids.insert(control.id).second)
            return false;
        if (control.kind == DialogControlKind::Custom && !options.factory) {
            PlatformLog(LogLevel::Error, "Dialog template " + std::to_string(dialogTemplate.id) +
                                             ": a custom control without a factory");
            return false;
        }
    }

    // A template that names a font gets units computed from face, size and dpi. Without one, the
    // units are measured from the font the dialog already has.
    const bool fixedUnits = !dialogTemplate.fontFace.empty();
    const int dpi = options.dpi > 0 ? options.dpi : ui::ProgramDpi();
    const QSize baseUnits = DialogBaseUnits(dialogTemplate.fontFace, dialogTemplate.pointSize);
    // The font is set before any control is made: children inherit it, and WidenedLabel measures
    // with the label's font.
    if (fixedUnits)
        dialog.setFont(ui::MakePointFont(dialogTemplate.fontFace, dialogTemplate.pointSize * 10, dpi));
    const QFontMetrics metrics(dialog.font());
    const auto toPixels = [&](const QRect& units) {
        return fixedUnits ? DialogUnitsToPixels(baseUnits, dpi, units) : DialogUnitsToPixels(metrics, units);
    };
    if (!dialogTemplate.caption.empty())
        dialog.setWindowTitle(QString::fromStdString(dialogTemplate.caption));

    const QSize size = toPixels(QRect(0, 0, dialogTemplate.width, dialogTemplate.height)).size();
    dialog.setMinimumSize(size);
    dialog.resize(size);

    QButtonGroup* radioGroup = nullptr;
    QLabel* pendingLabel = nullptr;
    std::string labelBefore;
    for (const DialogControl& control : dialogTemplate.controls) {
        QWidget* widget = MakeControl(dialog, control, options);
        // Skipping here leaves the radio group and the waiting label unchanged, so the next
        // control is treated as if it directly followed the previous one.
        if (widget == nullptr) {
            PlatformLog(LogLevel::Warning, "Dialog template " + std::to_string(dialogTemplate.id) + ": control " +
                                               std::to_string(control.id) + " was not made");
            continue;
        }
        SetControlId(*widget, control.id);

        if (control.kind == DialogControlKind::RadioButton) {
            // All radio buttons share one parent, so explicit groups are what keeps separate
            // choices apart. A run of radio buttons forms one group until a GroupStart flag or
            // another kind of control ends it.
            if (radioGroup == nullptr || Has(control, ControlStyle::GroupStart))
                radioGroup = new QButtonGroup(&dialog);
            // The button's id in the group is its position: the count before adding gives 0, 1, 2
            // for three buttons, independent of the control ids.
            radioGroup->addButton(static_cast<QRadioButton*>(widget), static_cast<int>(radioGroup->buttons().size()));
        } else {
            radioGroup = nullptr;
        }

        QRect rect = toPixels(QRect(control.x, control.y, control.width, control.height));
        // Pictures are QLabels too and pass this cast, but WidenedLabel returns their rectangle
        // unchanged.
        if (auto* label = qobject_cast<QLabel*>(widget); label != nullptr && fixedUnits)
            rect = WidenedLabel(rect, *label, control);
        // A combo box's height in a template is that of its open list; the box is one line.
        if (control.kind == DialogControlKind::ComboBox)
            rect.setHeight(std::min(rect.height(), widget->sizeHint().height()));
        // A picture takes the size of its bitmap, at the control's top-left corner.
        if (control.kind == DialogControlKind::Picture && !static_cast<QLabel*>(widget)->pixmap().isNull())
            rect.setSize(static_cast<QLabel*>(widget)->pixmap().size());
        widget->setGeometry(rect);

        // labelBefore still holds the text of the label directly before this control, so the
        // naming has to run before it is cleared below.
        ui::SetAccessibleName(*widget, HasCaption(control.kind) ? control.text : std::string(), labelBefore,
                              control.id);
        // A waiting label is settled by the very next control: it becomes the buddy if it can take
        // focus, otherwise the label loses its mnemonic mark. Of two labels in a row, the first is
        // stripped and the second waits in turn.
        if (pendingLabel != nullptr && TakesFocus(control.kind))
            pendingLabel->setBuddy(widget);
        else if (pendingLabel != nullptr)
            ShowWithoutMnemonic(*pendingLabel);
        pendingLabel = nullptr;
        labelBefore.clear();
        // Only a label with the shared IDC_STATIC id waits for a buddy. One with its own id is
        // shown without the mark at once.
        if (control.kind == DialogControlKind::Label && control.id == IDC_STATIC) {
            labelBefore = control.text;
            pendingLabel = static_cast<QLabel*>(widget);
        } else if (control.kind == DialogControlKind::Label) {
            ShowWithoutMnemonic(static_cast<QLabel&>(*widget));
        }
        if (control.textColor || control.backgroundColor)
            ApplyColors(*widget, control.textColor, control.backgroundColor);
        // A group box listed after the controls it surrounds would lie on top of them and take
        // their mouse clicks, so it goes to the bottom of the stack.
        if (control.kind == DialogControlKind::GroupBox)
            widget->lower();
        if (Has(control, ControlStyle::Disabled))
            widget->setEnabled(false);
        // An explicit hide lasts when the dialog is shown; children not hidden this way appear
        // together with it.
        if (control.hidden)
            widget->hide();
    }
    // A label at the end of the template has no control after it to settle it.
    if (pendingLabel != nullptr)
        ShowWithoutMnemonic(*pendingLabel);
    return true;
}

// Searches direct children only, so a control inside another widget is not found. IDC_STATIC gives
// null because many controls may share it.
QWidget* GetDlgItem(const QWidget& dialog, int id)
{
    if (id == IDC_STATIC)
        return nullptr;
    for (QObject* child : dialog.children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget == nullptr)
            continue;
        const QVariant value = widget->property(kControlIdProperty);
        // The validity check matters for id 0: a child without the property yields an invalid
        // value, which toInt would also turn into 0.
        if (value.isValid() && value.toInt() == id)
            return widget;
    }
    return nullptr;
}

void SetControlId(QWidget& widget, int id)
{
    widget.setProperty(kControlIdProperty, id);
}

// The id may be that of any radio button in the group. The result is null when no such button is
// found or it belongs to no group.
QButtonGroup* GetRadioGroup(const QWidget& dialog, int id)
{
    auto* radio = GetDlgItemAs<QRadioButton>(dialog, id);
    return radio != nullptr ? radio->group() : nullptr;
}

bool SetControlColors(const QWidget& dialog, int id, std::optional<QColor> text, std::optional<QColor> background)
{
    QWidget* widget = GetDlgItem(dialog, id);
    if (widget == nullptr)
        return false;
    ApplyColors(*widget, text, background);
    return true;
}

// Returns the height the control would need at its present width and does not resize it, so the
// width must be set beforehand.
int FitHeightToText(const QWidget& control, const std::string& text)
{
    const QFontMetrics metrics(control.font());
    int width = control.contentsRect().width();
    if (const auto* label = qobject_cast<const QLabel*>(&control))
        width -= 2 * label->margin();
    // The height of 100000 leaves room for the wrapped lines, and the width is kept at 1 or more
    // for controls narrower than their margins.
    const QRect bounds =
        metrics.boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                             QString::fromStdString(text));
    // What the frame takes is added back: a control 23 high with 21 inside has a frame of 2, so
    // text 45 high gives 47.
    const int frame = control.height() - control.contentsRect().height();
    return bounds.height() + frame;
}

// Measures the text the control shows now. Widget kinds not tested here are measured with an empty
// text.
int FitHeightToText(const QWidget& control)
{
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(&control))
        text = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(&control))
        text = button->text();
    else if (const auto* line = qobject_cast<const QLineEdit*>(&control))
        text = line->text();
    else if (const auto* edit = qobject_cast<const QPlainTextEdit*>(&control))
        text = edit->toPlainText();
    return FitHeightToText(control, text.toStdString());
}

}  // namespace platform
