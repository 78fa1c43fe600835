/*
 * Checks the search tab's logic without its window: a form's fields are set directly on the tab,
 * OnSearchBn is called, and the record that reaches a small message window is compared with the
 * expected query text. The fixture builds a fresh tab for every case, while the frame and its
 * counters last for the whole test. Refused forms are checked through the captured notices. The
 * last test fills the lists from hand-made servers and needs neither the fixture nor a frame.
 */
#include "browser/SearchTab.h"

#include "browser/BrowserMessages.h"
#include "config/DataFromINI.h"
#include "foundation/StringUtils.h"
#include "net/StudyPrefetch.h"
#include "platform/Notice.h"
#include "platform/Window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// The frame as the search reaches it: a real message window that copies every search it is
// sent (the tab's record lives only during the send) and answers the local-search question.
class SearchTabTestFrame : public platform::MessageWindow, public SearchTabOwner {
public:
    // The handlers only record what arrives, so a test can look at it after the send has returned.
    SearchTabTestFrame()
    {
        OnMessage(RWM_SERVER_SEARCH_PATIENT_MSG(), [this](platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
            // The search message carries everything in its second parameter; the first has to stay
            // zero.
            EXPECT_EQ(w, 0u);
            searches.push_back(*reinterpret_cast<const GlobaQueryParameters*>(l));
            return 0;
        });
        OnMessage(RWM_SHOW_PATIENT_LIST_MSG(), [this](platform::WPARAM, platform::LPARAM) -> platform::LRESULT {
            ++listsShown;
            return 0;
        });
        // The flag is read each time the question is asked, so a test can switch it between two
        // searches.
        OnMessage(RWM_GET_ISSEARCHLOCALMODE(),
                  [this](platform::WPARAM, platform::LPARAM) -> platform::LRESULT { return localMode ? 1 : 0; });
    }
    ~SearchTabTestFrame() override { DestroyHandle(); }

    platform::WindowHandle GetSearchWindowHandle() const override { return Handle(); }
    void SetAccessionSearch(bool on, const std::string& number) override
    {
        // Both values are overwritten on each call, so they show what the last search told the
        // frame.
        accessionSearch = on;
        accession = number;
    }

    std::vector<GlobaQueryParameters> searches;
    int listsShown = 0;
    bool localMode = false;
    bool accessionSearch = false;
    std::string accession;
};

// The items carry no server values and start unselected; a test selects by position afterwards.
std::vector<SearchListItem> SearchTabItems(const std::vector<std::string>& texts)
{
    std::vector<SearchListItem> items;
    for (const std::string& text : texts)
        items.push_back({text, {}, false});
    return items;
}

// Replaces the whole selection instead of adding to it. The positions are not checked, so each
// must be within the list.
void SearchTabSelect(std::vector<SearchListItem>& list, const std::vector<int>& indexes)
{
    for (SearchListItem& item : list)
        item.selected = false;
    for (int i : indexes)
        list[static_cast<std::size_t>(i)].selected = true;
}

class SearchTabTest : public ::testing::Test {
protected:
    SearchTabTest()
    {
        // The configuration object has to exist before its lists are filled, and before the first
        // tab is made.
        CreateDataFromINI();
        gDataFromINI->Modalities = {"CT", "MR", "CR/DX"};
        // The third entry stands for two codes, which lets a test see one selected item become two
        // values in the query.
        gDataFromINI->ModalityValues = {{"CT"}, {"MR"}, {"CR", "DX"}};
        gDataFromINI->BodyParts = {"ALL", "Chest"};
        gDataFromINI->BodyPartValues = {{"*"}, {"CHEST"}};
        ResetTab(CSearchTab::kFormHttp);
    }
    ~SearchTabTest() override
    {
        // The tab goes before the configuration, so it never outlives the lists it was set up
        // with.
        tab_.reset();
        DestroyDataFromINI();
    }

