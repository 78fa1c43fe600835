/*
 * Holds the fixed table of list columns and the lookups over it. The searches by id and by key
 * walk the table from the top and return pointers into it, which stay valid for the whole run, or
 * null.
 */
#include "browser/PatientListColumns.h"

#include <array>

// The shares add up to 1, so showing every column needs no scaling. The entry count must match
// kPatientListColumnCount: a slot left empty would have a null key, which FindColumnByKey cannot
// compare.
const PatientListColumn PatientListColumns[kPatientListColumnCount] = {
    {1, "KEYIMAGES", "Keys", "Key Images", 0.02, 30},
    {2, "REPORT", "Reports", "Reports", 0.02, 30},
    {3, "ORDER", "Order", "Order", 0.02, 30},
    {4, "NAME", "Name", "Name", 0.18, kNoMaximumColumnWidth},
    {5, "ID", "Id", "Id", 0.1, kNoMaximumColumnWidth},
    {6, "DOB", "DOB", "DOB", 0.08, kNoMaximumColumnWidth},
    {7, "SEX", "S", "Sex", 0.03, kNoMaximumColumnWidth},
    {8, "MODALITY", "Mod", "Mod", 0.0295, kNoMaximumColumnWidth},
    {9, "REGION", "Region", "Region", 0.07, kNoMaximumColumnWidth},
    {10, "DATE", "Date", "Date", 0.06, kNoMaximumColumnWidth},
    {11, "NSTUDIES", "#Stu", "Studies", 0.02, kNoMaximumColumnWidth},
    {12, "SERVER", "Server", "Server", 0.03025, kNoMaximumColumnWidth},
    {13, "FACILITY", "Site/Fac.", "Site/Facility", 0.02, kNoMaximumColumnWidth},
    {14, "SRVSTATUS", "Status", "Status", 0.03025, kNoMaximumColumnWidth},
    {15, "STATUS", "Loc/Rem", "Local/Remote", 0.04, kNoMaximumColumnWidth},
    {16, "ACCESSION", "Acc.Num", "Accession Number", 0.03, kNoMaximumColumnWidth},
    {17, "NIMAGES", "Images", "Image Count", 0.03, kNoMaximumColumnWidth},
    {18, "PRIORITY", "Priority", "Priority", 0.02, kNoMaximumColumnWidth},
    {19, "PMSTATUS", "P.Mode", "Power Mode Status", 0.02, kNoMaximumColumnWidth},
    {20, "REFPHYS", "Referring Physician", "Referring Physician", 0.15, kNoMaximumColumnWidth},
};

// Id 0, the hidden column, has no entry and gives null.
const PatientListColumn* FindPatientListColumn(int id)
{
    for (const PatientListColumn& column : PatientListColumns)
        if (column.id == id)
            return &column;
    return nullptr;
}

// Case matters: "NAME" finds id 4, "Name" finds nothing.
const PatientListColumn* FindColumnByKey(const std::string& key)
{
    for (const PatientListColumn& column : PatientListColumns)
        if (key == column.key)
            return &column;
    return nullptr;
}

bool IsServerColumn(int id)
{
    // These ids repeat those in the table, so renumbering a server column means changing both.
    static constexpr std::array<int, 4> kServerColumns = {15, 14, 12, 19};
    for (int serverColumn : kServerColumns)
        if (serverColumn == id)
            return true;
    return false;
}
