/*
 * Turns patient data, reports and orders into HTML fragments and reads order files from disk. The
 * AStudy overload collects its values through CUtilities and passes them to the string overload,
 * which does the escaping. Plain text is escaped before any markup is added, so the inserted tags
 * stay tags while those in the text show as characters.
 */
#include "frames/ReportContent.h"

#include "foundation/StringUtils.h"
#include "model/APatient.h"
#include "model/AStudy.h"
#include "model/UtilitiesStudies.h"
#include "platform/ui/HtmlDocument.h"

#include <fstream>
#include <iterator>

namespace reportcontent {

std::string SexText(const std::string& sex)
{
    const std::string trimmed = Trim(sex);
    if (trimmed == "F")
        return "Female";
    if (trimmed == "M")
        return "Male";
    return "Other";
}

std::string PatientHeaderTable(const std::string& name, const std::string& birthDate, const std::string& id,
                               const std::string& sex)
{
    using platform::HtmlEscape;
    std::string table = "<table width=\"100%\">";
    table += "<tr><td align=\"left\" width=\"15%\">Name:</td><td align=\"left\" width=\"45%\">" + HtmlEscape(name) +
             "</td><td align=\"left\" width=\"15%\">Birth Date:</td><td align=\"left\" width=\"25%\">" +
             HtmlEscape(birthDate) + "</td></tr>";
    table += "<tr><td align=\"left\">ID:</td><td>" + HtmlEscape(id) + "</td><td align=\"left\">Gender:</td><td>" +
             HtmlEscape(sex) + "</td></tr>";
    table += "</table>";
    return table;
}

std::string PatientHeaderTable(const AStudy& study)
{
    const APatient* patient = study.patient;
    // The sex is translated to its display word here, because the string overload prints whatever
    // it is given.
    return PatientHeaderTable(
        CUtilities::GetPatientName(patient, &study), CUtilities::GetPatientBirthDate(patient, &study),
        CUtilities::GetPatientObjId(patient, &study).GetUID(), SexText(CUtilities::GetPatientSex(patient, &study)));
}

std::string ReportTextToHtml(const std::string& text)
{
    if (IsHtmlText(text))
        return text;
    std::string html = platform::HtmlEscape(text);
    // The addendum line goes before the plain hyphen line, which it contains.
    ReplaceAll(html, std::string(60, '='), "<br /><hr />");
    ReplaceAll(html, "------------------------Addendum----------------------------",
               "<br /><br /><div class=\"addendum-line\"><span>Addendum</span></div>");
    ReplaceAll(html, std::string(60, '-'), "<br /><br /><div class=\"addendum-line\"></div>");
    // Line breaks are converted after the separator lines, whose own line ends therefore still
    // become "<br />" behind the inserted block.
    ReplaceAll(html, "\n", "<br />");
    return html;
}

std::string OrderTextToHtml(const std::string& text)
{
    std::string html = platform::HtmlEscape(text);
    ReplaceAll(html, "\n", "<br />");
    return html;
}

std::string ReadOrderFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // An empty path counts as unreadable, but a file that opens and holds nothing gives an empty
    // string, not "No Data".
    if (path.empty() || !file.is_open())
        return "No Data";
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return "No Data";
    // Anything from the first zero byte on is dropped: the bytes "AB", zero, "CD" give "AB".
    if (const std::size_t zero = content.find('\0'); zero != std::string::npos)
        content.resize(zero);
    return content;
}

}  // namespace reportcontent