    // The form as it first opens for a server of the form's kind.
    void ResetTab(int form)
    {
        // A new tab starts without remembered selections, so no case depends on the one before it.
        // The frame is kept, and its counters run on.
        tab_ = std::make_unique<CSearchTab>(&frame_);
        tab_->formMode = form;
        // The form numbers double as server types here, so form 3 gets a JSON server.
        tab_->server.type = form;
        tab_->server.userName = "rad1";
        // The two texts differ so that a test can tell which was sent: the first appears as
        // UserKey=UK-7, the second as LocationKey=LK-9.
        tab_->server.extraText1 = "UK-7";
        tab_->server.extraText2 = "LK-9";
        tab_->statuses = SearchTabItems({"ALL", "Unread", "Read", "Dictated"});
        tab_->modalities = SearchTabItems({"CT", "MR", "CR/DX"});
        tab_->bodyParts = SearchTabItems({"ALL", "Chest"});
        tab_->priorities = SearchTabItems({"ALL", "STAT", "ROUTINE"});
        // One facility has a name for both server kinds and the other only for HTTP, so selecting
        // both must give one site key but two facility names.
        tab_->facilities = {{"ALL", {}, false},
                            {"North", {{SERVER_TYPE_HTTP, "NorthHosp"}, {SERVER_TYPE_JSON, "site-n"}}, false},
                            {"South", {{SERVER_TYPE_HTTP, "SouthHosp"}}, false}};
        tab_->locations = {{"ALL", {}, false}, {"ER", {{SERVER_TYPE_HTTP, "ER"}}, false}};
        tab_->origins = {{"ALL", {}, false}, {"CT1", {{SERVER_TYPE_HTTP, "CT1"}}, false}};
        LocationDesc ae;
        // The fourth text repeats the HTTP name of "North", and the second is the title expected
        // when that facility is selected.
        ae.texts = {"Room 1", "CT_NORTH", "node", "NorthHosp", "", "", "", "", ""};
        // The two entries differ only in their title, so one facility yields two titles.
        tab_->server.locations1 = {ae, ae};
        tab_->server.locations1[1].texts[1] = "MR_NORTH";
        SearchTabSelect(tab_->statuses, {0});
        SearchTabSelect(tab_->modalities, {0});
        SearchTabSelect(tab_->bodyParts, {0});
        SearchTabSelect(tab_->priorities, {0});
        SearchTabSelect(tab_->facilities, {0});
        SearchTabSelect(tab_->locations, {0});
        SearchTabSelect(tab_->origins, {0});
    }

    // The query text the frame received for one "Search".
    std::string Sent()
    {
        // Emptying the list first lets the next check prove that one click sends one search.
        frame_.searches.clear();
        EXPECT_TRUE(tab_->OnSearchBn());
        EXPECT_EQ(frame_.searches.size(), 1u);
        // If nothing arrived, the failure is already recorded and an empty text is returned, since
        // back() must not be called on an empty vector.
        return frame_.searches.empty() ? std::string() : frame_.searches.back().getSearchString();
    }

    // The frame is declared before the tab, so it is destroyed after the tab that points to it.
    SearchTabTestFrame frame_;
    std::unique_ptr<CSearchTab> tab_;
};

