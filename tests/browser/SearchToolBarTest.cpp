// The quick-search bar on the offscreen platform: its places at 96 and 144 dpi, the changed
// flag, Enter in each field, the buttons' commands, the indicator's pixels, the rule that turns
// the four texts into a search, and a search through the stand-in frame against the archive
// test server (request log and listed rows).

#include "browser/SearchToolBar.h"

#include "browser/BrowserMessages.h"
#include "browser/BrowserPictures.h"
#include "browser/PatientFormView.h"
#include "config/AppState.h"
#include "net/StudyPrefetch.h"
#include "platform/ui/EnterKeyEdit.h"
#include "platform/ui/Monitors.h"
#include "tests/browser/StandInFrame.h"
#include "tests/common/MessageWait.h"
#include "tests/common/Screenshot.h"
#include "tests/net/NetManagerFixture.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// The frame side of the bar: answers the painting questions and records what it is told.
class ToolBarFrame : public platform::MessageWindow {
public:
    // The lambdas read the public fields when a message arrives, so a test changes the frame's
    // answers by setting localMode or searching and having the bar paint again.
    ToolBarFrame()
    {
        OnMessage(RWM_GET_ISSEARCHLOCALMODE(),
                  [this](platform::WPARAM, platform::LPARAM) { return platform::LRESULT(localMode ? 1 : 0); });
        OnMessage(RWM_IS_SEARCHING_NOW_MSG(),
                  [this](platform::WPARAM, platform::LPARAM) { return platform::LRESULT(searching ? 1 : 0); });
        OnMessage(RWM_SEARCH_MSG(), [this](platform::WPARAM, platform::LPARAM) {
            ++searches;
            return platform::LRESULT(0);
        });
        // Command values are kept whole and in order of arrival, so a test can compare both the
        // ids and their sequence.
        OnMessage(0x0111, [this](platform::WPARAM command, platform::LPARAM) {
            commands.push_back(static_cast<int>(command));
            return platform::LRESULT(0);
        });
    }
    // The handlers capture this and use the fields below, which are destroyed before the base
    // class destructor runs. Destroying the handle here ends message delivery while those fields
    // still exist.
    ~ToolBarFrame() override { DestroyHandle(); }

    bool localMode = false;
    bool searching = false;
    int searches = 0;
    std::vector<int> commands;
};

// Runs Qt's events too: the field hands its Enter on through the event loop.
bool ToolBarWaitFor(const std::function<bool()>& done)
{
    // Events run before done is asked, so a condition that an event fulfils is seen in the same
    // round.
    return vqtest::WaitFor([&] {
        QCoreApplication::processEvents();
        return done();
    });
}

// One primary monitor whose work area is the whole screen, so that the dpi is the only thing that
// differs between tests.
std::vector<platform::ui::MonitorInfo> ToolBarMonitorsAt(int dpi)
{
    platform::ui::MonitorInfo monitor;
    monitor.rect = monitor.workArea = QRect(0, 0, 1920, 1080);
    monitor.primary = true;
    monitor.dpi = dpi;
    return {monitor};
}

// Tests set gIsOnline first if they depend on it, then call Make once. A second call would store
// the first call's replacement monitor source in previous_, and TearDown would then restore that
// instead of the real one. frame_ is declared before bar_, so the window that the bar reports to
// outlives it.
class SearchToolBarTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The bar goes first, while its monitor source and frame are still in place. Messages it
        // has already posted are drained last, with frame_ still alive, so none is left over for
        // the next test. gIsOnline is global and would otherwise carry over too.
        bar_.reset();
        platform::ui::SetMonitorSource(previous_);
        gIsOnline = false;
        platform::ProcessPostedMessages();
    }
    void Make(bool twoRows, int dpi = 96)
    {
        // The source is replaced before the bar is constructed, so the bar can't pick up the dpi
        // of the real screen. A failed ASSERT below leaves only Make; the test body still runs on.
        previous_ = platform::ui::SetMonitorSource([dpi] { return ToolBarMonitorsAt(dpi); });
        bar_ = std::make_unique<CSearchToolBar>();
        ASSERT_TRUE(bar_->Init(frame_.Handle(), twoRows));
        bar_->resize(bar_->sizeHint());
        bar_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bar_.get()));
    }
    // The colours of the indicator's rectangle as the bar paints it.
    std::set<QRgb> IndicatorColours()
    {
        // grab() renders the widget into a picture, so the result does not depend on what the
        // screen last showed. bottom() and right() are the last pixels inside the rectangle, hence
        // <= in the loops. Alpha is forced to opaque so that equal colours compare equal.
        const QImage image = bar_->grab().toImage();
        std::set<QRgb> colours;
        const QRect r = bar_->IndicatorRect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                colours.insert(image.pixel(x, y) | 0xFF000000u);
        return colours;
    }

    ToolBarFrame frame_;
    std::unique_ptr<CSearchToolBar> bar_;
    platform::ui::MonitorSource previous_;
};

