#pragma once
// The patient list's column sets as they are kept in the user profile: one line per set, items
// separated by ",", each item key ":" width with four decimals, then ":" sort index ":" "A" or
// "D" when the column is a sort key. The normal set begins with the list filter flags ("0x10f");
// a sort key on a column that is not shown is an item of width -1. The texts are written and
// read in the C locale whatever the user's locale, so a decimal comma never enters the list.

#include <array>
#include <string>

struct ColumnSet {
    static constexpr int kMax = 20;
    std::array<int, kMax> ids{};        // display order
    std::array<double, kMax> widths{};  // fractions of the list width, one per column
    std::array<int, kMax> sortIds{};    // sort order; 0 ends the keys
    std::array<unsigned char, kMax> ascending{};
    int count = 0;

    // The number of sort keys before the first 0.
    int SortCount() const;
};

inline constexpr int kDefaultListFilterFlags = 0x10F;

// The default set of either mode with its count filled in; widths are the default fractions
// divided by their sum; sort keys: NAME ascending and DATE descending.
ColumnSet DefaultColumnSet(bool dicomDir);

// One item: "%s:%0.4lf" with the column key and the width, and ":%d:%c" when index >= 0.
std::string FormatColumnSetting(int id, double width, int index, bool ascending);

// The stored text of a set: "0x%x" of the flags, then one item per column and one item per sort
// key whose column is not shown. Without flags (the DICOMDIR set) the first item is left out.
std::string SerializeColumnSet(const ColumnSet& set, int filterFlags, bool withFlags);

// Reads a stored text. Unknown keys, unreadable numbers, sort indexes outside 0..19, columns
// beyond the twentieth and (with skipServerColumns) server columns are left out and logged;
// the power-mode column is always left out. An item without a usable width counts with its
// column's default width. Flags stay 0x10f unless a leading "0x" item gives them.
void DeserializeColumnSettings(const std::string& text, int& filterFlags, ColumnSet& set, bool skipServerColumns);