TEST_F(SearchTabTest, SearchTextOfTheFormsEdgeCases)
{
    // These lines end the text of a form whose limit, priority, facility and date settings were
    // left alone. Cases that put a line between them spell the ending out.
    const std::string tail = "MaximumResults=100\r\nSearchByDate=0\r\nIncludeUnfilledOrders=true\r\n";
    struct Case {
        const char* what;
        int form;
        std::function<void(CSearchTab&)> set;
        std::string text;
    };
    // Each case starts from a reset form and changes a few fields. The whole text is compared, so
    // the order of the lines is checked as well.
    const std::vector<Case> cases = {
        {"nothing changed", 0, [](CSearchTab&) {}, "PatientSex=ALL\r\nStudyModality=CT\r\nStudyBodyPart=*\r\n" + tail},
        {"initial and last four", 1,
         [](CSearchTab& t) {
             // The combined field wins over name and ID: "S1234" becomes the name "S*" and the ID
             // "*1234", and neither "doe" nor "99" is sent.
             t.patientName = "doe";
             t.patientID = "99";
             t.initialLastFour = "S1234";
         },
         "PatientNameLike=S*\r\nPatientIDLike=*1234\r\nPatientSex=ALL\r\nStudyModality=CT\r\nStudyBodyPart=*\r\n" +
             tail},
        {"age less than on the HTTP form", 0,
         [](CSearchTab& t) {
             // On this form the limit is raised by one, so 40 is sent as "<41". The DICOM form in
             // the next case sends the same 40 unchanged.
             t.ageMode = CSearchTab::kAgeLess;
             t.firstAge = 40;
         },
         "PatientAge=<41\r\nPatientSex=ALL\r\nStudyModality=CT\r\nStudyBodyPart=*\r\n" + tail},
        {"age less than on the DICOM form", 1,
         [](CSearchTab& t) {
             t.ageMode = CSearchTab::kAgeLess;
             t.firstAge = 40;
         },
         "PatientAge=<40\r\nPatientSex=ALL\r\nStudyModality=CT\r\nStudyBodyPart=*\r\n" + tail},
        {"age between on the HTTP form", 0,
         [](CSearchTab& t) {
             // Only the upper bound is raised: 20 to 30 becomes ">20" and "<31", joined by a tab.
             t.ageMode = CSearchTab::kAgeBetween;
             t.firstAge = 20;
             t.secondAge = 30;
         },
         "PatientAge=>20\t<31\r\nPatientSex=ALL\r\nStudyModality=CT\r\nStudyBodyPart=*\r\n" + tail},
        {"age equal 0", 2, [](CSearchTab& t) { t.ageMode = CSearchTab::kAgeEqual; },
         "PatientSex=ALL\r\nStudyModality=CT\r\nStudyBodyPart=*\r\n" + tail},
        {"birth dates between", 1,
         [](CSearchTab& t) {
             // Month and day are padded to two digits, so 4 March 1950 becomes 19500304.
             t.ageMode = CSearchTab::kBirthDateBetween;
             t.birthDates = {SearchDate{1950, 3, 4}, SearchDate{1960, 12, 31}};
         },
         "PatientDOB=19500304\t19601231\r\nPatientSex=ALL\r\nStudyModality=CT\r\nStudyBodyPart=*\r\n" + tail},
        {"ALL with other statuses", 0,
         [](CSearchTab& t) {
             // "ALL" outweighs the other selected status, so there is no status line at all.
             SearchTabSelect(t.statuses, {0, 2});
         },
         "PatientSex=ALL\r\nStudyModality=CT\r\nStudyBodyPart=*\r\n" + tail},
        {"unread only sends every status", 0,
         [](CSearchTab& t) {
             // The selection is the same as in the case before, but with unread only set, "ALL"
             // and "Read" are both sent as they stand.
             t.unreadOnly = true;
             SearchTabSelect(t.statuses, {0, 2});
         },
         "PatientSex=ALL\r\nStudyStatus=ALL\tRead\r\nStudyModality=CT\r\nStudyBodyPart=*\r\n" + tail},
        {"two modalities, one of two codes, priorities, sex", 0,
         [](CSearchTab& t) {
             // The second selected modality adds both its codes, so two items give the three
             // values MR, CR and DX.
             SearchTabSelect(t.modalities, {1, 2});
             SearchTabSelect(t.priorities, {1, 2});
             t.sexSelection = 2;
         },
         "PatientSex=F\r\nStudyModality=MR\tCR\tDX\r\nStudyBodyPart=*\r\nMaximumResults=100\r\n"
         "Priority=STAT\tROUTINE\r\nSearchByDate=0\r\nIncludeUnfilledOrders=true\r\n"},
        {"facility on an HTTP and a JSON server", 0,
         [](CSearchTab& t) {
             // "North" adds its JSON value to the site line and its HTTP value to the facility
             // line; "South" has only an HTTP value.
             SearchTabSelect(t.facilities, {1, 2});
         },
         "PatientSex=ALL\r\nStudyModality=CT\r\nStudyBodyPart=*\r\nMaximumResults=100\r\n"
         "SiteKey=site-n\r\nFacilityName=NorthHosp\tSouthHosp\r\nSearchByDate=0\r\nIncludeUnfilledOrders=true\r\n"},
        {"the DICOM form has no facility, priority or arrival date", 1,
         [](CSearchTab& t) {
             // The three settings are made on purpose and must leave no trace: the text equals
             // that of an untouched form.
             SearchTabSelect(t.facilities, {1});
             SearchTabSelect(t.priorities, {1});
             t.searchDateSelection = 1;
         },
         "PatientSex=ALL\r\nStudyModality=CT\r\nStudyBodyPart=*\r\n" + tail},
        {"last hours", 2,
         [](CSearchTab& t) {
             t.dateOption = CSearchTab::kWithinLast;
             t.dayHourUnit = CSearchTab::kHours;
             t.dayHourCount = 3;
             t.maximumResults = 0;
             t.workflowSelection = 2;
         },
         // The hours become the moment three hours ago: only its shape is fixed here.
         ""},
        {"my patients as a JSON radiologist", 3,
         [](CSearchTab& t) {
             // Role 3 gives type 1 together with the user key. The second date choice is sent as
             // 2, not as its position 1.
             t.onlyMyPatients = true;
             t.server.roles.Set(3, true);
             t.searchDateSelection = 1;
             t.accessionNumber = "A-1";
         },
         "StudyAccessionNumberLike=A-1\r\nPatientSex=ALL\r\nStudyModality=CT\r\nStudyBodyPart=*\r\n"
         "MaximumResults=100\r\nUserKey=UK-7\r\nUserTypeForMyPatients=1\r\nSearchByDate=2\r\n"
         "IncludeUnfilledOrders=true\r\n"},
        {"my patients as an HTTP physician", 0,
         [](CSearchTab& t) {
             // Both roles are set, and the type sent is 6, the one for role 4. No user key goes
             // with it on this form.
             t.onlyMyPatients = true;
             t.server.roles.Set(4, true);
             t.server.roles.Set(3, true);
         },
         "PatientSex=ALL\r\nStudyModality=CT\r\nStudyBodyPart=*\r\nMaximumResults=100\r\n"
         "UserTypeForMyPatients=6\r\nSearchByDate=0\r\nIncludeUnfilledOrders=true\r\n"},
        {"my patients by the location key of role 10", 3,
         [](CSearchTab& t) {
             // Role 10 sends the second text of the server as the location key. The chosen
             // location still goes out under its own name.
             t.onlyMyPatients = true;
             t.server.roles.Set(10, true);
             SearchTabSelect(t.locations, {1});
         },
         "PatientSex=ALL\r\nStudyModality=CT\r\nStudyBodyPart=*\r\nMaximumResults=100\r\nLocationKey=LK-9\r\n"
         "LocationName=ER\r\nUserTypeForMyPatients=12\r\nSearchByDate=0\r\nIncludeUnfilledOrders=true\r\n"},
    };
    for (const Case& c : cases) {
        ResetTab(c.form);
        c.set(*tab_);
        const std::string sent = Sent();
        // A case with an empty text is not compared, but Sent has still checked that the search
        // was accepted and sent once.
        if (!c.text.empty())
            EXPECT_EQ(sent, c.text) << c.what;
    }

    // The facility's AE titles travel beside the text, and an accession search tells the frame.
    ResetTab(CSearchTab::kFormHttp);
    SearchTabSelect(tab_->facilities, {1});
    tab_->accessionNumber = "ACC9";
    Sent();
    // The titles of both entries arrive joined by a tab, in the order in which the server holds
    // them.
    EXPECT_EQ(frame_.searches.back().FacilityAETitles, "CT_NORTH\tMR_NORTH");
    EXPECT_TRUE(frame_.accessionSearch);
    EXPECT_EQ(frame_.accession, "ACC9");
    EXPECT_FALSE(frame_.searches.back().SearchLocal);
    frame_.localMode = true;
    // Searching again without a number must switch the accession search off in the frame, not
    // leave the earlier state standing.
    tab_->accessionNumber.clear();
    Sent();
    EXPECT_TRUE(frame_.searches.back().SearchLocal);
    EXPECT_FALSE(frame_.accessionSearch);
    // The selection is remembered by its shown text, "North", and not by its position or server
    // value.
    EXPECT_EQ(tab_->rememberedLists[5], std::vector<std::string>{"North"});
    // The frame is told to show the list once for each search: once per case and once for each of
    // the two searches just made.
    EXPECT_EQ(frame_.listsShown, 2 + static_cast<int>(cases.size()));
}

