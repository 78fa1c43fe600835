// The search tab's saved searches: the favourite list, applying a saved search to the form,
// saving, removing and the default search. The searches live in the settings object; every
// change goes through the frame, which writes the profile.

#include "browser/BrowserMessages.h"
#include "browser/SearchTab.h"
#include "config/DataFromINI.h"
#include "config/SavedSearches.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "imageframe/SaveSearchDlg.h"
#include "platform/Notice.h"

#include <cstdlib>
#include <exception>

namespace {

// Text of item 0. It is a label, not a search name, so code that needs the name of the selected
// search goes through GetSelectedSearchName, which gives an empty string for this item.
constexpr const char* kFavoriteNone = "Don't use favorites";
// "UserDefault – " with the en dash.
constexpr const char* kFavoriteDefault = "UserDefault \xE2\x80\x93 ";

// Looks a name up without regard to case. The pointer leads into the settings' own list, so a
// caller that sends a message able to change that list has to take a copy first, as
// OnRemovefavorite does.
const GlobaQueryParameters* SearchTabFindSaved(const std::string& name)
{
    // An empty name stands for "no search" (no default set, or item 0 selected), so it must never
    // match an entry.
    if (name.empty())
        return nullptr;
    for (const GlobaQueryParameters& search : gDataFromINI->SavedSearches)
        if (EqualsNoCase(search.GetName(), name))
            return &search;
    return nullptr;
}

// The two parts of a range text: cut at the TAB, or else at two blanks; each trimmed of
// `trim`. False when the text holds neither.
bool SearchTabSplitRange(const std::string& text, const char* trim, std::string& first, std::string& second)
{
    std::size_t cut = text.find('\t');
    if (cut == std::string::npos)
        cut = text.find("  ");
    if (cut == std::string::npos)
        return false;
    first = text.substr(0, cut);
    // The second part still begins with the separator, so `trim` has to hold both blank and TAB.
    // With " \t=<>" the text "20  31" gives "20" and "31".
    second = text.substr(cut);
    TrimChars(first, trim);
    TrimChars(second, trim);
    return true;
}

// Reads "YYYYMMDD": "20240315" becomes 2024, 3, 15. With any other length or a non-digit it
// returns false and leaves `date` as it was, so the picker keeps its former value.
bool SearchTabReadDate(const std::string& text, SearchDate& date)
{
    if (text.size() != 8 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    date = {std::atoi(text.substr(0, 4).c_str()), std::atoi(text.substr(4, 2).c_str()),
            std::atoi(text.substr(6, 2).c_str())};
    return true;
}

// Strips the comparison signs before a number or date: "<=30" with "=<>" gives "30". A text made
// only of such characters gives an empty string.
std::string SearchTabWithoutLeading(const std::string& text, const char* chars)
{
    const std::size_t start = text.find_first_not_of(chars);
    return start == std::string::npos ? std::string() : text.substr(start);
}

// Puts a list back to its first item alone. An empty list stays empty.
void SearchTabSelectFirst(std::vector<SearchListItem>& list)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i].selected = i == 0;
}

}  // namespace

// The position in this list is what favoriteIndex means: 0 is none, 1 the default, 2 and up the
// other searches. The default search is left out of the tail, so setting or clearing the default
// shifts the later positions. After such a change the selection has to be found again by name, not
// by its old index.
std::vector<std::string> CSearchTab::FavoriteItems() const
{
    std::vector<std::string> items = {kFavoriteNone};
    const std::string& defaultName = gDataFromINI->DefaultSearch.get();
    // Item 1 is present even without a usable default, which keeps the tail starting at 2. It then
    // reads "none" after the prefix.
    items.push_back(std::string(kFavoriteDefault) + (IsDefaultSearchMissing() ? "none" : defaultName));
    for (const GlobaQueryParameters& search : gDataFromINI->SavedSearches)
        if (!EqualsNoCase(search.GetName(), defaultName))
            items.push_back(search.GetName());
    return items;
}

// Also true when a default name is set but no saved search bears it any more.
bool CSearchTab::IsDefaultSearchMissing() const
{
    return SearchTabFindSaved(gDataFromINI->DefaultSearch.get()) == nullptr;
}

std::string CSearchTab::GetSelectedSearchName() const
{
    // The text of item 1 carries the "UserDefault" prefix, so the name comes from the settings
    // instead. It may name a search that no longer exists; callers find that out from
    // SearchTabFindSaved.
    if (favoriteIndex == 1)
        return gDataFromINI->DefaultSearch.get();
    const std::vector<std::string> items = FavoriteItems();
    if (favoriteIndex >= 2 && static_cast<std::size_t>(favoriteIndex) < items.size())
        return items[static_cast<std::size_t>(favoriteIndex)];
    return {};
}

