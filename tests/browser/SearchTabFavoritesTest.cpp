/*
 * Exercises saved searches from the search form to the profile file and back. A tab sends its
 * owner messages to store, remove or make default a search; the test frame answers them with the
 * real profile writer and records the searches it is asked to run. The results are read from the
 * tab's fields, from the shared settings data and from the file itself. The order matters: the
 * profile is read before the lists are set, a tab is built after them, and scripted answers are in
 * place before the call that opens a dialog.
 */
#include "browser/BrowserMessages.h"
#include "browser/SearchTab.h"
#include "config/SavedSearches.h"
#include "imageframe/SaveSearchDlg.h"
#include "net/StudyPrefetch.h"
#include "platform/Notice.h"
#include "platform/Window.h"
#include "platform/ui/ModalScript.h"
#include "tests/config/UserProfileFixture.h"

#include <QCheckBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// The frame's favourite handlers as the frame has them: the profile writer of the settings.
class FavoritesTestFrame : public platform::MessageWindow, public SearchTabOwner {
public:
    // The message parameters carry raw pointers to the sender's objects. The handlers use them
    // only during the call, and the one that records a search stores a copy, so nothing dangles
    // afterwards.
    FavoritesTestFrame()
    {
        OnMessage(RWM_ADD_INI_FAVORITES_SEARCH_MSG(), [](platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
            CVostViewIni ini;
            // The second parameter is the number of the form the search was saved on. The result
            // is turned into 1 or 0 because a message can only answer with a number.
            return ini.addINIUserProfileSearch(*reinterpret_cast<GlobaQueryParameters*>(w), static_cast<int>(l)) ? 1
                                                                                                                 : 0;
        });
        OnMessage(RWM_REMOVE_INI_FAVORITES_SEARCH_MSG(), [](platform::WPARAM w, platform::LPARAM) -> platform::LRESULT {
            CVostViewIni ini;
            return ini.removeINIUserProfileSearch(*reinterpret_cast<GlobaQueryParameters*>(w)) ? 1 : 0;
        });
        OnMessage(RWM_UPDATE_DEFAULT_QUERY_NAME(), [](platform::WPARAM w, platform::LPARAM) -> platform::LRESULT {
            CVostViewIni ini;
            const auto* name = reinterpret_cast<const std::string*>(w);
            // A null name is accepted and stored as an empty one.
            return ini.StoreDefaultQueryName(name != nullptr ? *name : std::string()) ? 1 : 0;
        });
        OnMessage(RWM_SERVER_SEARCH_PATIENT_MSG(), [this](platform::WPARAM, platform::LPARAM l) -> platform::LRESULT {
            searches.push_back(*reinterpret_cast<const GlobaQueryParameters*>(l));
            return 0;
        });
    }
    ~FavoritesTestFrame() override { DestroyHandle(); }
    platform::WindowHandle GetSearchWindowHandle() const override { return Handle(); }
    void SetAccessionSearch(bool, const std::string&) override {}

    std::vector<GlobaQueryParameters> searches;
};

