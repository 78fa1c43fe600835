// The frame's favourite searches: the "&Saved searches" popup rebuilt from the profile's saved
// searches on every frame, its commands, and the search tab's requests to store, remove or mark
// a saved search.

#include "frames/BaseFrame.h"

#include "app/VostViewApp.h"
#include "browser/BrowserMessages.h"
#include "config/DataFromINI.h"
#include "config/VostViewIni.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "frames/FrameCommands.h"
#include "platform/Notice.h"

#include <string>
#include <vector>

namespace {

// "UserDefault", a blank, an en dash, a blank and the default's name.
constexpr const char* kFavoritesDefaultPrefix = "UserDefault \xE2\x80\x93 ";

// A saved search's name as a menu text: an "&" in the name stays a character.
std::string FavoritesMenuText(const std::string& name)
{
    // The reserve covers a name without "&"; each "&" adds one character more, so "CT & MR"
    // becomes "CT && MR", which a menu draws with a single "&".
    std::string text;
    text.reserve(name.size());
    for (char c : name) {
        text += c;
        if (c == '&')
            text += '&';
    }
    return text;
}

// The saved searches under the default item, in list order: those whose name differs from the
// default name, letter case ignored. Their positions in the settings' list.
std::vector<std::size_t> FavoritesListed(const CDataFromINI& settings)
{
    // When the default name matches no saved search, nothing is left out and the result holds
    // every position. Both the menu rebuild and the command handler call this, so they must see
    // the same settings to agree on an item's place.
    const std::string defaultName = settings.DefaultSearch.get();
    std::vector<std::size_t> listed;
    for (std::size_t i = 0; i < settings.SavedSearches.size(); ++i)
        if (!EqualsNoCase(settings.SavedSearches[i].Query, defaultName))
            listed.push_back(i);
    return listed;
}

}  // namespace

// Each of the three message handlers answers 1 when the profile call succeeds and 0 when it fails,
// throws or gets no search. The menus of all frames are rebuilt in each case except an exception.
// The lambdas capture this frame, so they must not run once it is destroyed.
void CBaseFrame::RegisterFavoriteSearchHandlers()
{
    platform::MessageWindow& w = *m_Messages;
    w.OnMessage(RWM_ADD_INI_FAVORITES_SEARCH_MSG(), [this](platform::WPARAM wParam, platform::LPARAM lParam) {
        try {
            platform::LRESULT result = 0;
            // The WPARAM carries a pointer to the sender's record, so that record has to live
            // until the handler has run.
            if (auto* search = reinterpret_cast<GlobaQueryParameters*>(wParam)) {
                // The profile call normalises the name in place: the sender's record stays as it was.
                GlobaQueryParameters copy = *search;
                CVostViewIni ini;
                result = ini.addINIUserProfileSearch(copy, static_cast<int>(lParam)) ? 1 : 0;
            }
            ReCreateFavoriteSearchesForAllMonitors();
            return result;
        } catch (const std::exception& error) {
            VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnAddIniFavoritesSearch(WPARAM wParam, LPARAM lParam) - %s",
                   error.what());
            return platform::LRESULT{0};
        }
    });
    w.OnMessage(RWM_REMOVE_INI_FAVORITES_SEARCH_MSG(), [this](platform::WPARAM wParam, platform::LPARAM) {
        try {
            platform::LRESULT result = 0;
            if (auto* search = reinterpret_cast<GlobaQueryParameters*>(wParam)) {
                // As with adding, the profile call works on a copy and the sender's record is left
                // alone.
                GlobaQueryParameters copy = *search;
                CVostViewIni ini;
                result = ini.removeINIUserProfileSearch(copy) ? 1 : 0;
            }
            ReCreateFavoriteSearchesForAllMonitors();
            return result;
        } catch (const std::exception& error) {
            VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnRemoveIniFavoritesSearch(WPARAM wParam, LPARAM lParam) - %s",
                   error.what());
            return platform::LRESULT{0};
        }
    });
    w.OnMessage(RWM_UPDATE_DEFAULT_QUERY_NAME(), [this](platform::WPARAM wParam, platform::LPARAM) {
        try {
            const auto* name = reinterpret_cast<const std::string*>(wParam);
            CVostViewIni ini;
            // A null pointer stores an empty default name instead of being refused.
            const platform::LRESULT result = ini.StoreDefaultQueryName(name != nullptr ? *name : std::string()) ? 1 : 0;
            ReCreateFavoriteSearchesForAllMonitors();
            return result;
        } catch (const std::exception& error) {
            VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnSetDefaultQueryName(WPARAM wParam, LPARAM lParam) - %s",
                   error.what());
            return platform::LRESULT{0};
        }
    });
    // One range covers the default item and the numbered searches, both ends included.
    // OnChooseFavoriteSearchItem tells them apart by the id.
    m_Commands.OnCommandRange(kFavoriteDefaultId, kLastFavoriteId,
                              [this](platform::UINT id) { OnChooseFavoriteSearchItem(id); });
    m_Commands.OnUpdateCommandUIRange(kFavoriteDefaultId, kLastFavoriteId,
                                      [this](platform::ui::CmdUI& ui) { OnUpdateFavoriteSearchItem(ui); });
}

