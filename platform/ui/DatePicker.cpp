/*
 * Lets the widget's minimum date double as the "no date" state: Clear moves there, and the
 * dateChanged handler derives hasDate_ from it, so typing, the calendar and the setters agree.
 * DicomDate checks hasDate_ before it formats the date.
 */
#include "platform/ui/DatePicker.h"

#include <QCalendarWidget>
#include <QLineEdit>

namespace platform {

DatePicker::DatePicker(const std::string& accessibleName, const std::string& format, QWidget* parent)
    : QDateEdit(QDate::currentDate(), parent)
{
    setAccessibleName(QString::fromStdString(accessibleName));
    setDisplayFormat(QString::fromStdString(format));
    setCalendarPopup(true);
    calendarWidget()->setAccessibleName(QString::fromStdString(accessibleName + " calendar"));
    // The special text stands for "no date" at the minimum, which no real search date reaches.
    setMinimumDate(QDate(1752, 9, 14));
    setSpecialValueText(QStringLiteral(" "));
    connect(this, &QDateEdit::dateChanged, this, [this](QDate date) { hasDate_ = date != minimumDate(); });
}

bool DatePicker::SetDicomDate(const std::string& date)
{
    if (date.size() != 8)
        return false;
    const QDate parsed = QDate::fromString(QString::fromStdString(date), QStringLiteral("yyyyMMdd"));
    // The minimum itself is refused because it means an empty field: "17520914" returns false, as
    // does "20230230", which parses to an invalid date.
    if (!parsed.isValid() || parsed <= minimumDate())
        return false;
    setDate(parsed);
    hasDate_ = true;
    return true;
}

std::string DatePicker::DicomDate() const
{
    if (!hasDate_)
        return {};
    return date().toString(QStringLiteral("yyyyMMdd")).toStdString();
}

void DatePicker::Clear()
{
    setDate(minimumDate());
    hasDate_ = false;
}

}  // namespace platform
