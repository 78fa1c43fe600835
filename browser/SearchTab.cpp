/*
 * Turns the values of a search form into one query and sends it to the owner's window. OnSearchBn
 * runs the steps in order: ValidateSearch, GetSearchQuery, normalization, then the search message
 * and the message that shows the patient list. GetSearchQuery also records the selections it used
 * in the remembered members, and formMode decides which groups of fields it fills. Multiple values
 * travel in one text field separated by TABs, and in several lists the first item stands for no
 * narrowing.
 */
#include "browser/SearchTab.h"

#include "browser/BrowserMessages.h"
#include "config/DataFromINI.h"
#include "foundation/Log.h"
#include "foundation/PersonName.h"
#include "foundation/StringUtils.h"
#include "net/StudyPrefetch.h"
#include "platform/Notice.h"

#include <exception>
#include <functional>
#include <utility>

namespace {

// Indexed by sexSelection, so the order must match the form's choices and the length must match
// the range test in GetSearchQuery.
constexpr const char* kSearchSexCodes[] = {"ALL", "M", "F", "O"};

// Role flags of the server record, in the order they decide "Show only my patients".
struct SearchTabRole {
    // The number looked up in the server's roles; userType is what the query then carries as
    // UserTypeForMyPatients.
    int flag;
    int userType;
    bool locationKey;  // the logon's location key, else its user key
};
// The first row whose flag the server has wins, so the order is part of the rule. With flags 3 and
// 8 both set, the user type is 1 and the user key is sent, not the location key.
constexpr SearchTabRole kSearchTabRoles[] = {
    {4, 6, false}, {3, 1, false}, {8, 7, true}, {10, 12, true}, {11, 13, true}, {7, 9, false},
};

void SearchTabAppend(std::string& field, const std::string& value)
{
    if (!field.empty())
        field += '\t';
    field += value;
}

std::vector<std::string> SearchTabSelectedTexts(const std::vector<SearchListItem>& list)
{
    std::vector<std::string> texts;
    for (const SearchListItem& item : list)
        if (item.selected)
            texts.push_back(item.text);
    return texts;
}

// The settings' codes of each selected name, the names' codes TAB-separated.
std::string SearchTabCodes(const std::vector<std::string>& selected, const std::vector<SearchListItem>& list,
                           const TextList& names, const std::vector<TextList>& codes)
{
    std::string result;
    bool first = true;
    for (const std::string& text : selected) {
        // The position in the form's list is also the index into names and codes, so the list must
        // be in the order of the settings. A name found at index 2 adds the codes of entry 2; a
        // position beyond the names adds nothing.
        const int index = CSearchTab::FindPrefix(list, text);
        if (index >= 0 && static_cast<std::size_t>(index) < names.size()) {
            if (!first)
                result += '\t';
            if (static_cast<std::size_t>(index) < codes.size())
                result += JoinStrings(codes[static_cast<std::size_t>(index)], "\t");
        }
        first = false;
    }
    return result;
}

}  // namespace

CSearchTab::CSearchTab(SearchTabOwner* owner) : owner_(owner)
{}

CSearchTab::~CSearchTab()
{
    if (windowOpen_ && closeWindow) {
        // The callback is moved into a local first, so it stays whole while it runs even if
        // closing the window touches the closeWindow member.
        const std::function<void()> close = std::move(closeWindow);
        close();
    }
}

// Returns the first item in list order that begins with the text, ignoring case, or -1. The list's
// order therefore matters: in "ALL", "CR", "CT" the text "ct" gives 2.
int CSearchTab::FindPrefix(const std::vector<SearchListItem>& list, const std::string& text)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (StartsWithNoCase(list[i].text, text))
            return static_cast<int>(i);
    return -1;
}

// Zero padding gives eight digits for years up to 9999, so comparing two such texts compares the
// dates: 5 March 2024 is "20240305". ValidateSearch relies on this.
std::string CSearchTab::DateText(const SearchDate& date)
{
    return StrFormat("%04d%02d%02d", date.year, date.month, date.day);
}