// Matches whole texts, case included. An empty text leaves the selection alone, which after
// ClearForm is the first item. Otherwise the old selection goes first, and one matching piece is
// enough for true: pieces without an item are passed over silently.
bool CSearchTab::SelectListTexts(std::vector<SearchListItem>& list, const std::string& text)
{
    std::string pieces = text;
    TrimChars(pieces, " \t\r\n");
    if (pieces.empty())
        return true;
    for (SearchListItem& item : list)
        item.selected = false;
    bool any = false;
    std::size_t start = 0;
    while (start < pieces.size()) {
        std::size_t end = pieces.find_first_of(" \t", start);
        if (end == std::string::npos)
            end = pieces.size();
        const std::string piece = pieces.substr(start, end - start);
        // Two separators in a row give an empty piece, as in "CT  MR"; it is skipped.
        if (!piece.empty()) {
            for (SearchListItem& item : list) {
                if (item.text == piece) {
                    item.selected = true;
                    any = true;
                    break;
                }
            }
        }
        // Steps over the separator. After the last piece this is one past the size, which ends the
        // loop.
        start = end + 1;
    }
    return any;
}

// Cuts at TABs only, so a name with blanks in it stays whole, unlike in SelectListTexts. An empty
// text again leaves the selection alone and counts as success.
bool CSearchTab::SelectListValues(std::vector<SearchListItem>& list, const std::string& text)
{
    std::string pieces = text;
    TrimChars(pieces, " \t\r\n");
    if (pieces.empty())
        return true;
    for (SearchListItem& item : list)
        item.selected = false;
    bool any = false;
    for (const std::string& piece : SplitString(pieces, '\t')) {
        if (piece.empty())
            continue;
        // No early exit here: one value may stand behind several items, and each of them gets
        // selected.
        for (SearchListItem& item : list)
            for (const SearchValue& value : item.values)
                if (value.value == piece) {
                    item.selected = true;
                    any = true;
                }
    }
    return any;
}

// Shows one box per applied search, for the first criterion that fails; ApplySavedSearch rearms it
// through warned_.
void CSearchTab::WarnMissingCriterion(const char* criterion)
{
    if (warned_)
        return;
    warned_ = true;
    platform::MessageBox(StrFormat("Selected favorite Search contains %s that absent for current connection. "
                                   "Please check search criteria.",
                                   criterion),
                         "Warning", platform::MB_OK | platform::MB_ICONWARNING);
}

// Sets the criteria back to their defaults, list by list as far as the current form uses them. The
// picked birth and study dates stay; only ageMode and dateOption, which choose them, are reset.
// The favourite selection is left to the caller.
void CSearchTab::ClearForm()
{
    patientName.clear();
    patientID.clear();
    accessionNumber.clear();
    initialLastFour.clear();
    ageMode = kAgeAny;
    sexSelection = 0;
    dayHourUnit = kDays;
    dayHourCount = 1;
    firstAge = 0;
    secondAge = 0;
    SearchTabSelectFirst(modalities);
    SearchTabSelectFirst(bodyParts);
    // These lists are filled for the HTTP and JSON forms only.
    if (formMode == kFormHttp || formMode == kFormJson) {
        SearchTabSelectFirst(origins);
        SearchTabSelectFirst(facilities);
        SearchTabSelectFirst(locations);
        searchDateSelection = 0;
    }
    if (formMode == kFormOffline || formMode == kFormJson)
        workflowSelection = 0;
    if (formMode != kFormDicom)
        SearchTabSelectFirst(priorities);
    SearchTabSelectFirst(statuses);
    maximumResults = 100;
    dateOption = kAnyDate;
    unreadOnly = false;
    includeUnfilledOrders = true;
    onlyMyPatients = false;
    defaultChecked = false;
}