// Place 0 shows the plain scaling, rounded to the nearest pixel: 95 × 1.25 = 118.75 gives 119, and
// 95 × 1.275 = 121.125 gives 121. The text fields don't follow it: place 1 shrinks from 150 at 96
// dpi to 115 at 144 dpi, which keeps the single row short.
TEST(SearchToolBarPlaces, WidthsOnOneRowFollowTheDpi)
{
    struct Case {
        int dpi;
        std::vector<int> widths;
    };
    const std::vector<Case> cases = {
        {96, {95, 150, 70, 135, 45, 60, 40, 100, 70, 100, 147, 170}},
        // s = 1.25 exactly is not reduced
        {120, {119, 110, 88, 99, 56, 64, 50, 106, 88, 125, 184, 213}},
        // s = 1.5 × 0.85 = 1.275, a = s × 0.68, b = s × 0.47
        {144, {121, 115, 89, 103, 57, 66, 51, 111, 89, 127, 187, 217}},
    };
    // 144 / 96 = 1.5 lies above 1.25 and is multiplied by 0.85. 72 / 96 = 0.75 is raised to 1, so
    // the bar never gets smaller than its 96 dpi layout.
    EXPECT_DOUBLE_EQ(CSearchToolBar::ScaleFor(144), 1.275);
    EXPECT_DOUBLE_EQ(CSearchToolBar::ScaleFor(72), 1.0);
    for (const Case& c : cases) {
        const auto places = CSearchToolBar::Places(false, c.dpi);
        for (int i = 0; i < CSearchToolBar::kPlaces; ++i) {
            const QRect& place = places[static_cast<std::size_t>(i)];
            EXPECT_EQ(place.width(), c.widths[static_cast<std::size_t>(i)]) << c.dpi << " dpi, place " << i;
            EXPECT_EQ(place.top(), places[0].top()) << "one row";
            // right() is the last column inside a place, so a greater left() means that neighbours
            // share no pixel column.
            if (i > 0)
                EXPECT_GT(place.left(), places[static_cast<std::size_t>(i - 1)].right()) << "in order, apart";
        }
    }
}

TEST(SearchToolBarPlaces, TwoRowsStartAtTheirPoints)
{
    // The order runs by column pairs, not by rows: places 0 to 3 are the two left label and field
    // pairs, 4 to 7 the next two. Neighbours are 5 apart, for example 7 + 95 + 5 = 107 and 107 +
    // 200 + 5 = 312. The name field is 200 wide here against 150 on one row.
    const std::vector<QRect> expected = {
        {7, 7, 95, 22},   {107, 7, 200, 22}, {7, 32, 95, 22},    {107, 32, 200, 22},
        {312, 7, 45, 22}, {362, 7, 100, 22}, {312, 32, 45, 22},  {362, 32, 100, 22},
        {467, 7, 70, 22}, {542, 7, 100, 22}, {467, 34, 170, 22}, {642, 37, 170, 22},
    };
    const auto places = CSearchToolBar::Places(true, 96);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(places[i], expected[i]) << "place " << i;
}

TEST_F(SearchToolBarTest, ControlsSitInTheirPlacesAndTheBarFitsTwoRows)
{
    // The expected rectangles come from the same static Places that the tests above check against
    // fixed numbers; here the point is that the real controls are put there.
    Make(true, 144);
    const auto places = CSearchToolBar::Places(true, 144);
    EXPECT_EQ(bar_->Label(CSearchToolBar::IDC_PATIENT_NAME_LABEL)->geometry(), places[0]);
    EXPECT_EQ(bar_->Label(CSearchToolBar::IDC_PATIENT_NAME_LABEL)->text(), "Patient Name: ");
    EXPECT_EQ(bar_->Field(CSearchToolBar::IDC_PATIENT_NAME)->geometry(), places[1]);
    EXPECT_EQ(bar_->Field(CSearchToolBar::IDC_INT_ID)->geometry(), places[5]);
    EXPECT_EQ(bar_->Label(CSearchToolBar::IDC_ACCESSION_LABEL)->text(), "ACC#: ");
    EXPECT_EQ(bar_->SearchButton()->geometry(), places[8]);
    EXPECT_EQ(bar_->LocalOnlyCheck()->geometry(), places[10]);
    EXPECT_EQ(bar_->IndicatorRect(), places[11]);
    // bottom() is the last row inside the rectangle, so + 1 turns it into an edge. The margin of 7
    // is not scaled, even at 144 dpi.
    EXPECT_EQ(bar_->height(), places[10].bottom() + 1 + 7) << "the lowest control plus 7";
    vqtest::SaveScreenshot("search-toolbar-two-rows-144dpi", *bar_);
}