// Returns the text of the refusal, or an empty one when the search may go on. Equal bounds pass:
// ages 40 to 40 are accepted, 40 to 30 are not. An age of 0 in the single-age modes is not refused
// here; GetSearchQuery leaves the age out instead.
std::string CSearchTab::ValidateSearch() const
{
    std::string message;
    if (ageMode == kBirthDateBetween && DateText(birthDates[0]) > DateText(birthDates[1]))
        message = "Start birth date should be less or equal to end birth date.";
    if (ageMode == kAgeBetween) {
        if (firstAge <= 0 || secondAge <= 0)
            message = "Start age and end age should be greater than 0.";
        else if (secondAge < firstAge)
            message = "Start age value should be less or equal to end age.";
    }
    // Tested only without an earlier message, so the user sees the birth date or age refusal
    // first.
    if (message.empty() && dateOption == kWithinLast && dayHourCount <= 0)
        message = dayHourUnit == kHours ? "Value of 'Last hours' should be greater than 0."
                                        : "Value of 'Last days' should be greater than 0.";
    return message;
}

// Adds the values of the selected items to one of two fields by their kind: JSON values to
// jsonField, the rest to httpField. The selection is remembered before anything else, so it is
// kept even when the loop ends early.
void CSearchTab::AddListValues(const std::vector<SearchListItem>& list, std::vector<std::string>& remembered,
                               std::string& jsonField, std::string& httpField, std::string* aeTitles)
{
    remembered = SearchTabSelectedTexts(list);
    for (const std::string& text : remembered) {
        const int index = FindPrefix(list, text);
        const std::vector<SearchValue>* values = index >= 0 ? &list[static_cast<std::size_t>(index)].values : nullptr;
        // The "ALL" item has no values: it stands for no narrowing at all.
        if (values == nullptr || values->empty()) {
            // This drops what items selected earlier had added, so "ALL" wins over the others
            // selected with it. A text not found in the list ends the same way.
            jsonField.clear();
            httpField.clear();
            return;
        }
        for (const SearchValue& value : *values) {
            if (value.kind == SERVER_TYPE_JSON) {
                SearchTabAppend(jsonField, value.value);
                continue;
            }
            SearchTabAppend(httpField, value.value);
            // Only the call for the facilities passes a field for titles. Each record whose
            // organisation equals the value adds its title, so one facility can bring several.
            if (aeTitles == nullptr)
                continue;
            // AE location records: location, title, node, organisation.
            for (const LocationDesc& entity : server.locations1)
                if (entity.texts[3] == value.value)
                    SearchTabAppend(*aeTitles, entity.texts[1]);
        }
    }
}

