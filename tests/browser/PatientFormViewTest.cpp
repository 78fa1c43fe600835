/*
 * Drives the patient list view without a network: study-list texts are parsed and stored in the
 * working table, the test frame reads them back, and the view turns them into rows. The tests
 * cover full loads, merging reloads, the choice of a patient's row study, filters, column sets,
 * the context menu and failures. The fixture owns the view, the frame and a fake study view that
 * records the messages it gets, and most expectations come down to cells, row records, those
 * messages and the frame's records. Posted messages arrive after the queue is run, so tests that
 * look for them do that first.
 */
#include "browser/PatientFormView.h"

#include "browser/BrowserMessages.h"
#include "browser/EditColumnOptions.h"
#include "browser/EditSortOptions.h"
#include "browser/PatientListColumns.h"
#include "cache/DownloadTables.h"
#include "config/AppState.h"
#include "platform/Notice.h"
#include "platform/ui/MenuBuilder.h"
#include "platform/ui/ModalScript.h"
#include "tests/browser/BrowserTestSupport.h"
#include "tests/browser/StandInFrame.h"
#include "tests/common/Screenshot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

namespace {

// Two patients of server "srv": ALPHA with two studies of one day, BETA with three.
const std::string kPatientViewStudies =
    "PatientID=P1\r\nPatientName=ALPHA\r\nPatientSex=F\r\nPatientDOB=04/23/1961\r\nPatientStudyCount=2\r\n"
    "StudyUID=1.1\r\nStudyDate=05/06/2021\r\nStudyTime=02:05 PM\r\nStudyModality=CT\r\nStudyBodyPart=CHEST\r\n"
    "StudyStatus=ASSIGNED\r\nStudyAccessionNumber=ACC1\r\nImagesCount=9\r\nStudyHasKeyImages=true\r\n"
    "StudyUID=1.2\r\nStudyDate=05/06/2021\r\nStudyTime=09:30 AM\r\nStudyModality=MR\r\nStudyBodyPart=HEAD\r\n"
    "StudyStatus=READ\r\nStudyAccessionNumber=ACC2\r\nImagesCount=10\r\nHoldReason=Waiting\r\n"
    "PatientID=P2\r\nPatientName=BETA\r\nPatientSex=M\r\nPatientDOB=12/01/1950\r\nPatientStudyCount=3\r\n"
    "StudyUID=2.1\r\nStudyDate=01/02/2020\r\nStudyModality=CR\r\nImagesCount=120\r\n"
    "StudyUID=2.2\r\nStudyDate=01/03/2020\r\nStudyModality=US\r\nImagesCount=0\r\n"
    "StudyUID=2.3\r\nStudyDate=01/04/2020\r\nStudyModality=XA\r\nImagesCount=4\r\n";

// Joins the view to a frame, a fake study view and an accession preference. The view holds
// pointers to them, so they must stay alive as long as it does.
class PatientFormViewTest : public vqtest::PatientsFromStudyList {
protected:
    void SetUp() override
    {
        PatientsFromStudyList::SetUp();
        // The table of download states has to exist before any list is filled; TearDown frees it
        // after the view is gone.
        InitStudyDownloadedStates();
        gIsOnline = true;
        view_ = std::make_unique<CPatientFormView>();
        frame_ = std::make_unique<vqtest::StandInFrame>(*view_);
        ServerInfo server;
        // Has to match the server name under which Store files its studies, because the view looks
        // up the server record by it.
        server.nickname = "srv";
        frame_->servers.push_back(server);
        view_->SetFrame(frame_.get());
        view_->SetStudyView(studyView_.Handle());
        view_->SetAccessionPreference(&accession_);
        view_->resize(1000, 300);
        view_->show();
        // Cells are measured and grabbed later, which needs a window that is really shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        view_->OnInitialUpdate();
    }
    void TearDown() override
    {
        // The frame refers to the view and goes first; the download states are freed when neither
        // is left to read them.
        frame_.reset();
        view_.reset();
        FreeStudyDownloadedStates();
        PatientsFromStudyList::TearDown();
    }

