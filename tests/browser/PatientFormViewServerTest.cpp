// The patient view against the archive test server, logged on through the network layer: the
// stand-in frame sends the frame's study-list requests, the download thread stores the answer in
// the working table, and the view lists it. Expected values come from dcmdump of the catalogue's
// files.

#include "browser/PatientFormView.h"

#include "config/AppState.h"
#include "config/GlobaQueryParameters.h"
#include "foundation/PersonName.h"
#include "foundation/StringUtils.h"
#include "tests/browser/StandInFrame.h"
#include "tests/common/MessageWait.h"
#include "tests/net/NetManagerFixture.h"

#include <QTest>

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// One study as dcmdump reads it from its first file.
struct ServerViewDump {
    // As the file holds it; the list shows it in display form. A value that the file lacks is an
    // empty string here.
    std::string name;
    std::string id;
    std::string birthDate;
    std::string sex;
    std::string date;  // YYYYMMDD
};

// Returns the value of the first dump line that ends in the keyword. A dcmdump line closes with
// the tag's name and has text values in square brackets, as in "(0010,0040) CS [F] # 2, 1
// PatientSex", which gives "F". A line without brackets, as for an empty element, gives an empty
// string, and so does a missing tag.
std::string ServerViewTag(const std::string& dump, const std::string& keyword)
{
    std::size_t start = 0;
    while (start < dump.size()) {
        std::size_t end = dump.find('\n', start);
        // The last line may lack its newline; it then runs to the end of the text.
        if (end == std::string::npos)
            end = dump.size();
        const std::string line = dump.substr(start, end - start);
        start = end + 1;
        // The size is compared first, since the subtraction would wrap around on a line shorter
        // than the keyword.
        if (line.size() < keyword.size() || line.compare(line.size() - keyword.size(), keyword.size(), keyword) != 0)
            continue;
        const auto open = line.find('[');
        const auto close = line.find(']');
        return open == std::string::npos || close == std::string::npos ? std::string()
                                                                       : line.substr(open + 1, close - open - 1);
    }
    return {};
}

ServerViewDump ServerViewDumpOf(const std::filesystem::path& file)
{
    // One run prints just the five wanted tags, and the values are then picked out of the same
    // text.
    const std::string dump =
        vqtest::RunAndCapture({"dcmdump", "-q", "+P", "PatientName", "+P", "PatientID", "+P", "PatientBirthDate", "+P",
                               "PatientSex", "+P", "StudyDate", file.string()});
    return {ServerViewTag(dump, "PatientName"), ServerViewTag(dump, "PatientID"),
            ServerViewTag(dump, "PatientBirthDate"), ServerViewTag(dump, "PatientSex"),
            ServerViewTag(dump, "StudyDate")};
}

// "YYYYMMDD" as the list shows dates.
std::string ServerViewDisplayDate(const std::string& date)
{
    // Turns "20210506" into "05/06/2021"; a text that isn't eight characters long comes back
    // unchanged.
    return date.size() == 8 ? date.substr(4, 2) + "/" + date.substr(6, 2) + "/" + date.substr(0, 4) : date;
}

// Starts the archive server, logs on through the network layer and puts a visible view under a
// test frame. The dumps are taken straight from the catalogue's files, so the expected values
// don't pass through the code under test.
class PatientFormViewServerTest : public vqtest::NetManagerFixture {
protected:
    void SetUp() override
    {
        NetManagerFixture::SetUp();
        gIsOnline = true;
        server_ = &StartServer();
        archive_ = Record("Archive", *server_, false);
        StartServices(&archive_);
        // The first object of the first series speaks for the whole study.
        for (const vqserver::CatalogueStudy& study : server_->Holdings().Studies())
            dumps_[study.studyUID] = ServerViewDumpOf(study.series.front().objects.front().file);
        view_ = std::make_unique<CPatientFormView>();
        frame_ = std::make_unique<vqtest::StandInFrame>(*view_);
        frame_->servers.push_back(archive_);
        view_->SetFrame(frame_.get());
        view_->resize(1100, 400);
        view_->show();
        // The window must really be on screen before the view's first update and the searches run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
        view_->OnInitialUpdate();
    }
    void TearDown() override
    {
        // The frame was built on a reference to the view, so it goes first; the services stop
        // last.
        frame_.reset();
        view_.reset();
        NetManagerFixture::TearDown();
    }

