#pragma once
// The advanced search of a monitor frame: the state of its form (kept by the object between
// the openings of its window) and the search built from it. The frame owns one object for its
// whole life; the search goes to the frame by its registered messages.

#include "config/GlobaQueryParameters.h"
#include "config/ServerInfo.h"
#include "platform/Window.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

class QWidget;

// What the search tab needs of the frame that owns it.
class SearchTabOwner {
public:
    virtual ~SearchTabOwner() = default;
    virtual platform::WindowHandle GetSearchWindowHandle() const = 0;
    // The frame's lists select the study of this accession number once the search answers.
    virtual void SetAccessionSearch(bool on, const std::string& accessionNumber) = 0;
};

// One server entry behind a facility, order location or origin item: the server kind it came
// from (SERVER_TYPE_HTTP or SERVER_TYPE_JSON) and its key or name as sent to that server.
struct SearchValue {
    int kind = SERVER_TYPE_HTTP;
    std::string value;
};

// An item of one of the tab's multiple-selection lists.
struct SearchListItem {
    std::string text;
    std::vector<SearchValue> values;
    bool selected = false;
};

// A date picker's value; year 0 means none is remembered.
struct SearchDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

class CSearchTab {
public:
    enum FormMode { kFormHttp = 0, kFormDicom = 1, kFormOffline = 2, kFormJson = 3 };
    enum AgeMode {
        kAgeAny = 0,
        kBirthDateEqual,
        kBirthDateGreater,
        kBirthDateLess,
        kBirthDateBetween,
        kAgeEqual,
        kAgeGreater,
        kAgeLess,
        kAgeBetween
    };
    enum DateOption { kAnyDate = 0, kWithinLast, kBetween, kYesterday, kToday, kTomorrow };
    enum DayHourUnit { kDays = 0, kHours = 1 };

    explicit CSearchTab(SearchTabOwner* owner = nullptr);
    // An open window goes with the tab (it refers to the tab).
    ~CSearchTab();
    CSearchTab(const CSearchTab&) = default;
    CSearchTab& operator=(const CSearchTab&) = default;
    CSearchTab(CSearchTab&&) = default;
    CSearchTab& operator=(CSearchTab&&) = default;

    // "Search": checks the form, builds the search and hands it to the frame. False when the
    // form was refused or the search could not be built (a message box says why).
    bool OnSearchBn();
    // Empty when the form may be searched, else the message to show.
    std::string ValidateSearch() const;
    // Fills `query` from the form's state; false after an exception.
    bool GetSearchQuery(GlobaQueryParameters& query);

    // The first selected text of `list` found by its prefix search (the first item, in list
    // order, whose text begins with `text` without regard to case); -1 when none does.
    static int FindPrefix(const std::vector<SearchListItem>& list, const std::string& text);
    // "%04d%02d%02d" of the date.
    static std::string DateText(const SearchDate& date);

    // Settable by the frame before the window is made.
    int formMode = kFormHttp;
    ServerInfo server;

    bool unreadOnly = false;
    bool includeUnfilledOrders = true;
    bool onlyMyPatients = false;

    // The form's fields.
    std::string patientName;
    std::string patientID;
    std::string accessionNumber;
    std::string initialLastFour;
    int firstAge = 0;
    int secondAge = 0;
    int dayHourCount = 1;
    int maximumResults = 100;
    int ageMode = kAgeAny;
    int sexSelection = 0;  // -1: no selection, the combo box's text is sent
    std::string sexText;
    int workflowSelection = 0;                  // -1: no selection
    int searchDateSelection = 0;                // -1: no selection
    std::vector<int> searchDateKinds = {0, 2};  // item data of the search-date kind list
    int dateOption = kAnyDate;
    int dayHourUnit = kDays;
    int favoriteSelection = 0;
    // Birth dates and the study date range.
    std::array<SearchDate, 2> birthDates{};
    std::array<SearchDate, 2> studyDates{};

