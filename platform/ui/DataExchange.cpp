/*
 * Each exchange method runs one way per object: it fills a control from the caller's variable, or
 * reads the control back into it. All of them fetch their control through Control, which gives
 * null once a check has failed, so a dialog can list its exchanges in a row without testing each
 * one. Fail sets that state, shows the message and puts the focus on the control. A variable is
 * written only after its checks pass, so a refused input leaves it as it was.
 */
#include "platform/ui/DataExchange.h"

#include "platform/DialogTemplate.h"
#include "platform/Notice.h"
#include "platform/PlatformLog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform::ui {
namespace {

constexpr const char* kEnterInteger = "Enter an integer.";
constexpr const char* kEnterIntegerBetween = "Enter an integer between %1 and %2.";
constexpr const char* kEnterNoMoreThan = "Enter no more than %1 characters.";

// An integer with blanks around it and nothing else, as the class library reads "%d".
bool ParseInt(const std::string& text, int& value)
{
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    if (*begin == '\0')
        return false;
    // strtoll does not reset errno on success, so an ERANGE left by earlier code would make a good
    // number look out of range.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(begin, &end, 10);
    // Parsing in the wider long long lets a value just past int be refused instead of wrapped:
    // with a 32-bit int, 2147483648 parses but fails the INT_MAX test. An end equal to begin means
    // that no digits were found, as for "abc".
    if (end == begin || errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    // Only blanks may follow the digits: "42 " gives 42, while "42x" and "4.5" are refused with
    // value untouched.
    if (*end != '\0')
        return false;
    value = static_cast<int>(parsed);
    return true;
}

// A control of any other kind gives an empty text, which ParseInt refuses.
QString TextOf(const QWidget& control)
{
    if (const auto* edit = qobject_cast<const QLineEdit*>(&control))
        return edit->text();
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(&control))
        return edit->toPlainText();
    if (const auto* combo = qobject_cast<const QComboBox*>(&control))
        return combo->currentText();
    if (const auto* label = qobject_cast<const QLabel*>(&control))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&control))
        return button->text();
    return {};
}

// A combo box that is not editable matches none of the branches, so its selection stays as it is.
void SetTextOf(QWidget& control, const QString& text)
{
    if (auto* edit = qobject_cast<QLineEdit*>(&control))
        edit->setText(text);
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(&control))
        edit->setPlainText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(&control); combo != nullptr && combo->isEditable())
        combo->setEditText(text);
    else if (auto* label = qobject_cast<QLabel*>(&control))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(&control))
        button->setText(text);
}

// Whether `text` begins with `prefix`, folding ASCII letters only.
bool StartsWithAsciiCaseless(const QString& text, const QString& prefix)
{
    if (prefix.size() > text.size())
        return false;
    // Letters outside ASCII must match exactly: "Red" begins with "rE", but "É" does not begin
    // with "é". An empty prefix matches every text.
    const auto fold = [](QChar c) { return c.unicode() < 128 ? c.toLower() : c; };
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (fold(text[i]) != fold(prefix[i]))
            return false;
    }
    return true;
}

}  // namespace

std::string FormatExchangeText(const std::string& pattern, const std::string& first, const std::string& second)
{
    // The replacements run one after the other, so a "%2" inside first would be replaced too; the
    // callers here pass only numbers. With 1 and 10 the range text becomes "Enter an integer
    // between 1 and 10."
    return QString::fromStdString(pattern)
        .replace(QStringLiteral("%1"), QString::fromStdString(first))
        .replace(QStringLiteral("%2"), QString::fromStdString(second))
        .toStdString();
}

DataExchange::DataExchange(QWidget& dialog, bool saveAndValidate) : dialog_(dialog), save_(saveAndValidate)
{}

// A missing control is logged but does not set failed_: that one exchange is skipped and the later
// ones still run.
QWidget* DataExchange::Control(int id)
{
    if (failed_)
        return nullptr;
    QWidget* control = GetDlgItem(dialog_, id);
    if (control == nullptr)
        PlatformLog(LogLevel::Warning, "Data exchange: the dialog has no control " + std::to_string(id));
    return control;
}

void DataExchange::Fail(QWidget& control, const std::string& message)
{
    // Set before the message shows, so that any call on this exchange made while the box is up
    // already finds it stopped.
    failed_ = true;
    const std::string caption =
        QCoreApplication::instance() != nullptr ? QCoreApplication::applicationName().toStdString() : std::string();
    MessageBox(message, caption, MB_OK | MB_ICONWARNING);
    control.setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(&control))
        edit->selectAll();
    else if (auto* edit = qobject_cast<QPlainTextEdit*>(&control))
        edit->selectAll();
    else if (auto* combo = qobject_cast<QComboBox*>(&control); combo != nullptr && combo->lineEdit() != nullptr)
        combo->lineEdit()->selectAll();
}

