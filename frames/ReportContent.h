#pragma once
// What the report and order panes show of a study, built as text: the patient header table,
// a plain report or order turned into HTML, and the cached order file read. Every value that
// came from a server or a file is HTML-escaped before it joins the page.

#include <string>

class AStudy;

namespace reportcontent {

// "F" gives "Female", "M" "Male", anything else "Other" (after trimming; case-sensitive).
std::string SexText(const std::string& sex);

// The two-row table of name, birth date, ID and sex, values escaped.
std::string PatientHeaderTable(const std::string& name, const std::string& birthDate, const std::string& id,
                               const std::string& sex);
// The table for the study's patient (the study's own values where it overrides them).
std::string PatientHeaderTable(const AStudy& study);

// A plain report as HTML: escaped, the rule and addendum lines as their blocks, new lines as
// "<br />". A report that is HTML already is returned as it is (the pane's policy shows it
// without scripts or network loads).
std::string ReportTextToHtml(const std::string& text);
// A plain order as HTML: escaped, new lines as "<br />".
std::string OrderTextToHtml(const std::string& text);

// The file's content up to its first zero byte; "No Data" when it cannot be read.
std::string ReadOrderFile(const std::string& path);

}  // namespace reportcontent
