/*
 * Loads, changes and stores the user's named searches, an optional form number for each, and the
 * name of the default search. The working copy lives in gDataFromINI: the getters fill it from the
 * INI file, and the add, remove and change methods edit it, set ProfileChanged and call
 * setINIUserProfileValues to store it. A search is spread over a list key that holds the names, a
 * key of its own with the encoded text, and a note in a second section for its form. Names
 * therefore pass through MakeStoredName to become usable keys and are compared without regard to
 * case.
 */
#include "config/SavedSearches.h"

#include "config/DataFromINI.h"
#include "config/VostViewIni.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "platform/Notice.h"

#include <exception>
#include <iterator>
#include <vector>
#include <string_view>

namespace savedsearch {

namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";
constexpr const char* kAtSign = "@";
constexpr const char* kAtSignEscape = "%5C%74";

}  // namespace

// Turns a name into one that can serve both as an INI key and as an item of the comma-separated
// list: " a,b=c " becomes "a_b_c" and "[x]" becomes "_x]". A name of white space alone comes back
// empty, which callers must refuse. Applying it to its own result changes nothing, so names that
// are already stored can be passed again.
std::string MakeStoredName(const std::string& name)
{
    std::string stored = name;
    TrimChars(stored, kWhiteSpace);
    // A line break inside would split the key's line in the INI file.
    for (char& c : stored)
        if (c == ',' || c == '=' || c == '\r' || c == '\n')
            c = '_';
    // A line that begins so is a section header or a comment, never a key.
    if (!stored.empty() && (stored.front() == '[' || stored.front() == ';'))
        stored.front() = '_';
    return stored;
}

// The searches share their section with these two keys, so a search of either name, in whatever
// case, would overwrite one of them.
bool IsReservedName(const std::string& storedName)
{
    return EqualsNoCase(storedName, kListKey) || EqualsNoCase(storedName, kDefaultKey);
}

// The at sign is replaced before the general escaping, and DecodeText undoes the two steps in the
// opposite order. Change both methods together, or stored searches no longer read back as they
// were.
std::string EncodeText(const std::string& text)
{
    std::string stored = text;
    ReplaceAll(stored, kAtSign, kAtSignEscape);
    EscapeSpecialChars(stored);
    return stored;
}

std::string DecodeText(const std::string& stored)
{
    std::string text = stored;
    TrimChars(text, kWhiteSpace);
    UnescapeSpecialChars(text);
    ReplaceAll(text, kAtSignEscape, kAtSign);
    return text;
}

// Walks the whole map because its own lookup is case-sensitive: a note under "Chest" must also be
// found for "chest".
int FormOf(const std::map<std::string, int>& forms, const std::string& storedName)
{
    for (const auto& [name, form] : forms)
        if (EqualsNoCase(name, storedName))
            return form;
    return kNoForm;
}

}  // namespace savedsearch

namespace {

// Removes each spelling of the name, since the map can hold "Chest" and "chest" side by side.
// erase returns the next iterator, so the loop header does not advance.
void EraseFormNote(std::map<std::string, int>& forms, const std::string& storedName)
{
    for (auto it = forms.begin(); it != forms.end();)
        it = EqualsNoCase(it->first, storedName) ? forms.erase(it) : std::next(it);
}

// A form number as noted in the profile; kNoForm for anything but 0 to 3.
int ParseFormNote(std::string text)
{
    TrimBlanks(text);
    if (text.size() != 1 || text[0] < '0' || text[0] > '3')
        return savedsearch::kNoForm;
    return text[0] - '0';
}

// The saved search that would be stored under the same key, or the end of the list.
std::vector<GlobaQueryParameters>::iterator FindSameKey(std::vector<GlobaQueryParameters>& list,
                                                        const std::string& storedName)
{
    // The names in the list are converted too, because getQueryParameters takes them from the
    // profile without MakeStoredName.
    for (auto it = list.begin(); it != list.end(); ++it)
        if (EqualsNoCase(savedsearch::MakeStoredName(it->GetName()), storedName))
            return it;
    return list.end();
}

// Why a name cannot be stored, empty when it can.
std::string RefusalOf(const std::string& storedName)
{
    if (storedName.empty())
        return "A saved search needs a name.";
    if (savedsearch::IsReservedName(storedName))
        return StrFormat("\"%s\" is a name the saved searches keep for themselves; please choose another name.",
                         storedName.c_str());
    return {};
}

}  // namespace

