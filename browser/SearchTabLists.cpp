// The search tab's lists filled from the servers of its frame, and the reset of what it
// remembers.

#include "browser/SearchTab.h"
#include "config/DataFromINI.h"
#include "foundation/StringUtils.h"

#include <algorithm>

// Keeps the list sorted by text, provided it was sorted before the call. A text that already has a
// row adds its value there, so servers that share a name share one row while each value keeps its
// kind.
void CSearchTab::AddListValue(std::vector<SearchListItem>& list, const std::string& text, const std::string& value,
                              int kind)
{
    const int found = FindPrefix(list, text);
    if (found >= 0) {
        list[static_cast<std::size_t>(found)].values.push_back({kind, value});
        return;
    }
    // The new row goes before the first greater text: "Chicago" lands between "Boston" and
    // "Dover". With no greater text it goes to the end.
    const auto place =
        std::find_if(list.begin(), list.end(), [&](const SearchListItem& item) { return item.text > text; });
    list.insert(place, SearchListItem{text, {{kind, value}}, false});
}

// Only adds selections and does not clear earlier ones. The result tells whether there was
// anything to restore, not whether a row matched, and callers use false as the sign to apply their
// default.
bool CSearchTab::SelectListItems(std::vector<SearchListItem>& list, const std::vector<std::string>& texts)
{
    if (texts.empty())
        return false;
    for (const std::string& text : texts) {
        const int index = FindPrefix(list, text);
        if (index >= 0)
            list[static_cast<std::size_t>(index)].selected = true;
    }
    return true;
}

// Rebuilds the status rows from the visible servers, in server order and without sorting. The
// filters read unreadOnly and includeUnfilledOrders, so both must be up to date before the call.
void CSearchTab::FillStudyStatusList(const ServerInfoList& servers)
{
    statuses.clear();
    for (const ServerInfo& frameServer : servers) {
        if (frameServer.hidden)
            continue;
        for (const StudyStatusDesc& status : frameServer.studyStatuses) {
            // extraFlag3: the status is listed; extraFlag1: it is an order's status.
            if (!status.StatusStudy || !status.extraFlag3)
                continue;
            if (unreadOnly && !status.StatusUnread)
                continue;
            if (!includeUnfilledOrders && status.extraFlag1)
                continue;
            // Several servers may define the same status; the first one gives the row and later
            // ones are skipped.
            const bool known = std::any_of(statuses.begin(), statuses.end(),
                                           [&](const SearchListItem& item) { return item.text == status.name; });
            if (!known)
                statuses.push_back({status.name, {}, false});
        }
    }
    // "ALL" is offered only when neither filter narrows the list. With a filter on, the default is
    // to select each remaining row instead.
    const bool withAll = !unreadOnly && includeUnfilledOrders;
    if (withAll)
        statuses.insert(statuses.begin(), SearchListItem{"ALL", {}, false});
    if (SelectListItems(statuses, rememberedLists[3]))
        return;
    if (!withAll) {
        for (SearchListItem& item : statuses)
            item.selected = true;
    } else {
        // The list cannot be empty here, since withAll has just put "ALL" in front.
        statuses.front().selected = true;
    }
}

void CSearchTab::FillServerLists(const ServerInfoList& servers)
{
    // Other forms leave the three lists untouched; the window empties them itself.
    if (formMode != kFormHttp && formMode != kFormJson)
        return;
    facilities.clear();
    locations.clear();
    origins.clear();
    for (const ServerInfo& frameServer : servers) {
        if (frameServer.hidden)
            continue;
        if (frameServer.type == SERVER_TYPE_HTTP) {
            for (const FacilityDesc& facility : frameServer.facilities)
                AddListValue(facilities, facility.texts[1], facility.texts[0], SERVER_TYPE_HTTP);
            for (const LocationDesc& location : frameServer.locations2)
                AddListValue(locations, location.texts[0], location.texts[0], SERVER_TYPE_HTTP);
            for (const LocationDesc& entity : frameServer.locations1)
                AddListValue(origins, entity.texts[1], entity.texts[1], SERVER_TYPE_HTTP);
        } else if (frameServer.type == SERVER_TYPE_JSON) {
            // A JSON server adds to the facilities only. When it is the sole server, locations and
            // origins hold nothing but "ALL".
            for (const SiteDesc& site : frameServer.sites)
                AddListValue(facilities, site.text2, site.text1, SERVER_TYPE_JSON);
        }
    }
    const std::array<std::vector<SearchListItem>*, 3> lists = {&origins, &facilities, &locations};
    // Slots of rememberedLists, in step with the array above: origins 2, facilities 5, locations
    // 6.
    const std::array<int, 3> remembered = {2, 5, 6};
    for (std::size_t i = 0; i < lists.size(); ++i) {
        std::vector<SearchListItem>& list = *lists[i];
        // "ALL" goes in after the sorted inserts, because AddListValue would misplace rows around
        // a first row that is out of order.
        list.insert(list.begin(), SearchListItem{"ALL", {}, false});
        if (!SelectListItems(list, rememberedLists[static_cast<std::size_t>(remembered[i])]))
            list.front().selected = true;
    }
}

// Clears what a reopened window would restore. With remembered false, the next window starts from
// its defaults.
void CSearchTab::ResetSelections()
{
    // Closed as its close box closes it: no window outlives what it was made for.
    if (windowOpen_ && closeWindow)
        closeWindow();
    windowOpen_ = false;
    rememberedFavorite = 0;
    rememberedDayHour = 0;
    rememberedSex = 0;
    rememberedAgeMode = 0;
    rememberedWorkflow = 0;
    rememberedSearchDate = 0;
    rememberedDateOption = 0;
    for (auto& list : rememberedLists)
        list.clear();
    remembered = false;
    unreadOnly = false;
    onlyMyPatients = false;
    // True is the unfiltered state, which lets the status list offer "ALL".
    includeUnfilledOrders = true;
}