// The frame is a member and the tabs are locals of each test, so the owner that a tab points to
// outlives it.
class SearchTabFavoritesTest : public vqtest::UserProfileTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ReadProfile());
        // The names and their code lists run in parallel by index, so an entry added to one needs
        // its partner in the other.
        Data().Modalities = {"CT", "MR"};
        Data().ModalityValues = {{"CT"}, {"MR"}};
        // Names that are their own codes: a saved search selects the list items by its codes.
        Data().BodyParts = {"CHEST"};
        Data().BodyPartValues = {{"CHEST"}};
    }

    // Builds a tab for one of the form numbers with short lists. Each item holds its label, its
    // codes and whether it is selected, and each list starts with its first item chosen. The form
    // number is set twice, as the tab's mode and as the server's type, and the two have to agree.
    std::unique_ptr<CSearchTab> Tab(int form)
    {
        auto tab = std::make_unique<CSearchTab>(&frame_);
        tab->formMode = form;
        tab->server.type = form;
        for (auto* list : {&tab->statuses, &tab->priorities})
            *list = {{"ALL", {}, true}, {"Read", {}, false}};
        tab->modalities = {{"CT", {}, true}, {"MR", {}, false}};
        tab->bodyParts = {{"CHEST", {}, true}};
        tab->facilities = {{"ALL", {}, true}, {"North", {{SERVER_TYPE_HTTP, "NorthHosp"}}, false}};
        tab->locations = {{"ALL", {}, true}};
        tab->origins = {{"ALL", {}, true}};
        return tab;
    }

    // Saves the tab's form under `name` through "Save and Search", typed into "Save Search".
    void Save(CSearchTab& tab, const std::string& name, bool makeDefault)
    {
        // The answer has to be registered first, because the dialog is shown and closed inside the
        // call to OnSavesearchbn. The script runs at that moment, fills in the name and the check
        // box, and presses OK.
        platform::ui::ScriptedDialogAnswerer answerer;
        answerer.Answer(CSaveSearchDlg::IDD, [&](platform::ui::Dialog& dialog) {
            platform::GetDlgItemAs<QLineEdit>(dialog, CSaveSearchDlg::IDC_SEARCH_NAME)
                ->setText(QString::fromStdString(name));
            platform::GetDlgItemAs<QCheckBox>(dialog, CSaveSearchDlg::IDC_DEFAULT_SEARCH)->setChecked(makeDefault);
            dialog.PressButton(platform::IDOK);
        });
        // A failed assertion in a helper leaves only the helper, so the calling test goes on to
        // its own checks.
        ASSERT_TRUE(tab.OnSavesearchbn());
        EXPECT_EQ(answerer.Shown(), std::vector<int>{CSaveSearchDlg::IDD});
    }

    // The profile as Python's configparser reads it: "section|key|value" lines.
    std::string ReadByPython() const
    {
        // A second reader checks the file independently of the program's own. The raw parser
        // leaves percent signs alone, strict=False tolerates repeated keys, optionxform=str keeps
        // the case of the keys, and latin-1 accepts every byte.
        const std::string command =
            "python3 -c 'import configparser,sys\n"
            "p=configparser.RawConfigParser(strict=False)\np.optionxform=str\n"
            "p.read(sys.argv[1],encoding=\"latin-1\")\n"
            "[print(s+\"|\"+k+\"|\"+v) for s in (\"SEARCHES\",\"SEARCHFORMS\") if p.has_section(s) "
            "for k,v in p.items(s)]' " +
            ProfilePath();
        std::string text;
        std::FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr)
            return text;
        char buffer[512];
        // A line longer than the buffer arrives in pieces, and appending joins them again.
        while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
            text += buffer;
        pclose(pipe);
        return text;
    }

    FavoritesTestFrame frame_;
};

TEST_F(SearchTabFavoritesTest, SaveAndSearchWritesTheProfileAndTheDefault)
{
    platform::ScriptedNoticeAnswerer boxes;
    auto tab = Tab(CSearchTab::kFormHttp);
    // A starting profile holds a "UserDefault" search, but names no default.
    EXPECT_EQ(tab->FavoriteItems(),
              (std::vector<std::string>{"Don't use favorites", "UserDefault \xE2\x80\x93 none", "UserDefault"}));
    Data().SavedSearches.clear();

    // "Less than 40" is sent by this form as "<41": it raises the upper bound by one.
    tab->ageMode = CSearchTab::kAgeLess;
    tab->firstAge = 40;
    // CT is already selected, so the query lists both modalities, separated by a tab, which is
    // written to the file as %09.
    tab->modalities[1].selected = true;
    Save(*tab, "Old men", true);
    ASSERT_EQ(frame_.searches.size(), 1u);
    EXPECT_EQ(frame_.searches[0].PatientAge, "<41");
    EXPECT_FALSE(tab->searchEnabled);
    EXPECT_FALSE(tab->saveEnabled);
    // Entry 0 uses no favourite, entry 1 is the default and saved searches follow from entry 2. A
    // search saved as the default is selected at entry 1 and not listed a second time.
    EXPECT_EQ(tab->favoriteIndex, 1);
    // The query is stored as one percent-encoded value: "PatientAge=<41" with its line end becomes
    // "PatientAge%3D%3C41%0D%0A", while the space in the name stays as it is. The note under
    // SEARCHFORMS holds the form number, here 0.
    EXPECT_EQ(ReadByPython(), "SEARCHES|Old men|PatientAge%3D%3C41%0D%0APatientSex%3DALL%0D%0AStudyModality%3DCT%09MR"
                              "%0D%0AStudyBodyPart%3DCHEST%0D%0AMaximumResults%3D100%0D%0AQuery%3DOld men%0D%0A"
                              "SearchByDate%3D0%0D%0AIncludeUnfilledOrders%3Dtrue%0D%0A\n"
                              "SEARCHES|search|Old men\n"
                              "SEARCHES|DefaultSearch|Old men\n"
                              "SEARCHFORMS|Old men|0\n");
    EXPECT_EQ(tab->FavoriteItems(),
              (std::vector<std::string>{"Don't use favorites", "UserDefault \xE2\x80\x93 Old men"}));

    // The same name again, the default cleared in the dialog: replaced, and no default.
    auto dicom = Tab(CSearchTab::kFormDicom);
    dicom->favoriteIndex = 1;
    dicom->defaultChecked = true;
    // The name differs only in case, so the entry is replaced, not added. The note changes to 1,
    // the form of this second tab.
    Save(*dicom, "OLD MEN", false);
    EXPECT_EQ(Key("SEARCHES", "search"), "OLD MEN");
    EXPECT_EQ(Key("SEARCHES", "DefaultSearch"), "");
    EXPECT_EQ(Key("SEARCHFORMS", "OLD MEN"), "1");
    EXPECT_EQ(dicom->FavoriteItems(),
              (std::vector<std::string>{"Don't use favorites", "UserDefault \xE2\x80\x93 none", "OLD MEN"}));
    // No longer the default, the search has its own entry again, the first one after the two fixed
    // ones.
    EXPECT_EQ(dicom->favoriteIndex, 2);

    // "Default search" checked on it, then "Remove": the default goes with the search.
    dicom->OnDefaultSearch(true);
    EXPECT_EQ(Key("SEARCHES", "DefaultSearch"), "OLD MEN");
    // Becoming the default moves the selection from entry 2 to entry 1, since the search is now
    // listed there.
    EXPECT_EQ(dicom->favoriteIndex, 1);
    EXPECT_TRUE(dicom->defaultChecked);
    ASSERT_TRUE(dicom->OnRemovefavorite());
    // Cancel in "Save Search" saves nothing.
    {
        platform::ui::ScriptedDialogAnswerer answerer;
        answerer.Press(CSaveSearchDlg::IDD, platform::IDCANCEL);
        EXPECT_FALSE(dicom->OnSavesearchbn());
    }
    // These keys are read after the cancelled dialog, so they also show that it brought nothing
    // back.
    EXPECT_EQ(Key("SEARCHES", "DefaultSearch"), "");
    EXPECT_EQ(Key("SEARCHES", "search"), "");
    EXPECT_EQ(Key("SEARCHFORMS", "OLD MEN"), "<none>");
    EXPECT_EQ(dicom->favoriteIndex, 0);

    // The missing default cannot be chosen.
    dicom->OnSelChangeFavorite(1);
    EXPECT_EQ(dicom->favoriteIndex, 0);
    const auto requests = boxes.Requests();
    // The recorder has been in place since the start of the test, so saving, replacing and
    // removing raised no notice of their own.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].text, "No saved search has been set as the default.");
}