void DataExchange::Int(int id, int& value)
{
    QWidget* control = Control(id);
    if (control == nullptr)
        return;
    if (!save_) {
        SetTextOf(*control, QString::number(value));
        return;
    }
    int parsed = 0;
    if (!ParseInt(TextOf(*control).toStdString(), parsed)) {
        Fail(*control, kEnterInteger);
        return;
    }
    // Reached only when the whole text parsed, so the caller's value is never half updated.
    value = parsed;
}

void DataExchange::Int(int id, int& value, int minimum, int maximum)
{
    QWidget* control = Control(id);
    if (control == nullptr)
        return;
    if (!save_) {
        SetTextOf(*control, QString::number(value));
        return;
    }
    int parsed = 0;
    if (!ParseInt(TextOf(*control).toStdString(), parsed)) {
        Fail(*control, kEnterInteger);
        return;
    }
    // Both limits are allowed values: with 1..10, 10 passes and 11 is refused.
    if (parsed < minimum || parsed > maximum) {
        Fail(*control, FormatExchangeText(kEnterIntegerBetween, std::to_string(minimum), std::to_string(maximum)));
        return;
    }
    value = parsed;
}

void DataExchange::Text(int id, std::string& value, int maxLength)
{
    QWidget* control = Control(id);
    if (control == nullptr)
        return;
    auto* line = qobject_cast<QLineEdit*>(control);
    if (!save_) {
        // The limit goes in before the text, so QLineEdit cuts a longer value to fit: with
        // maxLength 4, "abcdef" shows as "abcd".
        if (line != nullptr && maxLength > 0)
            line->setMaxLength(maxLength);
        SetTextOf(*control, QString::fromStdString(value));
        return;
    }
    const QString text = TextOf(*control);
    // Needed for controls other than a line edit, which get no limit when filled. The size counts
    // UTF-16 units, not the bytes of the std::string: "é" counts as 1 although it takes two bytes
    // in UTF-8.
    if (maxLength > 0 && text.size() > maxLength) {
        Fail(*control, FormatExchangeText(kEnterNoMoreThan, std::to_string(maxLength)));
        return;
    }
    value = text.toStdString();
}

void DataExchange::Check(int id, int& state)
{
    auto* box = qobject_cast<QCheckBox*>(Control(id));
    if (box == nullptr)
        return;
    if (!save_) {
        if (state == 2)
            box->setTristate(true);
        // Any state other than 0 and 2 shows as checked, so a 7 is read back as 1.
        box->setCheckState(state == 0 ? Qt::Unchecked : state == 2 ? Qt::PartiallyChecked : Qt::Checked);
        return;
    }
    state = box->checkState() == Qt::Unchecked ? 0 : box->checkState() == Qt::PartiallyChecked ? 2 : 1;
}

void DataExchange::Check(int id, bool& checked)
{
    int state = checked ? 1 : 0;
    Check(id, state);
    // An indeterminate box (state 2) reads as false. When the control is missing, state still
    // holds the value it started with, so checked does not change.
    if (save_ && !failed_)
        checked = state == 1;
}

void DataExchange::Radio(int firstId, int& index)
{
    // The pointer itself is not needed; the call applies the stop after a failure and logs a
    // missing first button.
    if (Control(firstId) == nullptr)
        return;
    QButtonGroup* group = GetRadioGroup(dialog_, firstId);
    if (group == nullptr)
        return;
    if (save_) {
        index = group->checkedId();
        return;
    }
    // An exclusive group keeps one button checked; none is checked for -1.
    group->setExclusive(false);
    // Compares the group's own ids with index, so an index that no button has, such as -1, clears
    // them all.
    for (QAbstractButton* button : group->buttons())
        button->setChecked(group->id(button) == index);
    // Without this the user could check several buttons of the group at once.
    group->setExclusive(true);
}

void DataExchange::ComboIndex(int id, int& index)
{
    QWidget* control = Control(id);
    if (control == nullptr)
        return;
    // An index outside the items clears the selection instead of being passed on: 5 in a box of 3
    // items becomes -1. A control that is neither a combo box nor a list leaves index alone.
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        if (save_)
            index = combo->currentIndex();
        else
            combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    } else if (auto* list = qobject_cast<QListWidget*>(control)) {
        if (save_)
            index = list->currentRow();
        else
            list->setCurrentRow(index >= 0 && index < list->count() ? index : -1);
    }
}

void DataExchange::ComboText(int id, std::string& value)
{
    auto* combo = qobject_cast<QComboBox*>(Control(id));
    if (combo == nullptr)
        return;
    if (save_) {
        value = combo->currentText().toStdString();
        return;
    }
    if (combo->isEditable()) {
        combo->setEditText(QString::fromStdString(value));
        return;
    }
    const QString wanted = QString::fromStdString(value);
    // The search starts at the top and the first hit wins: in a list of Blue, Redwood, Red the
    // value "red" selects Redwood. An empty value selects the first item, and without a match the
    // current selection stays.
    for (int i = 0; i < combo->count(); ++i) {
        if (StartsWithAsciiCaseless(combo->itemText(i), wanted)) {
            combo->setCurrentIndex(i);
            return;
        }
    }
}

}  // namespace platform::ui