// Replaces the searches and form notes in memory with those of the profile, in the order of the
// list key. A search whose key is missing or blank is dropped together with its form note.
void CVostViewIni::getQueryParameters()
{
    try {
        CDataFromINI& data = *gDataFromINI;
        data.SavedSearches.clear();
        data.SavedSearchForms.clear();
        std::string list;
        getStringFromINIfile(savedsearch::kSection, savedsearch::kListKey, list, true);
        const std::vector<std::string> names = SplitString(list, ',');
        int taken = 0;
        for (const std::string& name : names) {
            // The limit counts listed names, including those skipped below, and not the searches
            // that are kept.
            if (name.empty() || taken == savedsearch::kMaxSearches)
                break;
            ++taken;
            // The list key and the default name are no searches, whatever a profile lists.
            if (savedsearch::IsReservedName(name))
                continue;
            std::string stored;
            getStringFromINIfile(savedsearch::kSection, name, stored, true);
            TrimBlanks(stored);
            if (stored.empty())
                continue;
            data.SavedSearches.emplace_back(name, savedsearch::DecodeText(stored));
            std::string note;
            getStringFromINIfile(savedsearch::kFormsSection, name, note, true);
            const int form = ParseFormNote(note);
            if (form != savedsearch::kNoForm)
                data.SavedSearchForms[name] = form;
        }
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::getQueryParameters - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::getQueryParameters");
    }
}

void CVostViewIni::GetDefaultQueryName()
{
    try {
        // Starts from the current name and assigns only after a successful read, so a profile
        // without the key leaves the default search unchanged.
        std::string name = gDataFromINI->DefaultSearch;
        if (getStringFromINIfile(savedsearch::kSection, savedsearch::kDefaultKey, name, true))
            gDataFromINI->DefaultSearch = name;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::GetDefaultQueryName - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::GetDefaultQueryName");
    }
}

// Clears both sections and writes them anew, so that removed searches and old form notes
// disappear. The default name has its key in the same section, so SetDefaultQueryName belongs
// after this call. A failed clearing does not stop the writing but makes the result false; a
// failed write ends the method at once.
bool CVostViewIni::setQueryParameters()
{
    try {
        bool result = ClearIniFileSection(profilePath_, savedsearch::kSection, false);
        result = ClearIniFileSection(profilePath_, savedsearch::kFormsSection, false) && result;
        std::string list;
        std::vector<std::string> written;
        for (const GlobaQueryParameters& search : gDataFromINI->SavedSearches) {
            const std::string stored = savedsearch::MakeStoredName(search.GetName());
            // Such a search would end the list early or overwrite the section's own keys;
            // a second search of a name the INI file cannot tell apart would overwrite the first.
            bool refused = !RefusalOf(stored).empty();
            for (const std::string& earlier : written)
                refused = refused || EqualsNoCase(earlier, stored);
            if (refused) {
                VQ_LOG(LOG_WARNING, "CVostViewIni::setQueryParameters - The search \"%s\" is not saved.",
                       stored.c_str());
                continue;
            }
            // Only accepted names reach the list and the comparison above: "CT", "ct" and "MR"
            // give the list "CT,MR". A refused search is logged and does not make the result
            // false.
            written.push_back(stored);
            if (!list.empty())
                list += ',';
            list += stored;
            if (!setStringToINIfile(savedsearch::kSection, stored, savedsearch::EncodeText(search.getSearchString()),
                                    true)) {
                LogWrite(LOG_ERROR, true, __FILE__, __LINE__, "CVostViewIni::setQueryParameters - Error occured.");
                return false;
            }
            const int form = savedsearch::FormOf(gDataFromINI->SavedSearchForms, stored);
            if (form != savedsearch::kNoForm &&
                !setStringToINIfile(savedsearch::kFormsSection, stored, std::to_string(form), true)) {
                LogWrite(LOG_ERROR, true, __FILE__, __LINE__, "CVostViewIni::setQueryParameters - Error occured (3).");
                return false;
            }
        }
        // Written last, when the list holds just the names whose keys were stored, and written
        // even when it is empty.
        if (!setStringToINIfile(savedsearch::kSection, savedsearch::kListKey, list, true)) {
            LogWrite(LOG_ERROR, true, __FILE__, __LINE__, "CVostViewIni::setQueryParameters - Error occured (2).");
            return false;
        }
        return result;
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::setQueryParameters - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::setQueryParameters");
    }
    return false;
}