// Form 0 sends an upper age bound one higher than typed; the other forms send it as typed. The
// noted form therefore decides how a saved bound is read, and the applied form how it is sent.
// "<41" saved on form 0 shows 40 and leaves form 1 as "<40"; "<40" saved on form 1 shows 40 and
// leaves form 0 as "<41".
TEST_F(SearchTabFavoritesTest, SavedAgeBoundsComeBackAsTypedOnEveryForm)
{
    struct Case {
        const char* what;
        int savedForm;  // kNoForm: a hand-written search without a note
        std::string age;
        int appliedForm;
        int mode;
        int first;
        int second;
        std::string nextAge;  // the age the applied form sends next
    };
    const int none = savedsearch::kNoForm;
    const std::vector<Case> cases = {
        {"less than from HTTP on HTTP", 0, "<41", 0, CSearchTab::kAgeLess, 40, 0, "<41"},
        {"less than from HTTP on DICOM", 0, "<41", 1, CSearchTab::kAgeLess, 40, 0, "<40"},
        {"less than from HTTP on JSON", 0, "<41", 3, CSearchTab::kAgeLess, 40, 0, "<40"},
        {"less than from DICOM on HTTP", 1, "<40", 0, CSearchTab::kAgeLess, 40, 0, "<41"},
        {"between from HTTP", 0, ">20\t<31", 2, CSearchTab::kAgeBetween, 20, 30, ">20\t<30"},
        {"between from JSON", 3, ">20\t<31", 0, CSearchTab::kAgeBetween, 20, 31, ">20\t<32"},
        {"no note on HTTP", none, "<41", 0, CSearchTab::kAgeLess, 40, 0, "<41"},
        {"no note on DICOM", none, "<41", 1, CSearchTab::kAgeLess, 41, 0, "<41"},
        {"greater than is never raised", 0, ">41", 1, CSearchTab::kAgeGreater, 41, 0, ">41"},
    };
    for (const Case& c : cases) {
        // Saved through the frame's profile writer into Favorites.ini, then read back from the file
        // as at the next log-in.
        Data().SavedSearches.clear();
        // The notes are kept apart from the searches, so both have to be emptied; a note left from
        // the former case would change how the next bound is read.
        Data().SavedSearchForms.clear();
        GlobaQueryParameters saved("Ages");
        saved.PatientAge = c.age;
        {
            CVostViewIni ini;
            ASSERT_TRUE(ini.addINIUserProfileSearch(saved, c.savedForm == none ? -1 : c.savedForm)) << c.what;
        }
        Data().SavedSearches.clear();
        Data().SavedSearchForms.clear();
        ASSERT_TRUE(ReadProfile()) << c.what;
        ASSERT_EQ(Data().SavedSearches.size(), 1u) << c.what;
        EXPECT_EQ(Data().SavedSearches[0].PatientAge, c.age) << c.what;
        // The missing note must stay missing after reading, and not come back as form 0, which
        // would lower the bound by one.
        EXPECT_EQ(Data().SavedSearchForms.count("Ages"), c.savedForm == none ? 0u : 1u) << c.what;
        auto tab = Tab(c.appliedForm);
        // Entry 2 is the only saved search, as no default is set.
        tab->OnSelChangeFavorite(2);
        EXPECT_EQ(tab->ageMode, c.mode) << c.what;
        EXPECT_EQ(tab->firstAge, c.first) << c.what;
        EXPECT_EQ(tab->secondAge, c.second) << c.what;
        GlobaQueryParameters next;
        ASSERT_TRUE(tab->GetSearchQuery(next));
        EXPECT_EQ(next.PatientAge, c.nextAge) << c.what;
    }
}