    std::vector<SearchListItem> statuses;
    std::vector<SearchListItem> modalities;
    std::vector<SearchListItem> bodyParts;
    std::vector<SearchListItem> priorities;
    std::vector<SearchListItem> facilities;
    std::vector<SearchListItem> locations;
    std::vector<SearchListItem> origins;

    // Remembered while a search is built, restored when the window opens again.
    int rememberedFavorite = 0;
    int rememberedSex = 0;
    int rememberedAgeMode = 0;
    int rememberedWorkflow = 0;
    int rememberedSearchDate = 0;
    int rememberedDateOption = 0;
    int rememberedDayHour = 0;
    std::array<std::vector<std::string>, 7> rememberedLists;

    // The last query text built, as logged.
    std::string lastSearchText;

    // Saved searches (SearchTabFavorites.cpp). The favourite items: "Don't use favorites", the
    // default search's item, then every other saved search in the stored order.
    std::vector<std::string> FavoriteItems() const;
    // The saved search's name of the selected favourite item, empty for none.
    std::string GetSelectedSearchName() const;
    bool IsDefaultSearchMissing() const;
    // The favourite combo box changed to `index`: applies the search it names.
    void OnSelChangeFavorite(int index);
    // Fills the form from the saved search; `savedForm` is the form it was saved from
    // (savedsearch::kNoForm when unknown: counted as the current form).
    void ApplySavedSearch(const GlobaQueryParameters& search, int savedForm);
    // "Save and Search"; false when nothing was saved.
    bool OnSavesearchbn();
    // "Remove" of the selected saved search.
    bool OnRemovefavorite();
    // "Default search" clicked into `checked`.
    void OnDefaultSearch(bool checked);
    bool SetDefaultQueryName(const std::string* name);

    // Selects the items whose texts are the blank- or TAB-separated pieces of `text`; true
    // when the text is empty or some item was selected.
    static bool SelectListTexts(std::vector<SearchListItem>& list, const std::string& text);
    // Selects every item holding a value equal to one TAB-separated piece of `text`.
    static bool SelectListValues(std::vector<SearchListItem>& list, const std::string& text);

    // The parent of the "Save Search" dialog.
    QWidget* dialogParent = nullptr;
    int favoriteIndex = 0;
    bool defaultChecked = false;
    int lastFavoriteSelection = -1;
    bool searchEnabled = true;
    bool saveEnabled = true;

    // The lists' items from the frame's servers (SearchTabLists.cpp); hidden servers give none.
    void FillStudyStatusList(const ServerInfoList& servers);
    // Facility, order location and origin title, forms 0 and 3 only.
    void FillServerLists(const ServerInfoList& servers);
    // The value joins the item that the prefix search finds for the text, else a new item in
    // sorted place.
    static void AddListValue(std::vector<SearchListItem>& list, const std::string& text, const std::string& value,
                             int kind);
    // Selects, for each text, the item the prefix search finds; false when `texts` is empty.
    static bool SelectListItems(std::vector<SearchListItem>& list, const std::vector<std::string>& texts);
    // Forgets the remembered state (a new log-in, the switch to off-line work). An open window
    // is closed first, as its close box does, so the next search command makes the form of the
    // current server's kind.
    void ResetSelections();
    // The tab counts as open exactly while its window exists.
    bool IsWindowOpen() const { return windowOpen_; }
    void SetWindowOpen(bool open) { windowOpen_ = open; }
    // Run when the window is closed ("Close", Escape, the close box).
    std::function<void()> closeWindow;
    bool remembered = false;

private:
    bool windowOpen_ = false;
    void WarnMissingCriterion(const char* criterion);
    void ClearForm();
    bool warned_ = false;

    void AddListValues(const std::vector<SearchListItem>& list, std::vector<std::string>& remembered,
                       std::string& jsonField, std::string& httpField, std::string* aeTitles);

    SearchTabOwner* owner_;
};
