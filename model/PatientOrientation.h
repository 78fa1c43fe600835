#pragma once
// The orientation of an image's rows and columns as two letters of Patient Orientation
// (0020,0020): the row letter (direction of the rows) and the column letter (direction of
// the columns), each L, R, A, P, H or F, or 0 when not set. A small value, copied freely.

#include <string_view>

class PatientOrientation {
public:
    PatientOrientation() = default;
    PatientOrientation(char row, char column) : row_(row), column_(column) {}
    // Reads the attribute's text: the first character and the one after the first backslash;
    // both stay 0 for a text shorter than 3 characters or without a backslash before its end.
    explicit PatientOrientation(std::string_view text);
    virtual ~PatientOrientation() = default;
    PatientOrientation(const PatientOrientation&) = default;
    PatientOrientation& operator=(const PatientOrientation&) = default;

    void SetRowLetter(char letter) { row_ = letter; }
    void SetColumnLetter(char letter) { column_ = letter; }
    char GetRowLetter() const { return row_; }
    char GetColumnLetter() const { return column_; }

    // Both letters are among L, R, A, P, H and F.
    bool IsValid() const;
    // A copy with the row letter turned to its opposite for flipRow and the column letter
    // for flipColumn; an orientation that is not valid comes back unchanged.
    PatientOrientation GetFlipped(bool flipRow, bool flipColumn) const;

    bool operator==(const PatientOrientation& other) const { return row_ == other.row_ && column_ == other.column_; }

private:
    char row_ = 0;
    char column_ = 0;
};