TEST_F(SearchToolBarTest, LocalOnlyBoxShowsOnlyOnLineAndAlwaysUnchecked)
{
    // Set before Make, because the bar decides on the box's visibility while it is being set up.
    gIsOnline = false;
    Make(false);
    EXPECT_FALSE(bar_->LocalOnlyCheck()->isVisible());
    EXPECT_FALSE(bar_->LocalOnlyCheck()->isChecked());
    // A tick set while the box is hidden shows that ShowLocalOnlyCheck clears the box as well as
    // revealing it.
    bar_->LocalOnlyCheck()->setChecked(true);
    bar_->ShowLocalOnlyCheck(true);
    EXPECT_TRUE(bar_->LocalOnlyCheck()->isVisible());
    EXPECT_FALSE(bar_->LocalOnlyCheck()->isChecked());
    vqtest::SaveScreenshot("search-toolbar-one-row", *bar_);
}

TEST_F(SearchToolBarTest, TypingMarksTheBarAndEnterInEveryFieldPostsOneSearch)
{
    Make(false);
    for (const int id : {CSearchToolBar::IDC_PATIENT_NAME, CSearchToolBar::IDC_PATIENT_ID, CSearchToolBar::IDC_INT_ID,
                         CSearchToolBar::IDC_ACCESSION}) {
        // Each field starts with the flag down, so the flag seen after typing comes from this
        // field and not from the previous one.
        bar_->ResetModified();
        platform::EnterKeyEdit* field = bar_->Field(id);
        QTest::keyClicks(field, "ab");
        EXPECT_TRUE(bar_->IsModified()) << id;
        bar_->ResetModified();
        EXPECT_FALSE(bar_->IsModified());
        // The counter runs on across the four fields, so each round compares with its own starting
        // value.
        const int before = frame_.searches;
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(ToolBarWaitFor([&] { return frame_.searches > before; })) << "field " << id;
        // The wait above ends at the first search. The extra 20 ms and the drained queue give a
        // second, unwanted search time to arrive before the exact count is checked.
        QTest::qWait(20);
        platform::ProcessPostedMessages();
        EXPECT_EQ(frame_.searches, before + 1) << "once, field " << id;
    }
    EXPECT_TRUE(frame_.commands.empty()) << "Enter presses no button";
}

TEST_F(SearchToolBarTest, FieldsDropLineBreaks)
{
    Make(false);
    // The break is removed without a space in its place, so both parts join into one text. setText
    // also shows that a change made by code raises the flag, not only typing.
    bar_->Field(CSearchToolBar::IDC_PATIENT_ID)->setText("12\r\nStudyModality=CT");
    EXPECT_EQ(bar_->FieldText(CSearchToolBar::IDC_PATIENT_ID), "12StudyModality=CT");
    EXPECT_TRUE(bar_->IsModified());
}

TEST_F(SearchToolBarTest, ButtonsAndBoxSendTheirCommandsToTheFrame)
{
    // The box can only be clicked while it is visible, which needs the on-line state before Make.
    gIsOnline = true;
    Make(false);
    QTest::mouseClick(bar_->SearchButton(), Qt::LeftButton);
    QTest::mouseClick(bar_->LastSearchButton(), Qt::LeftButton);
    QTest::mouseClick(bar_->LocalOnlyCheck(), Qt::LeftButton);
    // The list is read straight after the clicks, without waiting, so the commands must be sent
    // directly and not posted.
    EXPECT_EQ(frame_.commands, (std::vector<int>{32782, 11, 35608}));
}

