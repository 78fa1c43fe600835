/*
 * Turns a search into "key=value" text and back, and assigns and compares searches. The table of
 * text criteria pairs each key with its member, and all four operations walk it, so a new text
 * criterion needs a row there to be read, written, assigned and compared. The three integers and
 * the flag have no row; each operation handles them by hand after the table.
 */
#include "model/GlobaQueryParameters.h"

#include "foundation/StringUtils.h"

#include <array>
#include <utility>

namespace {

using TextCriterion = std::string GlobaQueryParameters::*;

// The text criteria in the order the search text lists them.
constexpr std::array<std::pair<const char*, TextCriterion>, 35> kTextCriteria{{
    {"PatientNameLike", &GlobaQueryParameters::PatientNameLike},
    {"PatientIDLike", &GlobaQueryParameters::PatientIDLike},
    {"StudyInstanceUID", &GlobaQueryParameters::StudyInstanceUID},
    {"StudyAccessionNumberLike", &GlobaQueryParameters::StudyAccessionNumberLike},
    {"PatientName", &GlobaQueryParameters::PatientName},
    {"PatientID", &GlobaQueryParameters::PatientID},
    {"PatientDOB", &GlobaQueryParameters::PatientDOB},
    {"PatientAge", &GlobaQueryParameters::PatientAge},
    {"PatientSex", &GlobaQueryParameters::PatientSex},
    {"StudyAccessionNumber", &GlobaQueryParameters::StudyAccessionNumber},
    {"StudyStatus", &GlobaQueryParameters::StudyStatus},
    {"StudyModality", &GlobaQueryParameters::StudyModality},
    {"StudyBodyPart", &GlobaQueryParameters::StudyBodyPart},
    {"StudyDate", &GlobaQueryParameters::StudyDate},
    {"StudyLastDays", &GlobaQueryParameters::StudyLastDays},
    {"StudyTime", &GlobaQueryParameters::StudyTime},
    {"StudyLastHours", &GlobaQueryParameters::StudyLastHours},
    {"StudyDescription", &GlobaQueryParameters::StudyDescription},
    {"StudyArrivalDate", &GlobaQueryParameters::StudyArrivalDate},
    {"MaximumResults", &GlobaQueryParameters::MaximumResults},
    {"Query", &GlobaQueryParameters::Query},
    {"SearchForGroup", &GlobaQueryParameters::SearchForGroup},
    {"StudiesOriginTitle", &GlobaQueryParameters::StudiesOriginTitle},
    {"StudiesOriginKey", &GlobaQueryParameters::StudiesOriginKey},
    {"SocialSecurityNumber", &GlobaQueryParameters::SocialSecurityNumber},
    {"SocialSecurityNumberLike", &GlobaQueryParameters::SocialSecurityNumberLike},
    {"OtherID", &GlobaQueryParameters::OtherID},
    {"PatientICN", &GlobaQueryParameters::PatientICN},
    {"PatientICNorDFN", &GlobaQueryParameters::PatientICNorDFN},
    {"Priority", &GlobaQueryParameters::Priority},
    {"SiteKey", &GlobaQueryParameters::SiteKey},
    {"FacilityName", &GlobaQueryParameters::FacilityName},
    {"LocationKey", &GlobaQueryParameters::LocationKey},
    {"LocationName", &GlobaQueryParameters::LocationName},
    {"UserKey", &GlobaQueryParameters::UserKey},
}};

// The value goes in unescaped. An '=' inside it survives, because the reader splits at the first
// one, but a line feed would end the line early, so values must hold none.
void AppendLine(std::string& text, const char* key, const std::string& value)
{
    text += key;
    text += '=';
    text += value;
    text += "\r\n";
}

}  // namespace

// The name is set first so that a Query line, matched through the table like the other text keys,
// can overwrite it. Keys must match exactly, case included. When a key occurs twice the later line
// wins, and an unknown key is passed over.
GlobaQueryParameters::GlobaQueryParameters(const std::string& name, const std::string& text) : Query(name)
{
    std::size_t start = 0;
    while (start < text.size()) {
        // Lines are cut at the line feed and lose one trailing CR, so text with bare LF reads as
        // well. For "PatientID=7\r\nPriority=A" the first pass has end 12 and start 13; the second
        // finds no line feed, takes end 23, the text's size, and start 24 ends the loop.
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only the first '=' separates: "PatientID=a=b" gives the value "a=b". A line without one,
        // such as a blank line, is skipped, while "PatientID=" sets an empty value.
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        bool known = false;
        for (const auto& [criterionKey, member] : kTextCriteria) {
            if (key == criterionKey) {
                this->*member = value;
                known = true;
                break;
            }
        }
        if (known)
            continue;
        if (key == "WorkflowStatus")
            WorkflowStatus = ParseInt(value);
        else if (key == "UserTypeForMyPatients")
            UserTypeForMyPatients = ParseInt(value);
        else if (key == "SearchByDate")
            SearchByDate = ParseInt(value);
        else if (key == "IncludeUnfilledOrders")
            IncludeUnfilledOrders = EqualsNoCase(value, "true");
    }
}

// Copies the name too, since Query is a row of the table. The copy constructor is the compiler's
// own and copies memberwise, so a field forgotten here would still be copied there.
GlobaQueryParameters& GlobaQueryParameters::operator=(const GlobaQueryParameters& other)
{
    if (this != &other) {
        for (const auto& entry : kTextCriteria)
            this->*entry.second = other.*entry.second;
        WorkflowStatus = other.WorkflowStatus;
        UserTypeForMyPatients = other.UserTypeForMyPatients;
        SearchByDate = other.SearchByDate;
        IncludeUnfilledOrders = other.IncludeUnfilledOrders;
    }
    return *this;
}

// Lines come in table order, then the numbers and the flag. Empty texts are left out because a new
// search starts with them empty. An empty Query is left out as well, so the name given to the
// constructor then stands when the text is read back.
std::string GlobaQueryParameters::getSearchString() const
{
    std::string text;
    for (const auto& [key, member] : kTextCriteria)
        if (!(this->*member).empty())
            AppendLine(text, key, this->*member);
    // Values of 0 or less are not written; reading the text back leaves the default 0.
    if (WorkflowStatus > 0)
        AppendLine(text, "WorkflowStatus", std::to_string(WorkflowStatus));
    if (UserTypeForMyPatients > 0)
        AppendLine(text, "UserTypeForMyPatients", std::to_string(UserTypeForMyPatients));
    // Written even at their defaults, so the text is never empty: a default search gives
    // "SearchByDate=0" and "IncludeUnfilledOrders=false".
    AppendLine(text, "SearchByDate", std::to_string(SearchByDate));
    AppendLine(text, "IncludeUnfilledOrders", IncludeUnfilledOrders ? "true" : "false");
    return text;
}

// The name counts, as Query is in the table: two searches with the same criteria but different
// names are unequal. Texts compare exactly, case included.
bool GlobaQueryParameters::operator==(const GlobaQueryParameters& other) const
{
    for (const auto& entry : kTextCriteria)
        if (this->*entry.second != other.*entry.second)
            return false;
    return WorkflowStatus == other.WorkflowStatus && UserTypeForMyPatients == other.UserTypeForMyPatients &&
           SearchByDate == other.SearchByDate && IncludeUnfilledOrders == other.IncludeUnfilledOrders;
}