    // Puts an answer in the working table for monitor 1 without touching the view, so a test can
    // choose between a full load and a reload afterwards.
    void Store(const std::string& body)
    {
        // A new answer replaces the monitor's rows, as a new search does.
        GLOBAFile list;
        // Without this step, studies of an earlier answer could stay in the table, and the tests
        // for studies that are gone would not hold.
        ASSERT_TRUE(list.DeleteAllPatientsForMonitor(1, false));
        ASSERT_TRUE(list.Parse(vqtest::StudyListText(body), "srv"));
        ASSERT_TRUE(list.StoreToDB(1, "srv", false)) << list.ErrorText;
    }
    void Fill(const std::string& body = kPatientViewStudies)
    {
        Store(body);
        frame_->LoadPatientList();
    }
    CVostListCtrlCustom& List() { return view_->List(); }
    std::string Cell(int row, int columnId)
    {
        const platform::ReportRow* cells = List().Model().Row(row);
        const int column = List().FindColumnById(columnId, false);
        return cells != nullptr && column > 0 && static_cast<std::size_t>(column) < cells->texts.size()
                   ? cells->texts[static_cast<std::size_t>(column)]
                   : "<none>";
    }
    std::vector<std::string> Column(int columnId)
    {
        std::vector<std::string> texts;
        for (int row = 0; row < List().GetItemCount(); ++row)
            texts.push_back(Cell(row, columnId));
        return texts;
    }
    // Reads the titles in display order and starts at 1 to leave out the list's hidden first
    // column.
    std::vector<std::string> Headers()
    {
        std::vector<std::string> titles;
        for (int position = 1; position < List().GetColumnCount(); ++position)
            titles.push_back(FindPatientListColumn(List().GetColumnId(position, true)) != nullptr
                                 ? FindPatientListColumn(List().GetColumnId(position, true))->shortTitle
                                 : "?");
        return titles;
    }
    // Counts how often the study view got a message. Tests clear the recorded messages before the
    // step they look at, so that earlier ones don't count.
    int Count(const vqtest::FakeStudyView& view, platform::UINT id) const
    {
        int n = 0;
        for (const auto& message : view.messages)
            n += message.id == id ? 1 : 0;
        return n;
    }
    static platform::UINT Msg(const char* name) { return platform::RegisterMessage(name); }

    std::unique_ptr<CPatientFormView> view_;
    std::unique_ptr<vqtest::StandInFrame> frame_;
    vqtest::FakeStudyView studyView_;
    AccessionSearch accession_;
};

}  // namespace

TEST_F(PatientFormViewTest, AFullLoadShowsOneRowPerStudyWithTheDefaultColumns)
{
    // Five studies of two patients give five rows, in the order the next checks spell out.
    Fill();
    ASSERT_EQ(List().GetItemCount(), 5);
    EXPECT_EQ(Headers(), (std::vector<std::string>{"Keys", "Reports", "Order", "Name", "Id", "DOB", "S", "Mod",
                                                   "Region", "Date", "Images", "Server", "Status", "Loc/Rem"}));
    // Name ascending, then date descending; the day's two studies keep their order.
    EXPECT_EQ(Column(4), (std::vector<std::string>{"ALPHA", "ALPHA", "BETA", "BETA", "BETA"}));
    // The dates fall within a patient, from 01/04 to 01/02 for BETA, though the answer lists them
    // rising.
    EXPECT_EQ(Column(10),
              (std::vector<std::string>{"05/06/2021", "05/06/2021", "01/04/2020", "01/03/2020", "01/02/2020"}));
    EXPECT_EQ(Column(8), (std::vector<std::string>{"CT", "MR", "XA", "US", "CR"}));
    EXPECT_EQ(Cell(0, 5), "P1");
    EXPECT_EQ(Cell(0, 6), "04/23/1961");
    EXPECT_EQ(Cell(0, 7), "F");
    EXPECT_EQ(Cell(0, 17), "9");
    EXPECT_EQ(Cell(0, 12), "srv");
    EXPECT_EQ(Cell(1, 14), "READ");
    EXPECT_EQ(Column(15), std::vector<std::string>(5, "Remote"));
    EXPECT_EQ(frame_->statusText, "Patients: 2   Studies: 5");
    EXPECT_EQ(List().SelectedRow(), 0);
    EXPECT_TRUE(List().isVisible());
    // Study 1.2 in the second row is the one with a hold reason.
    EXPECT_EQ(List().GetItemData(1)->markerBits, 2) << "the held study";
    vqtest::SaveScreenshot("patient-list", *view_);
    // The key mark of the first study, drawn from the view's pictures; none on the second.
    const auto inked = [&](int row) {
        // The cell is found by column id and grabbed from the viewport, so what is tested is what
        // was painted.
        const QRect cell = List().visualRect(List().Model().index(row, List().FindColumnById(1, false)));
        const QImage shot = List().viewport()->grab(cell).toImage();
        // The corner pixel stands for the background, and every pixel of another colour counts as
        // ink.
        const QColor background = shot.pixelColor(0, 0);
        int count = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                count += shot.pixelColor(x, y) != background ? 1 : 0;
        return count;
    };
    // The bounds are loose so that small drawing differences don't matter: a picture gives far
    // more than 10 pixels, and a blank cell may still have one or two.
    EXPECT_GT(inked(0), 10);
    EXPECT_LT(inked(1), 3);

    // An empty answer: no rows, the study view clears itself.
    studyView_.messages.clear();
    // An empty list is handed over directly, past the working table, which still holds the five
    // studies.
    view_->SetPatients(std::make_unique<Allpatients>());
    view_->loadDataIntoListCtrl();
    EXPECT_EQ(List().GetItemCount(), 0);
    EXPECT_EQ(Count(studyView_, Msg("RWM_STUDY_LIST_CLEAR_MSG")), 1);
    EXPECT_EQ(frame_->statusText, "Patients: 0   Studies: 0");
}