TEST_F(SearchToolBarTest, IndicatorShowsTheMarkOfTheFramesState)
{
    Make(false);
    const QRgb face = bar_->palette().color(QPalette::Button).rgb() | 0xFF000000u;
    const QRgb amber = browserpictures::kLocalSearchingFace.rgb() | 0xFF000000u;
    const QRgb green = browserpictures::kLocalRestInk.rgb() | 0xFF000000u;

    // A set with a single colour means that every pixel of the rectangle is plain button face. The
    // later checks only ask whether a colour occurs, because a mark need not fill the rectangle.
    EXPECT_EQ(IndicatorColours(), std::set<QRgb>{face}) << "nothing outside local-search mode";
    frame_.localMode = true;
    bar_->RedrawBar();
    std::set<QRgb> colours = IndicatorColours();
    EXPECT_TRUE(colours.count(green)) << "image 0 at rest";
    EXPECT_FALSE(colours.count(amber));
    frame_.searching = true;
    bar_->RedrawBar();
    colours = IndicatorColours();
    EXPECT_TRUE(colours.count(amber)) << "image 1 while searching";
    vqtest::SaveScreenshot("search-toolbar-searching", *bar_);
}

TEST(SearchToolBarQuery, FourTextsMakeTheSearch)
{
    struct Case {
        const char* name;
        const char* id;
        const char* intId;
        const char* acc;
        const char* nameLike;
        const char* idLike;
        const char* accLike;
        bool accessionSearch;
    };
    // With nothing typed the name becomes "*", which matches everyone; as soon as another field is
    // filled the name stays empty. A typed name is put in upper case, its comma becomes "^" and
    // "*" is appended, while an ID passes as typed. The short form splits after its first letter:
    // "S1234" gives the name "S*" and the ID "*1234", and "S" alone leaves the ID "*".
    const Case cases[] = {
        {"", "", "", "", "*", "", "", false},
        {"smith,john", "", "", "", "SMITH^JOHN*", "", "", false},
        {"", "12*", "", "", "", "12*", "", false},
        {"", "", "", "A77", "", "", "A77", true},
        // the short form wins over the other three; the accession preference stays up
        {"doe", "99", "S1234", "A77", "S*", "*1234", "", true},
        {"", "", "S", "", "S*", "*", "", false},
    };
    for (const Case& c : cases) {
        const QuickSearchQuery q = CSearchToolBar::QueryFromFields(c.name, c.id, c.intId, c.acc);
        EXPECT_EQ(q.query.PatientNameLike, c.nameLike) << c.name << "|" << c.id << "|" << c.intId << "|" << c.acc;
        EXPECT_EQ(q.query.PatientIDLike, c.idLike) << c.intId;
        EXPECT_EQ(q.query.StudyAccessionNumberLike, c.accLike) << c.acc;
        EXPECT_EQ(q.accessionSearch, c.accessionSearch) << c.acc;
        // The accession text is handed over separately from the query, so "A77" is still found
        // here when the short form has emptied StudyAccessionNumberLike.
        EXPECT_EQ(q.accession, c.accessionSearch ? std::string(c.acc) : std::string());
        EXPECT_EQ(q.query.MaximumResults, "100");
    }
}