void CSearchTab::OnSelChangeFavorite(int index)
{
    // Kept so that a refused choice of item 1 can go back to the item selected before; -1 means
    // there was none and falls back to item 0.
    const int previous = lastFavoriteSelection;
    lastFavoriteSelection = index;
    favoriteIndex = index;
    if (index == 1 && IsDefaultSearchMissing()) {
        platform::MessageBox("No saved search has been set as the default.", "Information",
                             platform::MB_OK | platform::MB_ICONINFORMATION);
        favoriteIndex = previous < 0 ? 0 : previous;
        lastFavoriteSelection = favoriteIndex;
        return;
    }
    const std::string name = GetSelectedSearchName();
    const GlobaQueryParameters* saved = SearchTabFindSaved(name);
    // Item 0 has no search name and ends here, so choosing "Don't use favorites" empties the form.
    if (saved == nullptr) {
        ClearForm();
        favoriteIndex = index;
        return;
    }
    // The copy makes the form filling independent of the settings' list, which `saved` points
    // into, while warning boxes may be open.
    const GlobaQueryParameters copy = *saved;
    ApplySavedSearch(copy, savedsearch::FormOf(gDataFromINI->SavedSearchForms, copy.GetName()));
}

// Lays the saved criteria over a cleared form, so a field that is empty in the search keeps its
// ClearForm default. The caller sets favoriteIndex beforehand, because the default tick at the end
// depends on it.
void CSearchTab::ApplySavedSearch(const GlobaQueryParameters& search, int savedForm)
{
    const int index = favoriteIndex;
    ClearForm();
    favoriteIndex = index;
    warned_ = false;
    // The HTTP form sends a "less than" age one higher; a search saved from it keeps the raised
    // bound, so it comes off here, on whichever form it is applied. Without a note the search
    // counts as saved from this form.
    const int from = savedForm == savedsearch::kNoForm ? formMode : savedForm;
    const int raised = from == kFormHttp ? 1 : 0;

    if (!search.PatientNameLike.empty())
        patientName = search.PatientNameLike;
    if (!search.PatientIDLike.empty())
        patientID = search.PatientIDLike;

    if (!search.PatientAge.empty()) {
        std::string first, second;
        // A range from the HTTP form such as "20\t31" comes back as 20 to 30: only the upper bound
        // was raised.
        if (SearchTabSplitRange(search.PatientAge, " \t=<>", first, second)) {
            ageMode = kAgeBetween;
            firstAge = std::atoi(first.c_str());
            secondAge = std::atoi(second.c_str()) - raised;
        } else {
            const std::string& age = search.PatientAge;
            ageMode = age.find('>') != std::string::npos   ? kAgeGreater
                      : age.find('<') != std::string::npos ? kAgeLess
                                                           : kAgeEqual;
            // The sign has to go before atoi, which would read "<31" as 0. From the HTTP form
            // "<31" gives 30, while ">31" stays 31.
            firstAge = std::atoi(SearchTabWithoutLeading(age, "=<>").c_str());
            if (ageMode == kAgeLess)
                firstAge -= raised;
        }
    }
    // Age and birth date share ageMode and this block runs second, so a birth date wins when a
    // search holds both.
    if (!search.PatientDOB.empty()) {
        std::string first, second;
        if (SearchTabSplitRange(search.PatientDOB, " \t=<>", first, second)) {
            if (first.size() == 8 && second.size() == 8) {
                SearchTabReadDate(first, birthDates[0]);
                SearchTabReadDate(second, birthDates[1]);
            }
            ageMode = kBirthDateBetween;
        } else {
            const std::string& dob = search.PatientDOB;
            ageMode = dob.find('>') != std::string::npos   ? kBirthDateGreater
                      : dob.find('<') != std::string::npos ? kBirthDateLess
                                                           : kBirthDateEqual;
            SearchTabReadDate(SearchTabWithoutLeading(dob, "=<>"), birthDates[0]);
        }
    }
    // Any text other than "ALL", "M" and "F" selects item 3.
    if (!search.PatientSex.empty())
        sexSelection = search.PatientSex == "ALL" ? 0 : search.PatientSex == "M" ? 1 : search.PatientSex == "F" ? 2 : 3;
    // On the other forms the value stays true, as ClearForm set it.
    if (formMode == kFormJson)
        includeUnfilledOrders = search.IncludeUnfilledOrders;

    if (!SelectListTexts(statuses, search.StudyStatus))
        WarnMissingCriterion("Study Status");
    if (!SelectListTexts(modalities, search.StudyModality))
        WarnMissingCriterion("Modality");
    if (!SelectListTexts(bodyParts, search.StudyBodyPart))
        WarnMissingCriterion("Body Part");
    if (formMode != kFormDicom && !SelectListTexts(priorities, search.Priority))
        WarnMissingCriterion("Priority");

    // Takes the number out of ">Last7Days": the first character is dropped, then the letters of
    // "Last" and the unit are trimmed from both ends, leaving "7". Gives -1 when the text has
    // another shape. The callers check the length first, as substr(1) needs at least one
    // character.
    const auto count = [](std::string text, const char* word) {
        text = text.substr(1);
        if (text.rfind("Last", 0) != 0 || text.find(word) == std::string::npos)
            return -1;
        TrimChars(text, std::string("Last") + word);
        return std::atoi(text.c_str());
    };
    std::string first, second;
    // Hours are kept in StudyTime and days in StudyDate; hours are tried first and win. A text
    // that fits no branch leaves kAnyDate from ClearForm.
    if (search.StudyTime.size() > 1 && search.StudyTime[0] == '>' && count(search.StudyTime, "Hours") >= 0) {
        dayHourCount = count(search.StudyTime, "Hours");
        dayHourUnit = kHours;
        dateOption = kWithinLast;
    } else if (search.StudyDate.size() > 1 && search.StudyDate[0] == '>' && count(search.StudyDate, "Days") >= 0) {
        dayHourCount = count(search.StudyDate, "Days");
        dayHourUnit = kDays;
        dateOption = kWithinLast;
    } else if (search.StudyDate == "Yesterday") {
        dateOption = kYesterday;
    } else if (search.StudyDate == "Today") {
        dateOption = kToday;
    } else if (search.StudyDate == "Tomorrow") {
        dateOption = kTomorrow;
    } else if (SearchTabSplitRange(search.StudyDate, " \t", first, second) && first.size() == 8 && second.size() == 8) {
        SearchTabReadDate(first, studyDates[0]);
        SearchTabReadDate(second, studyDates[1]);
        dateOption = kBetween;
    } else if (search.StudyDate.empty() && search.StudyTime.empty()) {
        dateOption = kAnyDate;
    }

    if (!search.StudyAccessionNumberLike.empty())
        accessionNumber = search.StudyAccessionNumberLike;
    const std::string& name = search.PatientNameLike;
    const std::string& id = search.PatientIDLike;
    // A name ending in "*" with an ID starting with "*" is the stored shape of the
    // initial-and-last-four field: "S*" and "*1234" become "S1234". This must follow the plain
    // name and ID assignments above, since it clears both again.
    if (name.size() > 1 && id.size() > 1 && name.back() == '*' && id.front() == '*') {
        patientName.clear();
        patientID.clear();
        initialLastFour = name.substr(0, 1) + SearchTabWithoutLeading(id, "*");
    }

    if (formMode == kFormHttp || formMode == kFormJson) {
        // Turns the stored kind into its position in the list: with kinds {0, 2}, kind 2 selects
        // position 1. A kind that is not listed leaves position 0.
        for (std::size_t i = 0; i < searchDateKinds.size(); ++i)
            if (searchDateKinds[i] == search.SearchByDate)
                searchDateSelection = static_cast<int>(i);
        // Key and name are joined by a TAB so that either one finds the item. If one is empty the
        // stray TAB is trimmed; if both are, the text is empty and nothing is warned about.
        if (!SelectListValues(locations, search.LocationKey + "\t" + search.LocationName))
            WarnMissingCriterion("Location");
        if (!SelectListValues(origins, search.StudiesOriginKey + "\t" + search.StudiesOriginTitle))
            WarnMissingCriterion("Origin Title");
        if (!SelectListValues(facilities, search.SiteKey + "\t" + search.FacilityName))
            WarnMissingCriterion(formMode == kFormJson ? "Site" : "Facility");
    }
    if (formMode == kFormOffline || formMode == kFormJson)
        workflowSelection = search.WorkflowStatus;

    const int type = search.UserTypeForMyPatients;
    if (formMode == kFormJson) {
        const auto& roles = server.roles;
        // The tick comes back only when the search was saved for the user key or location key of
        // the current server entry and the role belonging to its type is still held. Otherwise the
        // box stays clear.
        const bool byUser = search.UserKey == server.extraText1 &&
                            ((type == 6 && roles.Get(4)) || (type == 1 && roles.Get(3)) || (type == 9 && roles.Get(7)));
        const bool byLocation =
            search.LocationKey == server.extraText2 &&
            ((type == 7 && roles.Get(8)) || (type == 12 && roles.Get(10)) || (type == 13 && roles.Get(11)));
        onlyMyPatients = byUser || byLocation;
    } else if (formMode == kFormHttp) {
        // Type 6 depends on the role alone here; type 1 compares the saved key with the log-in
        // name.
        onlyMyPatients = (type == 6 && server.roles.Get(4)) || (type == 1 && search.UserKey == server.userName);
    }
    if (!search.MaximumResults.empty())
        maximumResults = std::atoi(search.MaximumResults.c_str());

    // The rest only warns about criteria that the current form has no field for; the form itself
    // is already filled.
    if (formMode == kFormHttp) {
        if (search.WorkflowStatus != 0)
            WarnMissingCriterion("Workflow Status");
        if (search.SearchByDate == 3)
            WarnMissingCriterion("Last Updated Date");
    } else if (formMode == kFormOffline || formMode == kFormDicom) {
        if (!search.FacilityName.empty())
            WarnMissingCriterion("Facility");
        if (!search.SiteKey.empty())
            WarnMissingCriterion("Site");
        if (!search.StudiesOriginKey.empty() || !search.StudiesOriginTitle.empty())
            WarnMissingCriterion("Origin Title");
        if (!search.LocationKey.empty() || !search.LocationName.empty())
            WarnMissingCriterion("Location");
        if (search.UserTypeForMyPatients != 0)
            WarnMissingCriterion("Show Only My Patients");
        if (search.SearchByDate == 3)
            WarnMissingCriterion("Last Updated Date");
        if (search.SearchByDate == 2)
            WarnMissingCriterion("Arrival Date");
        // The off-line form counts as showing the workflow status unless the server is of HTTP or
        // DICOM type.
        const bool workflowShown =
            formMode == kFormOffline && server.type != SERVER_TYPE_HTTP && server.type != SERVER_TYPE_DICOM;
        if (search.WorkflowStatus != 0 && !workflowShown)
            WarnMissingCriterion("Workflow Status");
        if (formMode == kFormDicom && !search.Priority.empty())
            WarnMissingCriterion("Priority");
    }
    // ClearForm removed the tick; it returns only for item 1 with an existing default search.
    defaultChecked = favoriteIndex == 1 && !IsDefaultSearchMissing();
}