// Expects a fresh query, since fields that do not apply are mostly left as they came. It returns
// false only after an exception, and the query may then be partly filled.
bool CSearchTab::GetSearchQuery(GlobaQueryParameters& query)
{
    try {
        // Resets the owner's accession search from the time before; it is set again below when the
        // form holds a number.
        if (owner_ != nullptr)
            owner_->SetAccessionSearch(false, {});
        rememberedFavorite = favoriteSelection;

        query.PatientNameLike = MakePersonNameQuery(patientName);
        query.PatientIDLike = patientID;

        // A mode outside the birth date and age choices counts as kAgeAny and adds no condition.
        // The range test needs those enum values to stay contiguous.
        rememberedAgeMode = ageMode >= kBirthDateEqual && ageMode <= kAgeBetween ? ageMode : kAgeAny;
        const bool httpForm = formMode == kFormHttp;
        switch (rememberedAgeMode) {
        case kBirthDateEqual: query.PatientDOB = "=" + DateText(birthDates[0]); break;
        case kBirthDateGreater: query.PatientDOB = ">=" + DateText(birthDates[0]); break;
        case kBirthDateLess: query.PatientDOB = "<=" + DateText(birthDates[0]); break;
        case kBirthDateBetween: query.PatientDOB = DateText(birthDates[0]) + "\t" + DateText(birthDates[1]); break;
        case kAgeEqual:
            if (firstAge >= 1)
                query.PatientAge = StrFormat("=%d", firstAge);
            break;
        case kAgeGreater:
            if (firstAge >= 1)
                query.PatientAge = StrFormat(">%d", firstAge);
            break;
        case kAgeLess:
            // On the HTTP form the upper limit goes out one higher: 30 becomes "<31" there and
            // "<30" on the other forms.
            if (firstAge >= 1)
                query.PatientAge = StrFormat("<%d", firstAge + (httpForm ? 1 : 0));
            break;
        case kAgeBetween:
            // Only the upper bound is shifted for HTTP: 30 to 40 gives ">30" and "<41" there,
            // ">30" and "<40" elsewhere, joined by a TAB.
            if (firstAge >= 1 && secondAge >= 1 && secondAge >= firstAge)
                query.PatientAge = StrFormat(">%d\t<%d", firstAge, secondAge + (httpForm ? 1 : 0));
            break;
        default: break;
        }

        if (sexSelection >= 0 && sexSelection < 4) {
            rememberedSex = sexSelection;
            query.PatientSex = kSearchSexCodes[sexSelection];
        } else {
            // With no choice from the list, the free text is sent as it is and the first entry is
            // remembered.
            rememberedSex = 0;
            query.PatientSex = sexText;
        }

        rememberedLists[3] = SearchTabSelectedTexts(statuses);
        query.StudyStatus.clear();
        for (const std::string& text : rememberedLists[3]) {
            // The first status stands for all and empties the field, whatever else is selected.
            // With unreadOnly set it is an ordinary value and is appended like the others.
            if (FindPrefix(statuses, text) == 0 && !unreadOnly) {
                query.StudyStatus.clear();
                break;
            }
            SearchTabAppend(query.StudyStatus, text);
        }

        // The settings object must exist by now; its names and codes translate the modality and
        // body part selections.
        const CDataFromINI& data = *gDataFromINI;
        rememberedLists[0] = SearchTabSelectedTexts(modalities);
        query.StudyModality = SearchTabCodes(rememberedLists[0], modalities, data.Modalities, data.ModalityValues);
        rememberedLists[1] = SearchTabSelectedTexts(bodyParts);
        query.StudyBodyPart = SearchTabCodes(rememberedLists[1], bodyParts, data.BodyParts, data.BodyPartValues);

        if (formMode == kFormHttp || formMode == kFormJson) {
            AddListValues(locations, rememberedLists[6], query.LocationKey, query.LocationName, nullptr);
            AddListValues(facilities, rememberedLists[5], query.SiteKey, query.FacilityName, &query.FacilityAETitles);
            AddListValues(origins, rememberedLists[2], query.StudiesOriginKey, query.StudiesOriginTitle, nullptr);

            if (searchDateSelection >= 0 && static_cast<std::size_t>(searchDateSelection) < searchDateKinds.size()) {
                rememberedSearchDate = searchDateSelection;
                query.SearchByDate = searchDateKinds[static_cast<std::size_t>(searchDateSelection)];
            } else {
                rememberedSearchDate = 0;
            }
        }
        // Runs after the lists, because a role with a location key replaces the LocationKey that
        // the selected locations produced. Without a matching role the query stays as it is.
        if (formMode == kFormJson && onlyMyPatients) {
            // Logon texts of the record: the user key third, the location key fourth.
            for (const SearchTabRole& role : kSearchTabRoles) {
                if (!server.roles.Get(role.flag))
                    continue;
                query.UserTypeForMyPatients = role.userType;
                if (role.locationKey)
                    query.LocationKey = server.extraText2;
                else
                    query.UserKey = server.extraText1;
                break;
            }
        }
        // The HTTP form knows two of the roles. Flag 4 sends only the user type, flag 3 also the
        // user name as the key.
        if (formMode == kFormHttp && onlyMyPatients) {
            if (server.roles.Get(4)) {
                query.UserTypeForMyPatients = 6;
            } else if (server.roles.Get(3)) {
                query.UserTypeForMyPatients = 1;
                query.UserKey = server.userName;
            }
        }

        if (formMode == kFormOffline || formMode == kFormJson) {
            // No selection is remembered as 0, but the query's workflow status is then left
            // untouched.
            rememberedWorkflow = workflowSelection >= 0 ? workflowSelection : 0;
            if (workflowSelection >= 0)
                query.WorkflowStatus = workflowSelection;
        }

        if (formMode != kFormDicom) {
            rememberedLists[4] = SearchTabSelectedTexts(priorities);
            query.Priority.clear();
            for (const std::string& text : rememberedLists[4]) {
                // Here the first item means every priority, with no exception such as unreadOnly
                // makes for the statuses.
                if (FindPrefix(priorities, text) == 0) {
                    query.Priority.clear();
                    break;
                }
                SearchTabAppend(query.Priority, text);
            }
        }

        rememberedDateOption = dateOption;
        switch (dateOption) {
        case kAnyDate: break;
        case kWithinLast:
            rememberedDayHour = dayHourUnit;
            // Hours go into the time field and days into the date field: 24 hours give
            // ">Last24Hours" in StudyTime, 7 days give ">Last7Days" in StudyDate. That the count
            // is above 0 is checked only in ValidateSearch.
            if (dayHourUnit == kHours)
                query.StudyTime = StrFormat(">%s%d%s", "Last", dayHourCount, "Hours");
            else
                query.StudyDate = StrFormat(">%s%d%s", "Last", dayHourCount, "Days");
            break;
        case kBetween: query.StudyDate = DateText(studyDates[0]) + "\t" + DateText(studyDates[1]); break;
        case kYesterday: query.StudyDate = "Yesterday"; break;
        case kToday: query.StudyDate = "Today"; break;
        case kTomorrow: query.StudyDate = "Tomorrow"; break;
        default: VQ_LOG(LOG_ERROR, "Unknown eDateOptions"); break;
        }

        if (!accessionNumber.empty()) {
            query.StudyAccessionNumberLike = accessionNumber;
            if (owner_ != nullptr)
                owner_->SetAccessionSearch(true, accessionNumber);
        }
        // Must follow the name and patient ID above, as it overrides both. "S1234" gives the name
        // "S*" and the ID "*1234".
        if (!initialLastFour.empty()) {
            query.PatientNameLike = initialLastFour.substr(0, 1) + "*";
            query.PatientIDLike = "*" + initialLastFour.substr(1);
        }
        if (maximumResults >= 1)
            query.MaximumResults = std::to_string(maximumResults);
        // Without an owner no message is sent and the search is not local.
        query.SearchLocal = owner_ != nullptr &&
                            platform::SendMessage(owner_->GetSearchWindowHandle(), RWM_GET_ISSEARCHLOCALMODE()) != 0;
        query.IncludeUnfilledOrders = includeUnfilledOrders;

        // Taken before OnSearchBn normalizes the query, so this text shows the values as the form
        // gave them.
        lastSearchText = query.getSearchString();
        VQ_LOG(LOG_INFORMATION, "\r\nSearch = %s\r\n", lastSearchText.c_str());
        return true;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CSearchTab::GetSearchQuery: %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CSearchTab::GetSearchQuery");
    }
    return false;
}