// The date words as the shell's date tool gives them for the same local time zone.
std::string SearchTabShellDate(const char* when)
{
    // The words are pasted into the command unchanged, so a phrase with spaces must bring its own
    // quotes, as '3 days ago' does.
    const std::string command = std::string("date -d ") + when + " +%Y%m%d";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    char line[32] = {};
    const bool read = std::fgets(line, sizeof(line), pipe) != nullptr;
    pclose(pipe);
    std::string text = read ? line : "";
    // The line end printed by the tool is cut off, which leaves only the eight digits of the date.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

TEST_F(SearchTabTest, DateWordsAreSentAsTheDatesOfTheirDay)
{
    struct Case {
        int option;
        const char* when;
        const char* prefix;
    };
    // The count of 3 is set for all four cases, but only the last one depends on it. That one is
    // sent as an open range with ">", the single days with "=".
    for (const Case& c :
         {Case{CSearchTab::kYesterday, "yesterday", "="}, Case{CSearchTab::kToday, "today", "="},
          Case{CSearchTab::kTomorrow, "tomorrow", "="}, Case{CSearchTab::kWithinLast, "'3 days ago'", ">"}}) {
        ResetTab(CSearchTab::kFormDicom);
        tab_->dateOption = c.option;
        tab_->dayHourCount = 3;
        Sent();
        ASSERT_FALSE(frame_.searches.empty());
        EXPECT_EQ(frame_.searches.back().StudyDate, c.prefix + SearchTabShellDate(c.when)) << c.when;
    }

    // The study range goes as the pickers show it, even in the wrong order.
    ResetTab(CSearchTab::kFormOffline);
    tab_->dateOption = CSearchTab::kBetween;
    // The later date comes first and must stay first: this range is neither sorted nor refused.
    tab_->studyDates = {SearchDate{2024, 5, 2}, SearchDate{2024, 1, 9}};
    Sent();
    EXPECT_EQ(frame_.searches.back().StudyDate, "20240502\t20240109");

    ResetTab(CSearchTab::kFormOffline);
    tab_->dateOption = CSearchTab::kWithinLast;
    tab_->dayHourUnit = CSearchTab::kHours;
    tab_->dayHourCount = 3;
    Sent();
    // Built with the hours alone; the frame gets the moment three hours ago.
    EXPECT_EQ(tab_->lastSearchText.find("StudyDate="), std::string::npos);
    EXPECT_NE(tab_->lastSearchText.find("StudyTime=>Last3Hours\r\n"), std::string::npos);
    // The date is that of the moment three hours ago, so at one in the morning it is the day
    // before.
    EXPECT_EQ(frame_.searches.back().StudyDate, ">" + SearchTabShellDate("'3 hours ago'"));
    // Only the leading sign is compared, because the time itself changes from run to run.
    EXPECT_EQ(frame_.searches.back().StudyTime.substr(0, 1), ">");
}

TEST_F(SearchTabTest, RefusedFormsShowTheirTextAndSendNothing)
{
    struct Case {
        std::function<void(CSearchTab&)> set;
        const char* text;
    };
    const std::vector<Case> cases = {
        {[](CSearchTab& t) {
             t.ageMode = CSearchTab::kBirthDateBetween;
             // The start day number is smaller than the end one although the date is later, so
             // comparing days alone would miss this.
             t.birthDates = {SearchDate{1970, 2, 1}, SearchDate{1970, 1, 31}};
         },
         "Start birth date should be less or equal to end birth date."},
        {[](CSearchTab& t) {
             t.ageMode = CSearchTab::kAgeBetween;
             // One age of zero is enough for the refusal, even though the other is valid and the
             // two are in order.
             t.firstAge = 0;
             t.secondAge = 5;
         },
         "Start age and end age should be greater than 0."},
        {[](CSearchTab& t) {
             t.ageMode = CSearchTab::kAgeBetween;
             t.firstAge = 9;
             t.secondAge = 5;
         },
         "Start age value should be less or equal to end age."},
        {[](CSearchTab& t) {
             t.dateOption = CSearchTab::kWithinLast;
             t.dayHourUnit = CSearchTab::kHours;
             t.dayHourCount = 0;
         },
         "Value of 'Last hours' should be greater than 0."},
        {[](CSearchTab& t) {
             // The unit is left at its default, which is why the message speaks of days here and
             // of hours in the case before.
             t.dateOption = CSearchTab::kWithinLast;
             t.dayHourCount = -2;
         },
         "Value of 'Last days' should be greater than 0."},
        // An age message stands; the count is looked at only when nothing else was wrong.
        {[](CSearchTab& t) {
             // The ages are left untouched, so both the ages and the count are wrong, yet only the
             // age message may appear.
             t.ageMode = CSearchTab::kAgeBetween;
             t.dateOption = CSearchTab::kWithinLast;
             t.dayHourCount = 0;
         },
         "Start age and end age should be greater than 0."},
    };
    // The object has to live through the whole loop, because it answers the notices and collects
    // them for the checks below.
    platform::ScriptedNoticeAnswerer boxes;
    for (const Case& c : cases) {
        ResetTab(CSearchTab::kFormHttp);
        c.set(*tab_);
        EXPECT_FALSE(tab_->OnSearchBn()) << c.text;
    }
    EXPECT_TRUE(frame_.searches.empty());
    EXPECT_EQ(frame_.listsShown, 0);
    const auto requests = boxes.Requests();
    // The counts must agree before notices and cases are paired by position. This also proves that
    // each refused form showed one notice.
    ASSERT_EQ(requests.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(requests[i].text, cases[i].text);
        EXPECT_NE(requests[i].style & platform::MB_ICONERROR, 0u);
    }
}

}  // namespace