// Asks the frame to store the default name; null clears it. The frame gets the address of the
// caller's string, so the string has to live until SendMessage returns. A missing owner counts as
// a failure, like an answer of 0.
bool CSearchTab::SetDefaultQueryName(const std::string* name)
{
    const platform::LRESULT done =
        owner_ == nullptr ? 0
                          : platform::SendMessage(owner_->GetSearchWindowHandle(), RWM_UPDATE_DEFAULT_QUERY_NAME(),
                                                  reinterpret_cast<platform::WPARAM>(name), 0);
    if (done == 0) {
        VQ_LOG(LOG_INFORMATION, "setINIDefaultQueryName(defaultQueryName) failed!");
        platform::MessageBox("Set default query failed", "Search", platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    return true;
}

// Asks for the name, checks and builds the search, has the frame store it, updates the default,
// selects the stored item and finally runs the search. Cancelling the dialog leaves the form and
// the settings untouched.
bool CSearchTab::OnSavesearchbn()
{
    const bool wasDefault = defaultChecked;
    // Noted before the dialog can change the name; needed below to tell whether the default search
    // itself was saved again.
    const std::string notedName = GetSelectedSearchName();
    std::string name = notedName;
    bool makeDefault = wasDefault;
    {
        CSaveSearchDlg dialog(dialogParent);
        dialog.SetSearchName(name);
        dialog.SetDefaultSearch(makeDefault);
        if (dialog.DoModal() != platform::IDOK)
            return false;
        name = dialog.GetSearchName();
        makeDefault = dialog.IsDefaultSearch();
    }
    const std::string refusal = ValidateSearch();
    if (!refusal.empty()) {
        platform::MessageBox(refusal, "Search", platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    GlobaQueryParameters query;
    if (!GetSearchQuery(query)) {
        platform::MessageBox("Error saving " + name, "Search", platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    query.Query = name;
    // The form goes along with the search because ApplySavedSearch must know where a "less than"
    // age came from to undo its raise.
    if (owner_ == nullptr || platform::SendMessage(owner_->GetSearchWindowHandle(), RWM_ADD_INI_FAVORITES_SEARCH_MSG(),
                                                   reinterpret_cast<platform::WPARAM>(&query), formMode) == 0) {
        platform::MessageBox("Error saving " + name, "Search", platform::MB_OK | platform::MB_ICONERROR);
        return false;
    }
    // The frame's writer may have normalised the name.
    name = query.Query;
    defaultChecked = makeDefault;
    // Saving the default under its own name with the tick removed clears the default. Saving it
    // under another name without the tick leaves the old default in force: "Chest" stays default
    // when "Chest 2" is stored.
    if (makeDefault) {
        if (!SetDefaultQueryName(&name))
            return false;
    } else if (wasDefault && EqualsNoCase(notedName, name)) {
        if (!SetDefaultQueryName(nullptr))
            return false;
    }
    // Read only now, since both the new search and a changed default alter the positions.
    const std::vector<std::string> items = FavoriteItems();
    favoriteIndex = 0;
    if (EqualsNoCase(name, gDataFromINI->DefaultSearch.get()) && !IsDefaultSearchMissing()) {
        favoriteIndex = 1;
    } else {
        for (std::size_t i = 2; i < items.size(); ++i)
            if (items[i] == name) {
                favoriteIndex = static_cast<int>(i);
                break;
            }
    }
    rememberedFavorite = favoriteIndex;
    lastFavoriteSelection = favoriteIndex;
    searchEnabled = false;
    saveEnabled = false;
    // Done after the frame has stored the search, so the saved entry is made from the query as the
    // form built it and only the search being run is normalised.
    query.normalizationQueryParameters();
    platform::SendMessage(owner_->GetSearchWindowHandle(), RWM_SERVER_SEARCH_PATIENT_MSG(), 0,
                          reinterpret_cast<platform::LPARAM>(&query));
    platform::SendMessage(owner_->GetSearchWindowHandle(), RWM_SHOW_PATIENT_LIST_MSG());
    return true;
}

// Returns false without a message when the selected item names no saved search, as with item 0.
bool CSearchTab::OnRemovefavorite()
{
    try {
        const GlobaQueryParameters* saved = SearchTabFindSaved(GetSelectedSearchName());
        if (saved == nullptr)
            return false;
        // The name is still needed after the frame has removed the entry that `saved` points to.
        GlobaQueryParameters copy = *saved;
        // The default is cleared before the search goes, so that the setting does not name a
        // removed search.
        if (EqualsNoCase(copy.GetName(), gDataFromINI->DefaultSearch.get()))
            SetDefaultQueryName(nullptr);
        if (owner_ != nullptr &&
            platform::SendMessage(owner_->GetSearchWindowHandle(), RWM_REMOVE_INI_FAVORITES_SEARCH_MSG(),
                                  reinterpret_cast<platform::WPARAM>(&copy), 0) != 0) {
            lastFavoriteSelection = 0;
            // Item 0 has no search behind it, so this also empties the form of the removed
            // criteria.
            OnSelChangeFavorite(0);
            rememberedFavorite = 0;
            return true;
        }
        VQ_LOG(LOG_INFORMATION, "CSearchTab::OnRemovefavorite - removing the saved search %s failed",
               copy.GetName().c_str());
        platform::MessageBox("Error removing " + copy.GetName(), "Search", platform::MB_OK | platform::MB_ICONERROR);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CSearchTab::OnRemovefavorite: %s", error.what());
    }
    return false;
}

// Ticking or clearing the default renumbers the favourites. With A, B and C saved and no default,
// B is item 3; ticked it becomes item 1 and C moves from 4 to 3; cleared again, B is back at 3.
// The search is therefore followed by its name.
void CSearchTab::OnDefaultSearch(bool checked)
{
    std::string name;
    if (checked) {
        const std::vector<std::string> items = FavoriteItems();
        if (favoriteIndex >= 0 && static_cast<std::size_t>(favoriteIndex) < items.size())
            name =
                favoriteIndex == 1 ? gDataFromINI->DefaultSearch.get() : items[static_cast<std::size_t>(favoriteIndex)];
        SetDefaultQueryName(&name);
    } else {
        // Has to be read before the default is cleared, or the name to select again would be lost.
        name = gDataFromINI->DefaultSearch.get();
        SetDefaultQueryName(nullptr);
    }
    // The same search stays selected, under whichever item it now has.
    const std::vector<std::string> items = FavoriteItems();
    int index = 0;
    if (EqualsNoCase(name, gDataFromINI->DefaultSearch.get()) && !IsDefaultSearchMissing()) {
        index = 1;
    } else {
        for (std::size_t i = 2; i < items.size(); ++i)
            if (items[i] == name)
                index = static_cast<int>(i);
    }
    lastFavoriteSelection = index;
    // Applies the search afresh, which sets defaultChecked from the new state and replaces any
    // edits made in the form since it was chosen.
    OnSelChangeFavorite(index);
}