    // Runs a search to its completion and the list's fill.
    void Search(const std::function<void(GlobaQueryParameters&)>& criteria)
    {
        GlobaQueryParameters search("Search");
        // The name pattern matches everyone, so a criterion added by the caller is what narrows
        // the search.
        search.PatientNameLike = "*";
        criteria(search);
        // The count is taken before the search is sent, so the wait ends on this search's
        // completion and not on an earlier one.
        const std::size_t before = frame_->completions.size();
        ASSERT_EQ(frame_->Search(search), 1);
        ASSERT_TRUE(vqtest::WaitFor([&] { return frame_->completions.size() == before + 1; }));
    }
    std::string Cell(int row, int columnId)
    {
        const platform::ReportRow* cells = view_->List().Model().Row(row);
        const int column = view_->List().FindColumnById(columnId, false);
        return cells != nullptr && column > 0 ? cells->texts[static_cast<std::size_t>(column)] : "<none>";
    }
    std::string StudyUIDOf(int row) { return CObjID(view_->List().GetItemData(row)->studyKey).GetUID(); }
    // A set, so comparisons look at which studies are listed and ignore the row order.
    std::set<std::string> ListedStudies()
    {
        std::set<std::string> uids;
        for (int row = 0; row < view_->List().GetItemCount(); ++row)
            uids.insert(StudyUIDOf(row));
        return uids;
    }

    // Not owned; it points at the server that StartServer returned by reference.
    vqserver::ArchiveTestServer* server_ = nullptr;
    ServerInfo archive_;
    // Keyed by study UID, the same value that is read back from a row.
    std::map<std::string, ServerViewDump> dumps_;
    std::unique_ptr<CPatientFormView> view_;
    std::unique_ptr<vqtest::StandInFrame> frame_;
};

}  // namespace

TEST_F(PatientFormViewServerTest, ASearchFillsTheListWithEveryCatalogueStudy)
{
    Search([](GlobaQueryParameters&) {});
    bool queried = false;
    // The search text is looked for in the server's own log, which proves that the rows come from
    // a query and not from data left in the working table.
    for (const vqserver::LogEntry& entry : server_->RequestLog())
        queried = queried || entry.options.find("PatientNameLike=*") != std::string::npos;
    EXPECT_TRUE(queried) << "the request log holds the search's query text";

    const auto& holdings = server_->Holdings();
    ASSERT_EQ(view_->List().GetItemCount(), static_cast<int>(holdings.Studies().size()));
    EXPECT_EQ(frame_->statusText,
              StrFormat("Patients: %zu   Studies: %zu", holdings.Patients().size(), holdings.Studies().size()));
    for (int row = 0; row < view_->List().GetItemCount(); ++row) {
        // A row whose study isn't in the catalogue makes the lookup throw, which fails the test.
        const ServerViewDump& dump = dumps_.at(StudyUIDOf(row));
        SCOPED_TRACE(StudyUIDOf(row));
        // Values a file lacks are filled in by the archive; those that it has must agree.
        // The list shows names in display form ("Family, Given").
        if (!dump.name.empty())
            EXPECT_EQ(Cell(row, 4), MakeNicePersonName(dump.name));
        if (!dump.id.empty())
            EXPECT_EQ(Cell(row, 5), dump.id);
        if (dump.birthDate.size() == 8)
            EXPECT_EQ(Cell(row, 6), ServerViewDisplayDate(dump.birthDate));
        if (!dump.sex.empty())
            EXPECT_EQ(Cell(row, 7), dump.sex);
        if (dump.date.size() == 8)
            EXPECT_EQ(Cell(row, 10), ServerViewDisplayDate(dump.date));
        EXPECT_EQ(Cell(row, 12), "Archive");
        // No study was downloaded, so every row is expected to be remote.
        EXPECT_EQ(Cell(row, 15), "Remote");
    }

    // One row per patient.
    gDataFromINI->LinePerStudyPatientList = false;
    Search([](GlobaQueryParameters&) {});
    // The rows now follow the patients, while the status text still counts every study.
    EXPECT_EQ(view_->List().GetItemCount(), static_cast<int>(holdings.Patients().size()));
    EXPECT_EQ(frame_->statusText,
              StrFormat("Patients: %zu   Studies: %zu", holdings.Patients().size(), holdings.Studies().size()));
    // The setting is global, so the test puts back the form it started with.
    gDataFromINI->LinePerStudyPatientList = true;
}