// Finds the popup by position and then confirms it by its last item, so callers must treat null as
// "this menu has no saved searches" and leave it untouched.
platform::ui::Menu* CBaseFrame::FavoritesPopup()
{
    if (m_Menu.ItemCount() <= kSavedSearchesPosition)
        return nullptr;
    // The saved searches' popup ends in "Repeat last search"; another menu has none there.
    platform::ui::Menu* popup = m_Menu.Item(kSavedSearchesPosition).popup.get();
    // The empty test has to come before the look at the last item, since an empty popup would give
    // the index -1.
    if (popup == nullptr || popup->ItemCount() == 0 ||
        popup->Item(popup->ItemCount() - 1).id != framecmd::kRepeatLastSearch)
        return nullptr;
    return popup;
}

// Builds the popup from the top: default item, separator, the listed searches, a second separator
// if there are any, then the "Repeat last search" item that was kept.
void CBaseFrame::ReCreateFavoriteSearchMenuItems()
{
    try {
        platform::ui::Menu* popup = FavoritesPopup();
        if (popup == nullptr || gDataFromINI == nullptr)
            return;
        // Removing from the front until one item remains spares the last one, by which
        // FavoritesPopup recognises this popup at the next rebuild.
        while (popup->ItemCount() > 1)
            popup->RemoveAt(0);
        // The word "none" stays when no saved search carries the default name.
        std::string defaultText = "none";
        const std::string defaultName = gDataFromINI->DefaultSearch.get();
        if (const GlobaQueryParameters* found = gDataFromINI->FindSavedSearch(defaultName))
            defaultText = found->Query;
        popup->InsertCommand(0, kFavoriteDefaultId, kFavoritesDefaultPrefix + FavoritesMenuText(defaultText));
        popup->InsertSeparator(1);
        int position = 2;
        const std::vector<std::size_t> listed = FavoritesListed(*gDataFromINI);
        for (std::size_t k = 0; k < listed.size(); ++k) {
            const std::string text = FavoritesMenuText(gDataFromINI->SavedSearches[listed[k]].Query);
            // The id counts places in the filtered list, not in SavedSearches. With searches A, B,
            // C and B as the default, the list is {0, 2}, so C gets kFirstFavoriteId + 1, and
            // OnChooseFavoriteSearchItem turns that back into position 2.
            const platform::UINT id = kFirstFavoriteId + static_cast<platform::UINT>(k);
            if (id <= kLastFavoriteId) {
                popup->InsertCommand(position++, id, text);
                continue;
            }
            // The ids after kLastFavoriteId belong to other commands: a later search runs
            // through its item's own action, by its place in the list.
            platform::ui::MenuItem item;
            item.text = text;
            item.grayed = m_bSearching;
            // This is the position in SavedSearches itself, captured by value. It is right only
            // until that list changes, which is why each change has to be followed by a rebuild.
            const std::size_t index = listed[k];
            item.action = [this, index] { RunFavoriteSearch(index); };
            popup->Insert(position++, std::move(item));
        }
        // Without listed searches, position is still 2 and item 1 is the separator, so no second
        // one is added. With two searches, position ends at 4, item 3 is a search, and the
        // separator goes in at 4.
        if (popup->ItemCount() > 1 && !popup->Item(position - 1).separator)
            popup->InsertSeparator(position);
        RebuildMenuBar();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::ReCreateFavoriteSearchMenuItems() - %s", error.what());
    }
}