bool CVostViewIni::SetDefaultQueryName()
{
    try {
        if (setStringToINIfile(savedsearch::kSection, savedsearch::kDefaultKey, gDataFromINI->DefaultSearch, true))
            return true;
        LogWrite(LOG_ERROR, true, __FILE__, __LINE__, "CVostViewIni::SetDefaultQueryName - Error occured.");
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::SetDefaultQueryName - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::SetDefaultQueryName");
    }
    return false;
}

// Adds a search or replaces the one with the same key, then stores the profile. The caller's
// object is changed as well: its Query becomes the stored name. When storing fails, the result is
// false but the search stays in memory.
bool CVostViewIni::addINIUserProfileSearch(GlobaQueryParameters& search, int form)
{
    try {
        search.Query = savedsearch::MakeStoredName(search.Query);
        const std::string refusal = RefusalOf(search.Query);
        if (!refusal.empty()) {
            VQ_LOG(LOG_WARNING, "CVostViewIni::addINIUserProfileSearch - %s", refusal.c_str());
            platform::MessageBox(refusal, "Save Search", platform::MB_OK | platform::MB_ICONWARNING);
            return false;
        }
        CDataFromINI& data = *gDataFromINI;
        // INI keys match without regard to case, so neither may the names of saved searches.
        const auto same = FindSameKey(data.SavedSearches, search.Query);
        // A replaced search keeps its place in the list; a new one goes to the end.
        if (same != data.SavedSearches.end())
            *same = search;
        else
            data.SavedSearches.push_back(search);
        // The old note goes first, whatever its spelling, so replacing "Chest" by "chest" leaves
        // one note at most. A form outside 0 to 3 leaves the search without a note.
        EraseFormNote(data.SavedSearchForms, search.Query);
        if (form >= 0 && form <= 3)
            data.SavedSearchForms[search.Query] = form;
        data.ProfileChanged = true;
        return setINIUserProfileValues();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::addINIUserProfileSearch - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::addINIUserProfileSearch");
    }
    return false;
}

bool CVostViewIni::removeINIUserProfileSearch(GlobaQueryParameters& search)
{
    try {
        search.Query = savedsearch::MakeStoredName(search.Query);
        CDataFromINI& data = *gDataFromINI;
        const auto same = FindSameKey(data.SavedSearches, search.Query);
        // An unknown name returns false before ProfileChanged is set, so nothing is written.
        if (same == data.SavedSearches.end())
            return false;
        data.SavedSearches.erase(same);
        EraseFormNote(data.SavedSearchForms, search.Query);
        data.ProfileChanged = true;
        return setINIUserProfileValues();
    } catch (const std::exception& error) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::removeINIUserProfileSearch - %s", error.what());
    } catch (...) {
        VQ_LOG(LOG_ERROR, "Exception in CVostViewIni::removeINIUserProfileSearch");
    }
    return false;
}

// Takes the name as given, without MakeStoredName. ProfileChanged is set before the profile is
// stored, as in the add and remove methods.
bool CVostViewIni::changeDefaultQueryName(const std::string& name)
{
    gDataFromINI->DefaultSearch = name;
    gDataFromINI->ProfileChanged = true;
    return setINIUserProfileValues();
}

bool CVostViewIni::StoreDefaultQueryName(const std::string& name)
{
    return changeDefaultQueryName(name);
}