TEST_F(PatientFormViewServerTest, TheLastSearchFiltersWhatTheServerDoesNot)
{
    // The dates of the catalogue, to choose a range and a last-days count inside them.
    std::vector<std::string> dates;
    for (const auto& [uid, dump] : dumps_)
        dates.push_back(dump.date);
    std::sort(dates.begin(), dates.end());
    // The middle of the sorted dates leaves studies on both sides. It must be a full date, because
    // its parts are cut out as numbers below.
    const std::string from = dates[dates.size() / 2];
    const std::string to = dates.back();
    // Works out the wanted studies from the dumps, so the view's filter is compared with an
    // independent one.
    const auto expected = [&](const std::function<bool(const ServerViewDump&)>& keep) {
        std::set<std::string> uids;
        for (const auto& [uid, dump] : dumps_)
            if (keep(dump))
                uids.insert(uid);
        return uids;
    };

    // A range travels as two dates with a tab between them. Dates written YYYYMMDD sort as plain
    // strings, so the comparison below needs no conversion.
    Search([&](GlobaQueryParameters& q) { q.StudyDate = from + "\t" + to; });
    EXPECT_EQ(ListedStudies(), expected([&](const ServerViewDump& d) { return d.date >= from && d.date <= to; }));
    EXPECT_LT(ListedStudies().size(), dumps_.size()) << "the server sent every study";

    Search([&](GlobaQueryParameters& q) { q.PatientSex = "F"; });
    EXPECT_EQ(ListedStudies(), expected([](const ServerViewDump& d) { return d.sex == "F"; }));

    // The last days from today back to the middle date.
    std::tm t{};
    t.tm_year = std::stoi(from.substr(0, 4)) - 1900;
    t.tm_mon = std::stoi(from.substr(4, 2)) - 1;
    t.tm_mday = std::stoi(from.substr(6, 2));
    // Lets mktime find out whether summer time held on that date.
    t.tm_isdst = -1;
    // The division drops the part of today that has passed, and the 1 counts today itself. With a
    // date ten days back and the time 15:00, 10.6 becomes 10 and the count is 11.
    const long days = static_cast<long>((std::time(nullptr) - std::mktime(&t)) / 86400) + 1;
    Search([&](GlobaQueryParameters& q) { q.StudyLastDays = std::to_string(days); });
    EXPECT_EQ(ListedStudies(), expected([&](const ServerViewDump& d) { return d.date >= from; }));
}

TEST_F(PatientFormViewServerTest, ASecondAnswerUpdatesTheListInPlace)
{
    Search([](GlobaQueryParameters&) {});
    ASSERT_GE(view_->List().GetItemCount(), 2);
    view_->List().SelectRow(1);
    // The record's address is kept, to tell a row that was updated from one that was removed and
    // added again.
    LS_item* selected = view_->List().GetItemData(1);
    const std::string uid = StudyUIDOf(1);
    server_->SetStudyStatus(uid, "DICTATED");
    server_->SetStudyField(uid, "HoldReason", "Waiting");

    // The second answer is merged, as the frame's reload does, with the changed study named.
    frame_->reloadOnCompletion = true;
    frame_->changedStudies = {{selected->studyKey, 1}};
    Search([](GlobaQueryParameters&) {});
    EXPECT_EQ(view_->List().GetItemData(1), selected) << "the row is updated in place";
    EXPECT_EQ(view_->List().SelectedRow(), 1);
    EXPECT_EQ(Cell(1, 14), "DICTATED");
    EXPECT_EQ(selected->markerBits, 2) << "held";
    // The status record is posted and not sent, so it reaches the frame once the queue has run.
    platform::ProcessPostedMessages();
    ASSERT_EQ(frame_->statusRecords.size(), 1u) << "the changed study's record reached the frame";
    EXPECT_EQ(frame_->statusRecords[0].holdText, "Waiting");

    // Urgent and discordance values change the marks.
    server_->SetStudyField(uid, "UrgentActionNeeded", "TRUE");
    Search([](GlobaQueryParameters&) {});
    // The held mark's 2 stays and the urgent mark adds 1. The same record is read a third time, so
    // this merge too has kept the row.
    EXPECT_EQ(selected->markerBits, 3);
}
