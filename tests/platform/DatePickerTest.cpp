/*
 * Checks a date field that exchanges dates as eight digits, year first, but shows them as
 * month/day/year. Dates are set from code, typed and picked in the pop-up calendar, and each way
 * must give the same form back.
 */
#include "platform/ui/DatePicker.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QTest>

using namespace platform;

TEST(DatePicker, HoldsDicomDatesAndTakesTypedAndChosenOnes)
{
    DatePicker picker("Study date from");
    EXPECT_TRUE(picker.calendarPopup());
    struct Case {
        const char* date;
        bool taken;
    };
    // 20240230 is a day that does not exist, and 2024-1-3 has eight characters but not eight
    // digits. After a refusal the last accepted date must still be there, so 20240131 survives the
    // five that follow it.
    const Case cases[] = {{"20240131", true},  {"20240230", false}, {"2024013", false}, {"2024-1-3", false},
                          {"abcdefgh", false}, {"", false},         {"19000101", true}};
    ASSERT_TRUE(picker.SetDicomDate("20240229"));
    for (const Case& c : cases) {
        const std::string before = picker.DicomDate();
        EXPECT_EQ(picker.SetDicomDate(c.date), c.taken) << c.date;
        EXPECT_EQ(picker.DicomDate(), c.taken ? std::string(c.date) : before) << c.date;
    }
    ASSERT_TRUE(picker.SetDicomDate("20240131"));
    EXPECT_EQ(picker.text(), "01/31/2024");

    picker.Clear();
    EXPECT_FALSE(picker.HasDate());
    EXPECT_EQ(picker.DicomDate(), "");
    EXPECT_EQ(picker.text().trimmed(), "");

    // A person types a date, or picks a day in the calendar.
    picker.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picker));
    picker.setFocus();
    ASSERT_TRUE(picker.SetDicomDate("20240131"));
    // With the day section selected, the typed 15 replaces the 31 and leaves month and year alone.
    picker.setSelectedSection(QDateTimeEdit::DaySection);
    QTest::keyClicks(&picker, "15");
    EXPECT_EQ(picker.DicomDate(), "20240115");
    picker.calendarWidget()->setSelectedDate(QDate(2023, 7, 4));
    // Selecting a date from code does not send clicked, so the test sends the signal a mouse click
    // would cause.
    emit picker.calendarWidget()->clicked(QDate(2023, 7, 4));
    EXPECT_EQ(picker.DicomDate(), "20230704");
    EXPECT_TRUE(picker.HasDate());

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&picker);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Study date from");
}