// The settings are shared while each frame has its own menu. A rebuild catches its own standard
// exceptions, so one failing frame does not keep the others from being updated.
void CBaseFrame::ReCreateFavoriteSearchesForAllMonitors()
{
    try {
        for (CBaseFrame* frame : AllFrames())
            frame->ReCreateFavoriteSearchMenuItems();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::ReCreateFavoriteSearchesForAllMonitors() - %s", error.what());
    }
}

void CBaseFrame::OnChooseFavoriteSearchItem(platform::UINT id)
{
    try {
        if (gDataFromINI == nullptr)
            return;
        if (id == kFavoriteDefaultId) {
            if (FavoritesPopup() == nullptr)
                return;
            const GlobaQueryParameters* found = gDataFromINI->FindSavedSearch(gDataFromINI->DefaultSearch.get());
            if (found == nullptr) {
                platform::MessageBox("No saved search has been set as the default.", "Information",
                                     platform::MB_OK | platform::MB_ICONINFORMATION);
                return;
            }
            // SendFavoriteSearch normalises its argument in place, so the stored search is copied
            // first.
            GlobaQueryParameters search = *found;
            SendFavoriteSearch(search);
            return;
        }
        const std::vector<std::size_t> listed = FavoritesListed(*gDataFromINI);
        // The subtraction is unsigned: an id below the first favourite would wrap to a huge number
        // and fail the size test, like one past the end.
        const std::size_t k = id - kFirstFavoriteId;
        if (k < listed.size())
            RunFavoriteSearch(listed[k]);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnChooseFavoriteSearchItem(UINT nID) - %s", error.what());
    }
}

void CBaseFrame::RunFavoriteSearch(std::size_t index)
{
    try {
        // The index may come from an item built earlier, so it is checked against the list as it
        // is now. A choice made while a search is running is dropped.
        if (gDataFromINI == nullptr || index >= gDataFromINI->SavedSearches.size() || m_bSearching)
            return;
        GlobaQueryParameters search = gDataFromINI->SavedSearches[index];
        SendFavoriteSearch(search);
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnChooseFavoriteSearchItem(UINT nID) - %s", error.what());
    }
}

// Changes the caller's record, so callers pass a copy. The flags are set before sending, so the
// frame already counts as searching when the request goes out.
void CBaseFrame::SendFavoriteSearch(GlobaQueryParameters& search)
{
    search.normalizationQueryParameters();
    m_bSearchEnabled = false;
    m_bSearching = true;
    SearchSendtoServer(search);
}

void CBaseFrame::OnUpdateFavoriteSearchItem(platform::ui::CmdUI& ui)
{
    try {
        // This runs for ids in the command range only; the loop below brings the items without an
        // id to the same state.
        ui.Enable(!m_bSearching);
        // The searches past the id range have no update of their own: they follow the others.
        if (platform::ui::Menu* popup = FavoritesPopup())
            for (int i = 0; i < popup->ItemCount(); ++i)
                if (platform::ui::MenuItem& item = popup->Item(i); item.id == 0 && item.action)
                    item.grayed = m_bSearching;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CBaseFrame::OnUpdateFavoriteSearchItem(CCmdUI* pCmdUI) - %s", error.what());
    }
}