namespace {

// The flag called order marks a status that goes when unfilled orders are left out. One that is
// not listed must not reach the list at all.
StudyStatusDesc SearchTabStatus(const std::string& name, bool unread, bool order, bool listed = true)
{
    StudyStatusDesc status;
    status.name = name;
    status.StatusStudy = true;
    status.StatusUnread = unread;
    status.extraFlag1 = order;
    status.extraFlag3 = listed;
    return status;
}

// Turns a list into one line for comparing: a star marks a selected item, then come its text, its
// values as kind and value, and a bar. A selected "ALL" without values gives "*ALL|".
std::string SearchTabShow(const std::vector<SearchListItem>& list)
{
    std::string text;
    for (const SearchListItem& item : list) {
        text += (item.selected ? "*" : "") + item.text;
        for (const SearchValue& value : item.values)
            text += StrFormat(" %d:%s", value.kind, value.value.c_str());
        text += "|";
    }
    return text;
}

TEST(SearchTabLists, ListsShowWhatTheFrameServersAnnounced)
{
    ServerInfoList servers(4);
    servers[0].type = SERVER_TYPE_HTTP;
    servers[1].type = SERVER_TYPE_HTTP;
    servers[2].type = SERVER_TYPE_JSON;
    servers[3].type = SERVER_TYPE_HTTP;
    // The hidden server repeats the first facility, and its name must not be added a second time.
    servers[3].hidden = true;
    FacilityDesc north;
    north.texts[0] = "NH1";
    north.texts[1] = "North";
    FacilityDesc north2 = north;
    // Only the first text differs, so both servers describe the facility as "North" but know it by
    // different names.
    north2.texts[0] = "NH2";
    servers[0].facilities = {north};
    servers[1].facilities = {north2};
    servers[3].facilities = {north};
    SiteDesc site;
    site.text1 = "site-a";
    site.text2 = "Avenue";
    servers[2].sites = {site};
    LocationDesc ae;
    ae.texts[1] = "CT_1";
    servers[0].locations1 = {ae};
    servers[1].locations2 = {ae};
    // This entry alone has a first text, so "Ward 3" is the only location expected, while CT_1 is
    // listed once although two servers carry it.
    servers[1].locations2[0].texts[0] = "Ward 3";
    servers[0].studyStatuses = {SearchTabStatus("Unread", true, false), SearchTabStatus("Read", false, false),
                                SearchTabStatus("Ordered", false, true),
                                SearchTabStatus("Hidden", false, false, false)};
    servers[1].studyStatuses = {SearchTabStatus("Read", false, false)};

    CSearchTab tab;
    tab.formMode = CSearchTab::kFormHttp;
    // "Avenue" is expected before "North" although its server comes later, so the items do not
    // follow the order of the servers.
    tab.FillServerLists(servers);
    // One description on two servers is one item holding both names.
    EXPECT_EQ(SearchTabShow(tab.facilities), "*ALL|Avenue 3:site-a|North 0:NH1 0:NH2|");
    EXPECT_EQ(SearchTabShow(tab.origins), "*ALL|CT_1 0:CT_1|");
    EXPECT_EQ(SearchTabShow(tab.locations), "*ALL|Ward 3 0:Ward 3|");

    struct Case {
        bool unreadOnly;
        bool unfilled;
        std::vector<std::string> remembered;
        std::string shown;
    };
    // In the second and third rows "ALL" is gone and every status left is selected: only unread
    // ones, then all but the order status. In the last row the remembered "Read" takes the
    // selection away from "ALL".
    for (const Case& c : std::vector<Case>{{false, true, {}, "*ALL|Unread|Read|Ordered|"},
                                           {true, true, {}, "*Unread|"},
                                           {false, false, {}, "*Unread|*Read|"},
                                           {false, true, {"Read"}, "ALL|Unread|*Read|Ordered|"}}) {
        tab.unreadOnly = c.unreadOnly;
        tab.includeUnfilledOrders = c.unfilled;
        tab.rememberedLists[3] = c.remembered;
        tab.FillStudyStatusList(servers);
        EXPECT_EQ(SearchTabShow(tab.statuses), c.shown);
    }

    // A reset closes an open window as its close box does and forgets the selections.
    int closed = 0;
    // The callback only counts and leaves the open flag alone, so the flag checked below must have
    // been cleared by the reset itself.
    tab.closeWindow = [&] { ++closed; };
    tab.SetWindowOpen(true);
    tab.remembered = true;
    tab.unreadOnly = true;
    tab.ResetSelections();
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(tab.IsWindowOpen());
    EXPECT_FALSE(tab.remembered);
    EXPECT_TRUE(tab.rememberedLists[3].empty());
    EXPECT_TRUE(tab.includeUnfilledOrders);
    // With the window already closed, a second reset must not ask for another closing.
    tab.ResetSelections();
    EXPECT_EQ(closed, 1);
}

}  // namespace