TEST_F(PatientFormViewTest, OneRowPerPatientShowsItsRowStudy)
{
    // The setting is read when the list is filled, so it is changed before the load.
    settings_.LinePerStudyPatientList = false;
    Fill();
    ASSERT_EQ(List().GetItemCount(), 2);
    // ALPHA's studies share a day, and 02:05 PM beats 09:30 AM, so CT is shown; for BETA it is XA
    // of 01/04/2020.
    EXPECT_EQ(Column(8), (std::vector<std::string>{"CT", "XA"})) << "the newest study, the later time on one day";
    EXPECT_EQ(frame_->statusText, "Patients: 2   Studies: 5");

    // The accession preference shows the study of that number.
    accession_ = {true, "acc2"};
    // The stored number is "ACC2", so the match ignores case. BETA has no study of that number and
    // keeps its newest one.
    frame_->LoadPatientList();
    EXPECT_EQ(Column(8), (std::vector<std::string>{"MR", "XA"}));
    // A header click ends the preference.
    view_->OnHeaderClicked(List().FindColumnById(10, false), false);
    EXPECT_FALSE(accession_.active);
    // The clicked date column has become the first sort key.
    EXPECT_EQ(List().SortIds()[0], 10);
}

// Builds one patient per case with hand-made studies and asks the view which one stands for the
// patient's row. The rules meet in pairs: date, time, mark, status rank, searched modality and
// server record.
TEST_F(PatientFormViewTest, TheRowStudyOfAPatient)
{
    ServerInfo& server = frame_->servers.front();
    StudyStatusDesc read;
    read.name = "READ";
    read.rank = 2;
    // Just "READ" has a rank of its own; "NEW" in the cases is a status the server's record
    // doesn't list.
    server.studyStatuses = {read};
    struct StudyData {
        std::string date;
        std::string time;
        bool marked;
        std::string status;
        std::string modality;
        std::string nick;
    };
    struct Case {
        const char* name;
        std::vector<StudyData> studies;
        std::string searchedModality;
        int expected;
    };
    // The last number of a case is the index of the study expected to win, counted in the order of
    // the list. "read" and "READ" must count as one rank, or the equal-rank case would fail.
    const Case cases[] = {
        {"the newest", {{"01/02/2020", "", false, "", "CT", "srv"}, {"01/05/2020", "", false, "", "CT", "srv"}}, "", 1},
        {"a marked study never wins",
         {{"01/02/2020", "", false, "", "CT", "srv"}, {"01/05/2020", "", true, "", "CT", "srv"}},
         "",
         0},
        {"all marked: the first",
         {{"01/02/2020", "", true, "", "CT", "srv"}, {"01/05/2020", "", true, "", "CT", "srv"}},
         "",
         0},
        {"one day: the later time",
         {{"01/05/2020", "09:00 AM", false, "", "CT", "srv"}, {"01/05/2020", "11:00 AM", false, "", "CT", "srv"}},
         "",
         1},
        {"a newer study of a lower status rank loses",
         {{"01/02/2020", "", false, "READ", "CT", "srv"}, {"01/05/2020", "", false, "NEW", "CT", "srv"}},
         "",
         0},
        {"a newer study of an equal rank wins",
         {{"01/02/2020", "", false, "READ", "CT", "srv"}, {"01/05/2020", "", false, "read", "CT", "srv"}},
         "",
         1},
        {"only the searched modality",
         {{"01/02/2020", "", false, "", "MR", "srv"}, {"01/05/2020", "", false, "", "CT", "srv"}},
         "MR",
         0},
        {"a study without a server record is passed over",
         {{"01/02/2020", "", false, "", "CT", "srv"}, {"01/05/2020", "", false, "", "CT", "other"}},
         "",
         0},
        // A study whose key equals the starting key wins as under the greater rule.
        {"a date of 0 before any winner",
         {{"01/02/2020", "", true, "", "CT", "srv"}, {"0", "", false, "", "CT", "srv"}},
         "",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlobaQueryParameters search("q");
        search.StudyModality = c.searchedModality;
        // The view takes the searched modality from its last search, so it is set anew for each
        // case, with an empty text where none is wanted.
        view_->SetLastSearch(search);
        APatient patient(CObjID("srv", CFacility(), "P9"), "", "");
        int n = 0;
        for (const StudyData& data : c.studies) {
            auto study = std::make_unique<AStudy>();
            // The server name is part of the id. In one case it is "other", for which the frame
            // has no server record.
            study->id = CObjID(data.nick, CFacility(), "9." + std::to_string(++n));
            study->StudyDate = data.date;
            study->StudyTime = data.time;
            study->Flag3 = data.marked;
            study->StudyStatus = data.status;
            study->Modality = data.modality;
            patient.AddStudy(std::move(study));
        }
        EXPECT_EQ(view_->GetRowStudyIndex(&patient, true), c.expected);
        // The choice is also stored, so other code can read the patient's row study without
        // working it out again.
        EXPECT_EQ(patient.DefaultStudyIndex, c.expected) << "kept in the patient";
    }
    EXPECT_EQ(view_->GetRowStudyIndex(nullptr, false), -1);
}

TEST_F(PatientFormViewTest, AReloadUpdatesRowsInPlaceAndKeepsTheSelection)
{
    Fill();
    // Chosen below ALPHA's rows, so a change to ALPHA can be told from a change to the selected
    // patient.
    List().SelectRow(2);  // BETA 2.3
    LS_item* first = List().GetItemData(0);
    studyView_.messages.clear();

    // The same answer, no changed studies: nothing moves and the study view is left alone.
    Store(kPatientViewStudies);
    // A null map means that no changed studies are named; further down an empty map is passed and
    // is expected to leave the study view alone as well.
    frame_->Reload(nullptr);
    EXPECT_EQ(List().GetItemCount(), 5);
    EXPECT_EQ(List().SelectedRow(), 2);
    EXPECT_EQ(List().GetItemData(0), first) << "rows are updated in place";
    EXPECT_EQ(Count(studyView_, RWM_STUDY_LIST_RESET_MSG()), 0);
    // Nor when the changed studies name a study of the selected patient whose data stayed.
    const std::map<std::string, int> unchanged{{List().GetItemData(2)->studyKey, 1}};
    // Being named as changed isn't enough: the data are compared, and when they are equal neither
    // a reset nor a status record follows.
    frame_->Reload(&unchanged);
    EXPECT_EQ(Count(studyView_, RWM_STUDY_LIST_RESET_MSG()), 0);
    platform::ProcessPostedMessages();
    EXPECT_TRUE(frame_->statusRecords.empty());

    // A new status and a hold on ALPHA's first study: its cell and its marks change in place.
    std::string changed = kPatientViewStudies;
    // The 20 characters replaced are the whole of "StudyStatus=ASSIGNED". Its first occurrence
    // belongs to study 1.1.
    changed.replace(changed.find("StudyStatus=ASSIGNED"), 20, "StudyStatus=DICTATED\r\nHoldReason=Later");
    Store(changed);
    const std::map<std::string, int> none;
    frame_->Reload(&none);
    EXPECT_EQ(Cell(0, 14), "DICTATED");
    EXPECT_EQ(List().GetItemData(0), first);
    // The record got its held mark in place; the pointer taken before the first reload still
    // serves.
    EXPECT_EQ(first->markerBits, 2);
    EXPECT_EQ(List().SelectedRow(), 2);
    // ALPHA changed but BETA is selected, so the study view has nothing to reload.
    EXPECT_EQ(Count(studyView_, RWM_STUDY_LIST_RESET_MSG()), 0);

    // A changed study of the selected patient whose data changed reloads the study view and
    // posts a status record to the frame, which takes it.
    std::string betaChanged = changed;
    // Study 2.3 had no status before. It is the selected row, so this time the change concerns the
    // study view.
    betaChanged.replace(betaChanged.find("StudyModality=XA"), 16, "StudyModality=XA\r\nStudyStatus=READ");
    Store(betaChanged);
    const std::string key23 = CObjID("srv", CFacility(), "2.3").GetKey();
    const std::map<std::string, int> changedStudies{{List().GetItemData(2)->studyKey, 1}};
    frame_->Reload(&changedStudies);
    EXPECT_EQ(Count(studyView_, RWM_STUDY_LIST_RESET_MSG()), 1);
    // The reset was counted straight after the reload, but the status record is posted and needs
    // the queue to run.
    platform::ProcessPostedMessages();
    ASSERT_EQ(frame_->statusRecords.size(), 1u);
    EXPECT_EQ(frame_->statusRecords[0].studyStatus, "READ");
    EXPECT_EQ(frame_->statusRecords[0].serverNickname, "srv");

    // A study gone from the answer loses its row; the last row's selection moves up.
    List().SelectRow(4);
    std::string gone = betaChanged;
    // Cuts the four lines of study 2.1 out of the text, while BETA's PatientStudyCount still says
    // 3.
    gone.replace(gone.find("StudyUID=2.1"),
                 std::string("StudyUID=2.1\r\nStudyDate=01/02/2020\r\nStudyModality=CR\r\nImagesCount=120\r\n").size(),
                 "");
    Store(gone);
    frame_->Reload(nullptr);
    EXPECT_EQ(List().GetItemCount(), 4);
    EXPECT_EQ(List().SelectedRow(), 3);
    // The total is 4 although the study counts in the answer still add up to 5, so it is the
    // studies present that are counted.
    EXPECT_EQ(frame_->statusText, "Patients: 2   Studies: 4");
}

TEST_F(PatientFormViewTest, RefreshRows)
{
    auto patients = std::make_unique<Allpatients>();
    patients->FilterFlags = 0x101;  // remote studies only, whatever their image count
    // An empty list is set first just to carry the filter, whose flags pass on to the list that
    // replaces it. The row that goes away further down depends on this.
    view_->SetPatients(std::move(patients));
    Store(kPatientViewStudies);
    // The working table is read and handed to the view step by step, which leaves out whatever
    // else the frame does in a load.
    view_->SetPatients(frame_->ReadWorkingTable());
    view_->loadDataIntoListCtrl();
    ASSERT_EQ(List().GetItemCount(), 5);
    const LS_item* row0 = List().GetItemData(0);
    const std::string before = Cell(0, 14) + Cell(0, 15);

    // A fresh record means no change: its state is -2 and its status text is empty. The other
    // records in this test set just the fields they want to change.
    PatientRowRefresh keep;
    keep.studyKey = row0->studyKey;
    keep.serverNickname = "srv";
    view_->RefreshRows(keep);
    EXPECT_EQ(Cell(0, 14) + Cell(0, 15), before) << "state -2 and an empty text change nothing";
    EXPECT_EQ(List().GetItemCount(), 5);

    PatientRowRefresh status = keep;
    status.statusText = "DICTATED";
    view_->RefreshRows(status);
    EXPECT_EQ(Cell(0, 14), "DICTATED");
    // A new status text must not touch the local or remote cell, as the state was left at -2.
    EXPECT_EQ(Cell(0, 15), "Remote");

    // The last row becomes local under the remote-only filter: it goes, the selection moves up.
    List().SelectRow(4);
    PatientRowRefresh local;
    local.studyKey = List().GetItemData(4)->studyKey;
    local.serverNickname = "srv";
    // State 1 makes the study local, which the remote-only filter doesn't let through.
    local.state = 1;
    view_->RefreshRows(local);
    EXPECT_EQ(List().GetItemCount(), 4);
    EXPECT_EQ(List().SelectedRow(), 3);
    // Another server's record is not this row's.
    PatientRowRefresh other = keep;
    // The record names the study of the first row under another server. Were the key alone
    // compared, state 1 would take that row away and leave three.
    other.serverNickname = "elsewhere";
    other.state = 1;
    view_->RefreshRows(other);
    EXPECT_EQ(List().GetItemCount(), 4);
}

TEST_F(PatientFormViewTest, SelectingAPatientWithoutARowClearsTheSelection)
{
    Fill();
    // The list owns the patient; the pointer holds as long as the view keeps this list.
    APatient* beta = view_->GetPatients()->patients[1].get();
    view_->SelectPatient(beta);
    ASSERT_GE(List().SelectedRow(), 0);
    EXPECT_EQ(List().GetSelectedPatient(), beta);

    // Has the right server but no row in the list, so there is nothing to select.
    APatient stranger(CObjID("srv", CFacility(), "P7"), "", "");
    studyView_.messages.clear();
    view_->SelectPatient(&stranger);
    // The list's own answer and Qt's selection model are both checked, since one could be cleared
    // while the other still marks a row.
    EXPECT_EQ(List().SelectedRow(), -1);
    EXPECT_TRUE(List().selectionModel()->selectedRows().isEmpty()) << "no row becomes selected";
    EXPECT_EQ(Count(studyView_, Msg("RWM_STUDY_LIST_CLEAR_MSG")), 1);
}

TEST_F(PatientFormViewTest, UncachedStudiesAreHiddenInLocalSearchMode)
{
    frame_->localSearch = true;
    Store(kPatientViewStudies);
    // Both counts are the 120 images that the answer gives for study 2.1. This has to come before
    // the load, which decides from these states what is cached.
    SetStudyDownloadedState(CObjID("srv", CFacility(), "2.1").GetKey(), "", "", 120, 120, 0, 1);
    frame_->LoadPatientList();
    // CR is the modality of study 2.1; the four studies without a download state are hidden.
    EXPECT_EQ(Column(8), (std::vector<std::string>{"CR"}));
    EXPECT_EQ(Column(15), (std::vector<std::string>{"Local"}));
}

TEST_F(PatientFormViewTest, ColumnSetsThroughTheStoredTexts)
{
    Fill();
    // Stored widths are shares of this width, so it is the base for checking pixels.
    const int usable = List().GetUsableClientRect().width();

    // Two half columns sorted by name; flags 3 list only studies with images.
    view_->ApplyColumnSet("0x3,NAME:0.5000:0:A,ID:0.5000", "");
    EXPECT_EQ(Headers(), (std::vector<std::string>{"Name", "Id"}));
    // One pixel of play allows for rounding a share to whole pixels.
    EXPECT_NEAR(List().columnWidth(List().FindColumnById(4, false)), usable / 2, 1);
    EXPECT_EQ(List().SortIds()[0], 4);
    // An id of 0 marks the end of the sort keys, so the list sorts by name alone.
    EXPECT_EQ(List().SortIds()[1], 0);
    EXPECT_EQ(view_->GetPatients()->FilterFlags, 3);
    // The flags in the text became the list's filter, and the list was loaded again without a call
    // from the test.
    EXPECT_EQ(List().GetItemCount(), 4) << "2.2 has no image count";
    std::string normal;
    std::string media;
    view_->SerializeColumnSettings(normal, media);
    EXPECT_EQ(normal, "0x3,NAME:0.5000:0:A,ID:0.5000");
    // The media set was applied from an empty text and is stored as an empty text again.
    EXPECT_EQ(media, "");

    // The DICOMDIR set never keeps server columns; a hidden sort key survives; widths come back
    // to four decimals.
    const std::string normalText = "0x10f,NAME:0.3000:0:A,DATE:0.2000,SERVER:0.1500,ACCESSION:-1.0000:1:D";
    // Both sets arrive at once, but just the normal one is on screen. SERVER, STATUS and PMSTATUS
    // must be gone from the media text when it is stored.
    view_->ApplyColumnSet(normalText, "NAME:0.4000:0:A,SERVER:0.2000,STATUS:0.1000,PMSTATUS:0.1,DATE:0.3000");
    view_->SerializeColumnSettings(normal, media);
    EXPECT_EQ(normal, normalText);
    EXPECT_EQ(media, "NAME:0.4000:0:A,DATE:0.3000");
    EXPECT_EQ(List().GetItemCount(), 5) << "the filter changed back to 271: the list was loaded again";

    // Into DICOMDIR mode and back.
    view_->SetDicomDirMode(true);
    // The mode is changed first, since the swap goes by it to pick the set to show.
    view_->SwapColumnSets();
    EXPECT_EQ(Headers(), (std::vector<std::string>{"Name", "Date"}));
    EXPECT_EQ(Cell(0, 15), "<none>");
    // The media set is on screen now, yet each text must still come out in its own place. The same
    // check after the way back shows that swapping loses nothing, not even the hidden ACCESSION
    // key.
    view_->SerializeColumnSettings(normal, media);
    EXPECT_EQ(normal, normalText);
    EXPECT_EQ(media, "NAME:0.4000:0:A,DATE:0.3000");
    view_->SetDicomDirMode(false);
    view_->SwapColumnSets();
    // ACCESSION is a sort key without a column, so it has no title here.
    EXPECT_EQ(Headers(), (std::vector<std::string>{"Name", "Date", "Server"}));
    view_->SerializeColumnSettings(normal, media);
    EXPECT_EQ(normal, normalText);
    EXPECT_EQ(media, "NAME:0.4000:0:A,DATE:0.3000");

    // Reset with the filter at 271 refills the rows in place; one row per patient sorts by name only.
    const auto records = [&] {
        // Collects the addresses of the row records, so that equal sets mean the same rows were
        // kept and merely refilled.
        std::set<const LS_item*> all;
        for (int row = 0; row < List().GetItemCount(); ++row)
            all.insert(List().GetItemData(row));
        return all;
    };
    const std::set<const LS_item*> before = records();
    view_->ResetListPreferences();
    EXPECT_EQ(records(), before);
    EXPECT_EQ(Headers().size(), 14u);
    // With one row per study the default sort is name and then date, column 10; with one row per
    // patient the date falls away, as the last check shows.
    EXPECT_EQ(List().SortIds()[1], 10);
    settings_.LinePerStudyPatientList = false;
    view_->ResetListPreferences();
    EXPECT_EQ(List().SortIds()[0], 4);
    EXPECT_EQ(List().SortIds()[1], 0);
}

TEST_F(PatientFormViewTest, TheContextMenuCommands)
{
    Fill();
    // Answers the dialogs by their ids, so that no modal dialog waits for a person.
    platform::ui::ScriptedDialogAnswerer answers;
    std::vector<platform::UINT> offered;
    platform::UINT choice = 0;
    // Takes the place of the popup menu: it notes the ids of the commands offered, without
    // separators, and returns the choice made by the test. The previous chooser is kept to be put
    // back, because this one refers to locals.
    const auto previous = platform::ui::SetPopupChooser([&](const platform::ui::Menu& shown) {
        offered.clear();
        for (const auto& item : shown.Items())
            if (item.IsCommand())
                offered.push_back(item.id);
        return choice;
    });

    // Column options: Reset lists every column, then the name column is removed.
    answers.Answer(CEditColumnOptions::IDD, [](platform::ui::Dialog& dialog) {
        // Reset makes the order of the entries known, which the fixed row number below relies on.
        dialog.PressButton(CEditColumnOptions::kReset);
        auto* current = qobject_cast<QListWidget*>(dialog.Item(CEditColumnOptions::kCurrent));
        // Rows count from 0, so 3 is the fourth entry after the key image, report and order
        // columns: the name.
        current->setCurrentRow(3);
        dialog.PressButton(CEditColumnOptions::kRemove);
        dialog.PressButton(platform::IDOK);
    });
    choice = CPatientFormView::kColumnOptionsCommand;
    view_->ShowListMenu(QPoint(10, 10));
    EXPECT_EQ(offered, (std::vector<platform::UINT>{34188, 34167, 34174, 35599, 35600, 35074}));
    EXPECT_EQ(List().GetColumnCount(), 20) << "the hidden column and 19 of the 20";
    // The name column was removed, and -1 is the answer for a column that isn't shown.
    EXPECT_EQ(List().FindColumnById(4, false), -1);
    EXPECT_EQ(Cell(0, 19), "Not Set");

    // Sort options: by modality descending.
    answers.Answer(CEditSortOptions::IDD, [](platform::ui::Dialog& dialog) {
        auto* combo = qobject_cast<QComboBox*>(dialog.Item(CEditSortOptions::kCombo[0]));
        // The entries carry column ids as their data, so the modality column 8 is found whatever
        // its place or title.
        combo->setCurrentIndex(combo->findData(8));
        qobject_cast<QRadioButton*>(dialog.Item(CEditSortOptions::kDescending[0]))->setChecked(true);
        auto* second = qobject_cast<QComboBox*>(dialog.Item(CEditSortOptions::kCombo[1]));
        // The first entry stands for no column; the sort ids then end after the first key, as
        // checked below.
        second->setCurrentIndex(0);
        dialog.PressButton(platform::IDOK);
    });
    choice = CPatientFormView::kSortOptionsCommand;
    view_->ShowListMenu(QPoint(10, 10));
    // Descending by text from XA to CR, across both patients, since the name no longer sorts.
    EXPECT_EQ(Column(8), (std::vector<std::string>{"XA", "US", "MR", "CT", "CR"}));
    EXPECT_EQ(List().SortIds()[1], 0);

    // Filter options: local studies only.
    answers.Answer(311, [](platform::ui::Dialog& dialog) {
        // Clearing this one box takes remote studies out of the filter.
        qobject_cast<QCheckBox*>(dialog.Item(1200))->setChecked(false);
        dialog.PressButton(platform::IDOK);
    });
    choice = CPatientFormView::kFilterOptionsCommand;
    view_->ShowListMenu(QPoint(10, 10));
    // The default 0x10F without the remote bits 0x101 leaves 0x0E.
    EXPECT_EQ(view_->GetPatients()->FilterFlags, 0x06 | 0x08);
    // No study was downloaded in this test, so none is local.
    EXPECT_EQ(List().GetItemCount(), 0);

    // Reset brings the defaults back.
    choice = CPatientFormView::kResetListCommand;
    view_->ShowListMenu(QPoint(10, 10));
    EXPECT_EQ(view_->GetPatients()->FilterFlags, 0x10F);
    EXPECT_EQ(List().GetItemCount(), 5);
    EXPECT_EQ(Headers().size(), 14u);
    // Three dialogs for four commands: reset works without asking.
    EXPECT_EQ(answers.Shown(), (std::vector<int>{316, 304, 311}));
    platform::ui::SetPopupChooser(previous);
}

TEST_F(PatientFormViewTest, AFailureInsideAFillShowsTheListAgain)
{
    Store(kPatientViewStudies);
    auto patients = frame_->ReadWorkingTable();
    // A null entry at the end makes the fill fail after real patients have been handled, and so
    // after the list was hidden.
    patients->patients.push_back(nullptr);
    view_->SetPatients(std::move(patients));
    EXPECT_EQ(view_->loadDataIntoListCtrl(), nullptr);
    // A fill hides the list while it works, so the way out after a failure has to show it again.
    EXPECT_TRUE(List().isVisible());
    EXPECT_FALSE(view_->updateColumns(0, nullptr, 3, nullptr));
    // Called directly, the inner steps report a failure through false and must not let an
    // exception out.
    EXPECT_FALSE(view_->loadPatient(0, view_->GetPatients()->patients[0].get(), 7));
    EXPECT_TRUE(List().isVisible());
}

TEST_F(PatientFormViewTest, DicomDirModeAndUrlMode)
{
    // On a medium every study is listed whatever the filter, and the local/remote cells stay empty.
    auto patients = std::make_unique<Allpatients>();
    // These flags let neither local nor remote studies through in normal mode, so rows can appear
    // just because the medium ignores the filter.
    patients->FilterFlags = 0x08;
    view_->SetPatients(std::move(patients));
    Store(kPatientViewStudies);
    view_->SetDicomDirMode(true);
    frame_->LoadPatientList();
    EXPECT_EQ(List().GetItemCount(), 5);
    EXPECT_EQ(Column(15), std::vector<std::string>(5, ""));
    view_->SetDicomDirMode(false);
    // Set by hand, because the flags of the list in use carry over to the next load.
    view_->GetPatients()->FilterFlags = 0x10F;

    // In URL mode one row opens its study in the study view; several send the frame 32826.
    frame_->urlMode = true;
    frame_->LoadPatientList();
    // The five studies leave the choice open, so the frame gets the command and no study is
    // opened.
    EXPECT_EQ(frame_->frameCommands, (std::vector<int>{32826}));
    EXPECT_TRUE(studyView_.opened.empty());
    Store("PatientID=P1\r\nPatientName=ALPHA\r\nStudyUID=1.1\r\nStudyDate=05/06/2021\r\n");
    frame_->LoadPatientList();
    // The study is opened by its full key, which includes the server, and not by its bare UID.
    EXPECT_EQ(studyView_.opened, (std::vector<std::string>{CObjID("srv", CFacility(), "1.1").GetKey()}));
    // Still the one command of the load before; the single row sent no other.
    EXPECT_EQ(frame_->frameCommands.size(), 1u);
}

TEST_F(PatientFormViewTest, TheCombinedPatientHoldsTheStudiesOfEveryEntryOfItsID)
{
    Fill();
    Allpatients other;
    // The same patient ID on another server, which is what makes the two entries belong together.
    auto second = std::make_unique<APatient>(CObjID("srv2", CFacility(), "P1"), "", "");
    auto study = std::make_unique<AStudy>();
    study->id = CObjID("srv2", CFacility(), "9.9");
    second->AddStudy(std::move(study));
    // A deep copy goes into the second list, so the view's own patient isn't shared between two
    // owners.
    other.AddPatient(view_->GetPatients()->patients[0]->Clone(true));
    // The list holds its patients through pointers, so this one stays good when another patient is
    // added.
    APatient* first = other.patients[0].get();
    other.AddPatient(std::move(second));
    APatient* combined = view_->BuildCombinedPatient(first, &other);
    ASSERT_NE(combined, first);
    // Two studies of ALPHA and then the one from "srv2", in the order of the list.
    ASSERT_EQ(combined->studies.size(), 3u);
    EXPECT_EQ(combined->studies[2]->id.GetUID(), "9.9");
    // Every copied study must point back to the combined patient; one that still pointed at its
    // source would lead to the wrong patient.
    for (const auto& one : combined->studies)
        EXPECT_EQ(one->patient, combined);
    EXPECT_NE(combined->studies[0].get(), first->studies[0].get()) << "copies";
    // A patient outside the list comes back as it is.
    APatient stranger;
    // Its ID is the empty one and the list doesn't hold it, so nothing is combined and the same
    // pointer comes back.
    EXPECT_EQ(view_->BuildCombinedPatient(&stranger, &other), &stranger);
}

TEST_F(PatientFormViewTest, UpdatingTheSelectedPatientRefillsItsRows)
{
    Fill();
    List().SelectRow(0);
    // The row records point at the list's own patients, so a change made through these pointers is
    // a change to the view's data.
    APatient* alpha = List().GetItemData(0)->patient;
    APatient* beta = List().GetItemData(4)->patient;
    alpha->studies[1]->Modality = "US";
    EXPECT_EQ(view_->UpdateDataIntoListCtrl(beta), nullptr) << "not the selected patient";
    // A cell holds its own text, so the changed study doesn't show until the rows are refilled.
    EXPECT_EQ(Cell(1, 8), "MR");
    // The return value is the record of the patient's selected row.
    EXPECT_EQ(view_->UpdateDataIntoListCtrl(alpha), List().GetItemData(0));
    EXPECT_EQ(Cell(1, 8), "US");

    // A study the filter now hides loses its row; the selection stays.
    view_->GetPatients()->FilterFlags = 0x10F | 0x40;  // held studies only
    view_->UpdateDataIntoListCtrl(alpha);
    // Just ALPHA's rows are judged again: 1.1 isn't held and goes, 1.2 stays, and BETA's three
    // rows remain although none of them is held.
    EXPECT_EQ(List().GetItemCount(), 4);
    // Study 1.2 has moved up to the first row, with the modality set above.
    EXPECT_EQ(Cell(0, 8), "US");
    EXPECT_EQ(List().SelectedRow(), 0);
    EXPECT_EQ(view_->UpdateDataIntoListCtrl(nullptr), nullptr);
}