TEST_F(SearchTabFavoritesTest, ApplyingFillsTheFormAndWarnsOncePerApply)
{
    platform::ScriptedNoticeAnswerer boxes;
    Data().SavedSearches.clear();
    // A query is a list of key=value lines. This one fits the form completely, so applying it must
    // raise no warning.
    GlobaQueryParameters last4("Last4", "PatientNameLike=S*\r\nPatientIDLike=*1234\r\nStudyTime=>Last12Hours\r\n"
                                        "PatientSex=F\r\nMaximumResults=25\r\nStudyStatus=Read\r\n");
    GlobaQueryParameters foreign("Foreign", "StudyModality=XA\tNM\r\nFacilityName=Nowhere\r\nWorkflowStatus=2\r\n"
                                            "StudyDate=20240101\t20240131\r\nPatientDOB=19500101\t19600101\r\n");
    Data().SavedSearches = {last4, foreign};

    auto tab = Tab(CSearchTab::kFormHttp);
    // A value typed earlier must not survive when a favourite is applied.
    tab->patientName = "left over";
    tab->OnSelChangeFavorite(2);
    EXPECT_EQ(tab->patientName, "");
    EXPECT_EQ(tab->patientID, "");
    // "S*" and "*1234" together are recognised as an initial plus the last four characters of the
    // ID, so they fill this one field and leave the name and ID fields empty.
    EXPECT_EQ(tab->initialLastFour, "S1234");
    EXPECT_EQ(tab->dateOption, CSearchTab::kWithinLast);
    // "Last12Hours" is taken apart into the count 12 and the unit.
    EXPECT_EQ(tab->dayHourCount, 12);
    EXPECT_EQ(tab->dayHourUnit, CSearchTab::kHours);
    EXPECT_EQ(tab->sexSelection, 2);
    EXPECT_EQ(tab->maximumResults, 25);
    // Choosing a particular status clears the ALL item.
    EXPECT_FALSE(tab->statuses[0].selected);
    EXPECT_TRUE(tab->statuses[1].selected);
    EXPECT_TRUE(boxes.Requests().empty());

    // Three criteria the form cannot show: one warning, naming the first.
    tab->OnSelChangeFavorite(3);
    // XA and NM are not in the list of CT and MR. The selection ends up empty, and does not fall
    // back to the items chosen before.
    EXPECT_FALSE(tab->modalities[0].selected || tab->modalities[1].selected);
    EXPECT_EQ(tab->dateOption, CSearchTab::kBetween);
    // A date range is two values separated by a tab, and index 1 is its end.
    EXPECT_EQ(CSearchTab::DateText(tab->studyDates[1]), "20240131");
    EXPECT_EQ(tab->ageMode, CSearchTab::kBirthDateBetween);
    EXPECT_EQ(CSearchTab::DateText(tab->birthDates[0]), "19500101");
    // Applying again warns again, once.
    tab->OnSelChangeFavorite(3);
    const auto requests = boxes.Requests();
    // Two applies give two notices. The facility and the workflow status are not reported on their
    // own.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.caption, "Warning");
        EXPECT_EQ(request.text, "Selected favorite Search contains Modality that absent for current connection. "
                                "Please check search criteria.");
    }
    // "Don't use favorites" clears the form.
    tab->OnSelChangeFavorite(0);
    EXPECT_EQ(tab->dateOption, CSearchTab::kAnyDate);
    // Clearing means going back to the starting selection, not to an empty one.
    EXPECT_TRUE(tab->modalities[0].selected);
}

}  // namespace
