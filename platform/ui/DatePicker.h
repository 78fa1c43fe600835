#pragma once
// A date field with a calendar that drops down, holding its date in the DICOM form the program
// keeps dates in ("YYYYMMDD"). It may be cleared (no date) where a search leaves a date open.

#include <QDateEdit>

#include <string>

namespace platform {

class DatePicker : public QDateEdit {
public:
    // `format` is the shown form in Qt's notation (the program's "MM/dd/yyyy").
    explicit DatePicker(const std::string& accessibleName, const std::string& format = "MM/dd/yyyy",
                        QWidget* parent = nullptr);

    // "YYYYMMDD"; false (and the date unchanged) for anything that is no valid date.
    bool SetDicomDate(const std::string& date);
    // "YYYYMMDD", or "" while the field holds no date.
    std::string DicomDate() const;

    // No date: the field shows empty until a date is chosen or typed.
    void Clear();
    bool HasDate() const { return hasDate_; }

private:
    bool hasDate_ = true;
};

}  // namespace platform
