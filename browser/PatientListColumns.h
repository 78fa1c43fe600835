#pragma once
// The columns the patient list can show: one fixed table, shared by the list control (column
// ids and header titles), the patient view (column sets, default widths) and the option dialogs
// (long titles). The ids are the list's column ids; 0 is the list's hidden first column.

#include <cstdint>
#include <string>

struct PatientListColumn {
    std::int32_t id;
    const char* key;         // the name in stored column sets
    const char* shortTitle;  // the list header
    const char* title;       // the option dialogs
    double widthShare;       // default width as a share of the list's width
    std::int32_t maxWidth;   // pixels; kNoMaximumColumnWidth: none
};

inline constexpr std::int32_t kNoMaximumColumnWidth = 2147483647;
inline constexpr int kPatientListColumnCount = 20;

extern const PatientListColumn PatientListColumns[kPatientListColumnCount];

// The entry of an id, searched in table order; null when no entry has it.
const PatientListColumn* FindPatientListColumn(int id);
// The entry whose key equals the text byte by byte; null when none.
const PatientListColumn* FindColumnByKey(const std::string& key);
// The columns that show a server's state of a study (Local/Remote, Status, Server, Power Mode
// Status); the option dialogs can hide them.
bool IsServerColumn(int id);