// The bar over the stand-in frame, which runs the quick search as the frame does: the record
// from the bar's fields, the changed flag down, one request per server.
class SearchToolBarServerTest : public vqtest::NetManagerFixture {
protected:
    // The order matters: the server runs before its record is made, the services get that record,
    // the frame is built on the view, and the view knows its frame before OnInitialUpdate. The bar
    // comes last because Init needs the frame's handle.
    void SetUp() override
    {
        NetManagerFixture::SetUp();
        gIsOnline = true;
        server_ = &StartServer();
        archive_ = Record("Archive", *server_, false);
        StartServices(&archive_);
        view_ = std::make_unique<CPatientFormView>();
        frame_ = std::make_unique<vqtest::StandInFrame>(*view_);
        frame_->servers.push_back(archive_);
        view_->SetFrame(frame_.get());
        view_->resize(1100, 400);
        view_->OnInitialUpdate();
        bar_ = std::make_unique<CSearchToolBar>();
        ASSERT_TRUE(bar_->Init(frame_->Handle(), false));
        frame_->OnMessage(RWM_SEARCH_MSG(), [this](platform::WPARAM, platform::LPARAM) {
            // The fields are read before the flag is lowered, and the search starts last. The
            // handler reaches the bar through this, so bar_ must exist whenever the message is
            // delivered.
            const QuickSearchQuery search = bar_->GetQueryParameters();
            bar_->ResetModified();
            frame_->Search(search.query);
            return platform::LRESULT(0);
        });
        bar_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bar_.get()));
    }
    void TearDown() override
    {
        // Taken down in reverse: the bar before the frame it reports to, the frame before the view
        // it refers to, and the network fixture last.
        bar_.reset();
        frame_.reset();
        view_.reset();
        gIsOnline = false;
        NetManagerFixture::TearDown();
    }
    void EnterIn(int field)
    {
        // Counting from the current size allows several searches in one test. The wait needs
        // exactly one further completion, which fits the single server in the frame's list.
        const std::size_t before = frame_->completions.size();
        QTest::keyClick(bar_->Field(field), Qt::Key_Return);
        ASSERT_TRUE(ToolBarWaitFor([&] { return frame_->completions.size() == before + 1; }));
    }
    std::string LastQuery() const
    {
        // The options of the latest study list request, or an empty string if there was none, so a
        // find() on it then fails cleanly.
        const auto lists = Requests(*server_, vqtest::kWebStudyList);
        return lists.empty() ? std::string() : lists.back().options;
    }
    std::set<std::string> ListedStudies()
    {
        // A set ignores row order, since only the membership of the list matters; a study listed
        // twice would count once.
        std::set<std::string> uids;
        for (int row = 0; row < view_->List().GetItemCount(); ++row)
            uids.insert(CObjID(view_->List().GetItemData(row)->studyKey).GetUID());
        return uids;
    }

    vqserver::ArchiveTestServer* server_ = nullptr;
    ServerInfo archive_;
    std::unique_ptr<CPatientFormView> view_;
    std::unique_ptr<vqtest::StandInFrame> frame_;
    std::unique_ptr<CSearchToolBar> bar_;
};

TEST_F(SearchToolBarServerTest, ShortFormReachesTheServerAndListsItsMatches)
{
    QTest::keyClicks(bar_->Field(CSearchToolBar::IDC_INT_ID), "S1234");
    ASSERT_TRUE(bar_->IsModified());
    EnterIn(CSearchToolBar::IDC_INT_ID);
    EXPECT_FALSE(bar_->IsModified());
    EXPECT_NE(LastQuery().find("PatientNameLike=S*"), std::string::npos) << LastQuery();
    EXPECT_NE(LastQuery().find("PatientIDLike=*1234"), std::string::npos) << LastQuery();
    // An accession left empty must be absent from the request altogether, not sent as an empty
    // condition.
    EXPECT_EQ(LastQuery().find("StudyAccessionNumberLike"), std::string::npos) << LastQuery();

    // A short form that names a catalogue patient lists exactly the studies it matches.
    const vqserver::Catalogue& holdings = server_->Holdings();
    const vqserver::CatalogueStudy& first = holdings.Studies().front();
    const std::string name = holdings.FindPatient(first.patientID)->name;
    // The last four characters of the ID, or all of it when it has four or fewer: nine characters
    // start at 5, three start at 0.
    const std::string tail = first.patientID.substr(first.patientID.size() > 4 ? first.patientID.size() - 4 : 0);
    std::set<std::string> expected;
    for (const vqserver::CatalogueStudy& study : holdings.Studies()) {
        const vqserver::CataloguePatient* patient = holdings.FindPatient(study.patientID);
        // The length is tested first, because the unsigned subtraction would wrap for an ID
        // shorter than the tail.
        const bool idEnds = study.patientID.size() >= tail.size() &&
                            study.patientID.compare(study.patientID.size() - tail.size(), tail.size(), tail) == 0;
        if (patient != nullptr && !patient->name.empty() && patient->name[0] == name[0] && idEnds)
            expected.insert(study.studyUID);
    }
    // setText replaces the earlier "S1234"; typed keys would be added to it.
    bar_->Field(CSearchToolBar::IDC_INT_ID)->setText(QString::fromStdString(name.substr(0, 1) + tail));
    EnterIn(CSearchToolBar::IDC_INT_ID);
    EXPECT_EQ(ListedStudies(), expected);
}

TEST_F(SearchToolBarServerTest, EmptyFieldsAskForEveryName)
{
    EnterIn(CSearchToolBar::IDC_PATIENT_NAME);
    EXPECT_NE(LastQuery().find("PatientNameLike=*"), std::string::npos) << LastQuery();
    EXPECT_NE(LastQuery().find("MaximumResults=100"), std::string::npos) << LastQuery();
    // Equality relies on the catalogue holding no more studies than the 100 results asked for.
    EXPECT_EQ(ListedStudies().size(), server_->Holdings().Studies().size());
}

}  // namespace