// Returns true once the query is formed, also without an owner, when nothing is sent. A refused or
// failed query is reported in a message box; an exception caught here is only logged.
bool CSearchTab::OnSearchBn()
{
    try {
        const std::string refusal = ValidateSearch();
        if (!refusal.empty()) {
            platform::MessageBox(refusal, "Search", platform::MB_OK | platform::MB_ICONERROR);
            return false;
        }
        GlobaQueryParameters query;
        if (!GetSearchQuery(query)) {
            VQ_LOG(LOG_INFORMATION, "\nvoid CSearchTab::OnSearchBn() - GetSearchQuery() failed!!\n");
            platform::MessageBox("Error forming a search query.", "Search", platform::MB_OK | platform::MB_ICONERROR);
            return false;
        }
        // Comes before the send, so the frame copies the normalized values.
        query.normalizationQueryParameters();
        if (owner_ != nullptr) {
            // The frame copies the search before the send returns.
            platform::SendMessage(owner_->GetSearchWindowHandle(), RWM_SERVER_SEARCH_PATIENT_MSG(), 0,
                                  reinterpret_cast<platform::LPARAM>(&query));
            // Sent second, so the frame has already received the search when it is asked to show
            // the list.
            platform::SendMessage(owner_->GetSearchWindowHandle(), RWM_SHOW_PATIENT_LIST_MSG());
        }
        return true;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CSearchTab::OnSearchBn: %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CSearchTab::OnSearchBn");
    }
    return false;
}
