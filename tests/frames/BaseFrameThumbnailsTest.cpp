// The frame decides which patient and study its study list shows when a patient becomes
// current, and with which server record the study view loads it.

#include "browser/PatientFormView.h"
#include "browser/StudyFormView.h"
#include "browser/CS_item.h"
#include "browser/VostList1.h"
#include "browser/VostListCtrlCustom.h"
#include "cache/DownloadTables.h"
#include "config/AppState.h"
#include "cache/DownloadCodes.h"
#include "cache/DownloadItem.h"
#include "frames/BaseFrame.h"
#include "frames/BaseFrameCommands.h"
#include "frames/FrameSearchMessages.h"
#include "frames/FrameSteps.h"
#include "imaging/AImage.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "net/NetManager.h"
#include "tests/cache/ImageRecordTestSupport.h"
#include "tests/common/LogCapture.h"
#include "tests/common/MessageWait.h"
#include "tests/frames/FrameTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace {

// A frame whose study view is the real study list (the frame's own may still be a stand-in).
class ThumbnailsTestFrame : public CBaseFrame {
public:
    using CBaseFrame::CBaseFrame;

protected:
    // Kinds other than Study go to the base class. The study view is the real list, so the tests
    // can cast GetStudyView() to CStudyFormView and read which patient and study it holds.
    QWidget* CreateFormView(FrameView kind, QWidget* parent) override
    {
        if (kind != FrameView::Study)
            return CBaseFrame::CreateFormView(kind, parent);
        auto* view = new CStudyFormView(parent);
        // The return type is a plain QWidget*, so the link back to the frame is made here, while
        // the concrete type is still known.
        view->SetFrame(this);
        return view;
    }
};

// Builds a patient that belongs to "Archive", with one study whose UID is the patient's plus ".1",
// so "PAT1" gets study "PAT1.1". Only the study takes the server argument. The caller owns the
// result and must keep it alive as long as an LS_item points at it.
std::unique_ptr<APatient> ThumbnailsTestPatient(const std::string& id, const std::string& server)
{
    auto patient = std::make_unique<APatient>(CObjID("Archive", "", id), "/tmp/none/", "/tmp/none/");
    auto study = std::make_unique<AStudy>();
    study->id = CObjID(server, "", id + ".1");
    // The study moves into the patient here. Callers reach it afterwards through studies.front().
    patient->AddStudy(std::move(study));
    return patient;
}

}  // namespace

TEST(BaseFrameThumbnails, WithoutARowOrAnActivePatientNothingIsLoaded)
{
    vqtest::TempDir dir;
    vqtest::LogCapture log(dir);
    vqbaseframe::FrameEnvironment env;
    ThumbnailsTestFrame* frame = env.Make<ThumbnailsTestFrame>(0);
    ASSERT_NE(frame, nullptr);
    auto* view = dynamic_cast<CStudyFormView*>(frame->GetStudyView());
    ASSERT_NE(view, nullptr);
    // An LPARAM of zero means there is no row at all. The handler's numbered log lines tell the
    // early exits apart: this one must leave through "Return 1", with no patient in the study
    // view.
    frame->OnLoadPatientThumbnails(0, 0);
    EXPECT_TRUE(log.Has("Return 1 from CBaseFrame::OnLoadPatientThumbnails(WPARAM wParam, LPARAM lParam)"));
    EXPECT_EQ(view->GetCurrentPatient(), nullptr);
    LS_item empty;
    // Here a row exists but no patient was put into it, so the handler gets past the first check
    // and leaves through the second.
    frame->OnLoadPatientThumbnails(0, reinterpret_cast<platform::LPARAM>(&empty));
    EXPECT_TRUE(log.Has("Return 2 from CBaseFrame::OnLoadPatientThumbnails(WPARAM wParam, LPARAM lParam)"));
}

TEST(BaseFrameThumbnails, ARowShowsItsPatientAndStudyAndAsksForTheirDownloadState)
{
    vqtest::TempDir dir;
    vqtest::LogCapture log(dir);
    vqbaseframe::FrameEnvironment env;
    ThumbnailsTestFrame* frame = env.Make<ThumbnailsTestFrame>(0);
    ASSERT_NE(frame, nullptr);
    auto* view = dynamic_cast<CStudyFormView*>(frame->GetStudyView());
    ASSERT_NE(view, nullptr);
    std::unique_ptr<APatient> patient = ThumbnailsTestPatient("PAT1", "Archive");
    LS_item row;
    row.patient = patient.get();
    // The row names its study by key, so the key is taken from the patient's own study. The view
    // must report the same key back below.
    row.studyKey = patient->studies.front()->id.GetKey();
    frame->OnLoadPatientThumbnails(0, reinterpret_cast<platform::LPARAM>(&row));
    ASSERT_NE(view->GetCurrentPatient(), nullptr);
    EXPECT_EQ(view->GetCurrentPatient()->id.GetUID(), "PAT1");
    EXPECT_EQ(view->GetCurrentStudyKey(), row.studyKey);
    // The request for the download state is seen only through its trace. The trace ends in the
    // patient's key, so a request for some other patient would not match.
    EXPECT_TRUE(log.Has("Call UpdatePatientStudyDownloadedState(pPatient) for patient " + patient->id.GetKey()));
    EXPECT_TRUE(log.Has("Exit from CBaseFrame::OnLoadPatientThumbnails(WPARAM wParam, LPARAM lParam)"));
    // The steps find the study view's copy of the patient.
    EXPECT_EQ(frame->FindStudyViewPatient(patient->id), view->GetCurrentPatient());
    EXPECT_TRUE(frame->StudyViewHasPatient());
}

// The lookup goes by nickname. A known name returns its own entry. An unknown name and an empty
// one both return the "Off-line" record, so a caller gets a usable record in each of these cases.
TEST(BaseFrameThumbnails, AStudyOfAServerTheFrameDoesNotKnowGetsTheOffLineRecord)
{
    vqbaseframe::FrameEnvironment env;
    ThumbnailsTestFrame* frame = env.Make<ThumbnailsTestFrame>(0);
    ASSERT_NE(frame, nullptr);
    ServerInfo archive;
    archive.nickname = "Archive";
    archive.host = "127.0.0.1";
    // The entry goes straight into the frame's own list, and the first lookup below proves that by
    // returning its host.
    frame->GetServerList().push_back(archive);
    EXPECT_EQ(frame->GetServerByName("Archive").host, "127.0.0.1");
    EXPECT_EQ(frame->GetServerByName("Elsewhere").nickname, "Off-line");
    EXPECT_EQ(frame->GetServerByName("").nickname, "Off-line");
}

TEST(BaseFrameThumbnails, InDiscModeTheDownloadStateIsNotAsked)
{
    vqtest::TempDir dir;
    vqtest::LogCapture log(dir);
    vqbaseframe::FrameEnvironment env;
    ThumbnailsTestFrame* frame = env.Make<ThumbnailsTestFrame>(0);
    ASSERT_NE(frame, nullptr);
    // The mode is set before the row is loaded, because the handler decides during that call
    // whether to ask for the download state.
    frame->SetDicomdirMode(true, true);
    std::unique_ptr<APatient> patient = ThumbnailsTestPatient("PAT2", "Archive");
    LS_item row;
    row.patient = patient.get();
    row.studyKey = patient->studies.front()->id.GetKey();
    frame->OnLoadPatientThumbnails(0, reinterpret_cast<platform::LPARAM>(&row));
    // The search leaves out the patient key, so a request for any patient would fail the test. The
    // exit trace checked next shows that the handler ran to its end and did not merely return
    // early.
    EXPECT_EQ(log.Text().find("Call UpdatePatientStudyDownloadedState"), std::string::npos);
    EXPECT_TRUE(log.Has("Exit from CBaseFrame::OnLoadPatientThumbnails(WPARAM wParam, LPARAM lParam)"));
    auto* view = dynamic_cast<CStudyFormView*>(frame->GetStudyView());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->GetCurrentPatient(), nullptr);
    // Leaving out the download state must not keep the patient from being shown.
    EXPECT_EQ(view->GetCurrentPatient()->id.GetUID(), "PAT2");
}

// The image frame holds PAT3 while the clicked row names PAT4. View mode 3 must show PAT3 and view
// mode 1 must show PAT4, with the same row passed both times.
TEST(BaseFrameThumbnails, InALightBoxWithTheListTheImageFramesPatientWinsOverTheRow)
{
    vqbaseframe::FrameEnvironment env;
    ThumbnailsTestFrame* frame = env.Make<ThumbnailsTestFrame>(0);
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->GetImageFrame(), nullptr);
    std::unique_ptr<APatient> shown = ThumbnailsTestPatient("PAT3", "Archive");
    std::unique_ptr<APatient> clicked = ThumbnailsTestPatient("PAT4", "Archive");
    frame->GetImageFrame()->SaveFullPatient(shown.get());
    LS_item row;
    row.patient = clicked.get();
    row.studyKey = clicked->studies.front()->id.GetKey();
    auto* view = dynamic_cast<CStudyFormView*>(frame->GetStudyView());
    ASSERT_NE(view, nullptr);
    // Mode 3 runs first, so the pass with mode 1 must also replace the PAT3 left in the view by
    // the pass before. The mode is streamed into each check to tell which pass failed.
    for (const int mode : {3, 1}) {
        frame->SetViewMode(mode);
        frame->OnLoadPatientThumbnails(0, reinterpret_cast<platform::LPARAM>(&row));
        ASSERT_NE(view->GetCurrentPatient(), nullptr) << mode;
        EXPECT_EQ(view->GetCurrentPatient()->id.GetUID(), mode == 3 ? "PAT3" : "PAT4") << mode;
    }
}

TEST(BaseFrameThumbnails, TheCountsUnderAStudysThumbnailsFollowTheFilesPresentInTheCache)
{
    vqtest::TempDir dir;
    // With a clinical-context link up outside search-local mode every image counts as present;
    // an earlier test may have left the link up.
    const bool linked = IsCCOWLinkActive();
    SetCCOWLinkActive(false);
    vqbaseframe::FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 700, 500);
    ASSERT_NE(frame, nullptr);
    CStudyFormView* view = frame->GetStudyView();
    ASSERT_NE(view, nullptr);
    // One series of two images, the first of them in the cache folder.
    std::unique_ptr<APatient> patient = ThumbnailsTestPatient("PAT5", "Archive");
    // The patient keeps owning the study, so this raw pointer is good for as long as the patient
    // lives.
    AStudy* study = patient->studies.front().get();
    auto series = std::make_unique<ASeries>();
    series->SeriesInstanceUID = "PAT5.1.1";
    series->SeriesDescription = "Axial";
    // AddSeries takes the series over and hands back a plain pointer, through which the images are
    // added below.
    ASeries* added = study->AddSeries(std::move(series));
    std::vector<std::string> files;
    for (int i = 0; i < 2; ++i) {
        auto image = std::make_unique<AImage>();
        image->ImageSopUID = "PAT5.1.1." + std::to_string(i + 1);
        image->objectKind = kObjectImage;
        image->fileName = image->ImageSopUID + ".dcm";
        image->fullLocalPath = dir.str() + "/" + image->fileName;
        // The path is noted before the image is moved into the series, since the local pointer is
        // empty after that.
        files.push_back(image->fullLocalPath);
        added->AddImage(std::move(image));
    }
    // The stream is a temporary, so the file is written and closed by the end of this statement
    // and exists before the row is loaded. With files[1] still absent the count must be 1 of 2.
    std::ofstream(files[0]) << "DICM";
    // The row selected in the patient list: its study opens in the study list.
    LS_item row;
    row.patient = patient.get();
    row.studyKey = study->id.GetKey();
    frame->OnLoadPatientThumbnails(0, reinterpret_cast<platform::LPARAM>(&row));
    view->show();
    vqbaseframe::PumpFrames();
    CVostList1& list = view->List();
    list.SetContentReady(true);
    vqbaseframe::PumpFrames();
    // Searches the list afresh at each call, so no item pointer is kept across a refresh that may
    // lay the list out again. Items without a series are passed over. The patient has a single
    // series, so the first hit is the right one.
    auto seriesItem = [&]() -> const CS_item* {
        CVostList1::Position position = 0;
        for (CS_item* item = list.GetFirstCSItem(position); item != nullptr; item = list.GetNextCSItem(position))
            if (item->series != nullptr)
                return item;
        return nullptr;
    };
    // The checks below dereference the result, so a list without a series item has to stop the
    // test here.
    ASSERT_NE(seriesItem(), nullptr);
    EXPECT_EQ(seriesItem()->availableImages, 1);
    EXPECT_EQ(seriesItem()->totalImages, 2);
    // Kept as the picture of the "1/2" state, to be compared with the one taken after the second
    // file has arrived.
    const QImage partly = list.grab().toImage();

    // Nothing changed for another study: the list is not laid out again.
    const int passes = list.LayoutPassCount();
    // Neither of these two calls may cause a layout pass. The first names a study that is not
    // shown. The second names the shown study, but its files are unchanged and the count is still
    // 1 of 2.
    frame->RefreshStudyThumbnailCounts(CObjID("Archive", "", "OTHER.1"));
    frame->RefreshStudyThumbnailCounts(study->id);
    vqbaseframe::PumpFrames();
    EXPECT_EQ(list.LayoutPassCount(), passes);

    // The second file arrives: "1/2" becomes "2".
    std::ofstream(files[1]) << "DICM";
    // The same call as before, but now a recount finds both files, so the item must change and the
    // pass count must rise above the noted one.
    frame->RefreshStudyThumbnailCounts(study->id);
    vqbaseframe::PumpFrames();
    EXPECT_EQ(seriesItem()->availableImages, 2);
    EXPECT_TRUE(seriesItem()->clickable);
    EXPECT_GT(list.LayoutPassCount(), passes);
    const QImage complete = list.grab().toImage();
    // The item's numbers could be right while the screen still shows the old text, so the painted
    // pictures are compared as well.
    EXPECT_NE(complete, partly);
    // The pictures are written only when the environment variable is set. The outcome of the test
    // does not depend on them.
    if (const char* keep = std::getenv("VQ_SCREENSHOT_DIR")) {
        partly.save(QString::fromStdString(std::string(keep) + "/thumbs_partly.png"));
        complete.save(QString::fromStdString(std::string(keep) + "/thumbs_complete.png"));
    }
    // The link flag outlives this test, so the value found at the start is put back for those that
    // follow.
    SetCCOWLinkActive(linked);
}

namespace {

// A frame's study list beside the real cache writer on a cache database of the test's own.
class ThumbnailsCacheStateTest : public vqtest::CacheDatabaseTest {
protected:
    // The base fixture goes first because the tables are created in its database. The link is
    // switched off so that the counts come from the files, and its earlier value is kept for
    // TearDown.
    void SetUp() override
    {
        CacheDatabaseTest::SetUp();
        CreateAllTables();
        InitStudyDownloadedStates();
        linked_ = IsCCOWLinkActive();
        SetCCOWLinkActive(false);
    }
    // The order matters: the cache writer's thread ends first, then the manager, then the messages
    // they may have left are drained. Only after that is the table of study states freed, which
    // the writer would otherwise still fill. The database fixture goes last.
    void TearDown() override
    {
        NetManager::FreeInstanceCacheProcessThread();
        NetManager::FreeInstance();
        platform::DrainPostedMessages();
        FreeStudyDownloadedStates();
        SetCCOWLinkActive(linked_);
        CacheDatabaseTest::TearDown();
    }
    // A study of the patient with one series of `images` images, the first `present` of them
    // in the cache folder and listed cached in the cache index; `complete` is the study's
    // local status the cache writer left.
    AStudy* AddStudy(APatient& patient, const std::string& uid, int images, int present, bool complete)
    {
        auto study = std::make_unique<AStudy>();
        study->id = CObjID("Archive", "", uid);
        // The patient owns the study from here on, and the returned pointer is valid only while
        // the patient lives.
        AStudy* added = patient.AddStudy(std::move(study));
        auto series = std::make_unique<ASeries>();
        series->SeriesInstanceUID = uid + ".1";
        ASeries* s = added->AddSeries(std::move(series));
        std::vector<vqtest::GlobbRow> rows;
        for (int i = 0; i < images; ++i) {
            auto image = std::make_unique<AImage>();
            image->ImageSopUID = uid + ".1." + std::to_string(i + 1);
            image->objectKind = kObjectImage;
            image->fileName = image->ImageSopUID + ".dcm";
            image->fullLocalPath = dir_.str() + "/" + image->fileName;
            // The first `present` images get a file and the value 4 in their index row, the others
            // get no file and -1. With images 2 and present 1, image 1 is on disk with 4 and image
            // 2 is missing with -1.
            if (i < present)
                std::ofstream(image->fullLocalPath) << "DICM";
            // The row copies the names out of the image, so it has to be built before the image is
            // moved into the series.
            rows.push_back(
                vqtest::GlobbRow{s->SeriesInstanceUID, image->ImageSopUID, image->fileName, 1, i < present ? 4 : -1});
            s->AddImage(std::move(image));
        }
        // The study's status comes from `complete` alone and is not worked out from the counts, so
        // the caller must pass values that agree, such as 2, 2, true or 2, 1, false.
        vqtest::AddCachedStudy(added->id, patient.id.GetUID(), complete ? 1 : 0);
        AddGlobbRows("CACHE_GLOBB", 0, added->id, rows);
        return added;
    }
    // Delivers the frame's messages (the cache writer asks the frame for its monitor) until the
    // cache writer's state of every study is there; nothing is painted meanwhile.
    static bool WaitForStates(const std::vector<const AStudy*>& studies)
    {
        // The condition is tried again and again, and each round delivers the posted messages
        // first. Without that the writer would get no answer from the frame and the states would
        // not come.
        return vqtest::WaitFor([&] {
            platform::ProcessPostedMessages();
            StudyDownloadedState state;
            // Only the presence of each state is checked, its content is ignored. One missing
            // study sends the wait into another round, so success means that all of them were
            // found in the same round.
            for (const AStudy* study : studies)
                if (!FindStudyDownloadedState(study->id.GetKey(), state))
                    return false;
            return true;
        });
    }

    bool linked_ = false;
};

}  // namespace

TEST_F(ThumbnailsCacheStateTest, ASelectedPatientRowShowsItsStudiesDownloadedOrPartlyAndALaterAnswerRedrawsThem)
{
    vqbaseframe::FrameEnvironment env;
    ASSERT_TRUE(NetManager::CreateInstance("", dir_.str(), dbPath_, "", 1));
    ASSERT_NE(NetManager::GetCacheProcessThread(), nullptr);
    CBaseFrame* frame = env.Make(0, 700, 700);
    ASSERT_NE(frame, nullptr);
    auto patient = std::make_unique<APatient>(CObjID("Archive", "", "PAT6"), dir_.str() + "/", dir_.str() + "/");
    // Two studies of one patient side by side: the first has 2 of 2 images and a complete status,
    // the second has 1 of 2 and an incomplete one.
    const AStudy* whole = AddStudy(*patient, "PAT6.1", 2, 2, true);
    const AStudy* partly = AddStudy(*patient, "PAT6.2", 2, 1, false);

    LS_item row;
    row.patient = patient.get();
    // The row selects only the partly cached study, yet the states of both are awaited, because
    // the list is expected to show all the patient's studies.
    row.studyKey = partly->id.GetKey();
    frame->OnLoadPatientThumbnails(0, reinterpret_cast<platform::LPARAM>(&row));
    // The wait comes before the view is shown, so the first painting already has the states to
    // draw from.
    ASSERT_TRUE(WaitForStates({whole, partly}));
    CStudyFormView* view = frame->GetStudyView();
    view->show();
    vqbaseframe::PumpFrames();

    CVostList1& list = view->List();
    // Finds the middle of a study's circle in the coordinates of a grabbed picture. The item's
    // rectangle counts from below the header while the grab includes it, hence the added header
    // height. The result is empty when the study has no item or its item has no circle yet.
    auto circleCentre = [&](const std::string& key) -> std::optional<QPoint> {
        for (const auto& item : list.Items())
            if (item != nullptr && item->study != nullptr && item->study->id.GetKey() == key && item->progressCircle)
                return item->progressCircle->center() + QPoint(0, list.Header()->height());
        return std::nullopt;
    };
    // Grabs the list anew each time, so it reads what is painted now. RGB32 has no alpha, which
    // leaves only the colour to compare.
    auto colourAt = [&](const QPoint& at) {
        return list.grab().toImage().convertToFormat(QImage::Format_RGB32).pixelColor(at);
    };
    const std::optional<QPoint> wholeAt = circleCentre(whole->id.GetKey());
    const std::optional<QPoint> partlyAt = circleCentre(partly->id.GetKey());
    ASSERT_TRUE(wholeAt && partlyAt);
    EXPECT_EQ(colourAt(*wholeAt), list.StatusColourOf(CVostList1::kCached));
    // The partly cached circle is a pie from 12 o'clock on its own background.
    const QColor partlyColour = colourAt(*partlyAt);
    // The partly cached study must look neither complete nor as if nothing were drawn, so its
    // centre has to differ from both colours.
    EXPECT_NE(partlyColour, list.StatusColourOf(CVostList1::kCached));
    EXPECT_NE(partlyColour, list.BackgroundColour());

    // The missing image arrives and the study is complete; the lists' reload asks for the
    // states again. Its answer draws the circle anew and counts the files
    // under the thumbnail again: "1/2" becomes "2".
    const std::string missing = partly->series.front()->images.back()->fullLocalPath;
    std::ofstream(missing) << "DICM";
    // What the download thread and the cache writer leave for the arrived image.
    AddStudyCachedImages(partly->id.GetKey(), 1);
    // There is no WHERE clause, but the rows of the complete study already hold 4, so only the
    // missing image's row really changes. The same goes for the study status in the next update.
    Exec("UPDATE CACHE_GLOBB SET IsItemCached = 4");
    Exec("UPDATE CACHE_GLOBA SET StudyLocalStatus = 1");
    // The two studies have a series each, so the item is matched by its study's key. The answer -1
    // means no such item was found and cannot be mistaken for a count.
    auto seriesCount = [&]() {
        CVostList1::Position position = 0;
        for (CS_item* item = list.GetFirstCSItem(position); item != nullptr; item = list.GetNextCSItem(position))
            if (item->series != nullptr && item->series->study->id.GetKey() == partly->id.GetKey())
                return item->availableImages;
        return -1;
    };
    // The file is on disk by now, but the item still holds the old count. This shows that the
    // later change comes from the answer to the request and not from the file's mere arrival.
    EXPECT_EQ(seriesCount(), 1);
    frame->UpdatePatientStudyDownloadedState(nullptr, true);
    // The answer comes from the cache writer at a time of its own, so frames are pumped until both
    // the circle and the count are right. Checking just one of them could pass halfway through the
    // update.
    EXPECT_TRUE(vqtest::WaitFor([&] {
        vqbaseframe::PumpFrames();
        return colourAt(*partlyAt) == list.StatusColourOf(CVostList1::kCached) && seriesCount() == 2;
    })) << seriesCount();
    if (const char* keep = std::getenv("VQ_SCREENSHOT_DIR"))
        list.grab().save(QString::fromStdString(std::string(keep) + "/thumbs_states.png"));
}

TEST(BaseFrameThumbnails, AnArrivedThumbnailRedrawsThatSeriesPictureOnly)
{
    vqtest::TempDir dir;
    vqbaseframe::FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 700, 500);
    ASSERT_NE(frame, nullptr);
    // A study of two image series whose images are cached, neither thumbnail in the patient's
    // folder yet.
    const std::string folder = dir.str() + "/";
    auto patient = std::make_unique<APatient>(CObjID("Archive", "", "PAT7"), folder, folder);
    auto made = std::make_unique<AStudy>();
    made->id = CObjID("Archive", "", "PAT7.1");
    AStudy* study = patient->AddStudy(std::move(made));
    // Both series get one image with its file present, so their counts are complete from the start
    // and do not disturb the comparison of the pictures.
    for (const char* uid : {"PAT7.1.1", "PAT7.1.2"}) {
        auto series = std::make_unique<ASeries>();
        series->SeriesInstanceUID = uid;
        auto image = std::make_unique<AImage>();
        image->ImageSopUID = std::string(uid) + ".1";
        image->objectKind = kObjectImage;
        image->fileName = image->ImageSopUID + ".dcm";
        image->fullLocalPath = folder + image->fileName;
        std::ofstream(image->fullLocalPath) << "DICM";
        series->AddImage(std::move(image));
        study->AddSeries(std::move(series));
    }
    LS_item row;
    row.patient = patient.get();
    row.studyKey = study->id.GetKey();
    frame->OnLoadPatientThumbnails(0, reinterpret_cast<platform::LPARAM>(&row));
    CStudyFormView* view = frame->GetStudyView();
    view->show();
    vqbaseframe::PumpFrames();
    CVostList1& list = view->List();
    list.SetContentReady(true);
    vqbaseframe::PumpFrames();
    // Both pictures are converted to the same format, since the raw pixel values are compared one
    // by one further down.
    const QImage before = list.grab().toImage().convertToFormat(QImage::Format_RGB32);

    // The first series' thumbnail arrives (a red picture written with Qt) and its request's
    // completion runs the thumbnail's batch with flag 1.
    QImage red(85, 85, QImage::Format_RGB32);
    red.fill(QColor(200, 0, 0));
    // The file is named after the series UID and lies in the patient's folder, where the update
    // for that series is to find it.
    ASSERT_TRUE(red.save(QString::fromStdString(folder + "PAT7.1.1.jpg"), "JPG"));
    // The study is taken from the view's own copy of the patient, not from the one built above.
    // The batch works on this copy and the arrival mark is checked on it.
    AStudy* shown = view->GetCurrentPatient()->studies.front().get();
    auto batch = std::make_unique<CBaseFrameCommands>(shown);
    batch->Add(std::make_unique<CCmdUpdateThumbnailImage>("PAT7.1.1"));
    CDownloadItem item(REQUEST_IMAGE_THUMBNAIL);
    // The completion record has to be made while the batch is still held here, because Adopt takes
    // it over on the next line. After that the batch is known only by its id.
    item.Requesters.front() = batch->MakeCompletionRecord(frame->GetBatchWindow(), 1);
    const std::uint64_t id = CBaseFrameCommands::Adopt(std::move(batch), frame->GetBatchWindow());
    // The mark is set before the requesters are told, since it is the result they receive: 1
    // stands for the thumbnail having arrived.
    item.DoneMark = 1;
    item.NotifyRequesters();
    vqbaseframe::PumpFrames();
    // The batch must be gone once its completion has run, so nothing may go on using it after the
    // pump.
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(id));
    EXPECT_TRUE(shown->FindSeries("PAT7.1.1", nullptr)->ThumbnailArrived);
    EXPECT_TRUE(frame->IsReloadListsPending());

    const QImage after = list.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const char* keep = std::getenv("VQ_SCREENSHOT_DIR")) {
        before.save(QString::fromStdString(std::string(keep) + "/thumb_before.png"));
        after.save(QString::fromStdString(std::string(keep) + "/thumb_after.png"));
    }
    ASSERT_EQ(before.size(), after.size());
    QRect changed;
    int red_ = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (before.pixel(x, y) != after.pixel(x, y)) {
                // Grows a bounding rectangle around every differing pixel. It starts out empty, so
                // it stays empty if the two pictures are equal.
                changed |= QRect(x, y, 1, 1);
                const QColor c = after.pixelColor(x, y);
                // JPEG is lossy, so the pixels need not be exactly (200, 0, 0). Limits are used
                // instead of an equal colour.
                red_ += c.red() > 150 && c.green() < 60 && c.blue() < 60 ? 1 : 0;
            }
    // The new picture is the first series' and nothing beside it changed: the second
    // series' picture to its right is as it was.
    ASSERT_FALSE(changed.isEmpty());
    // More than 3600 of the picture's 85 x 85 = 7225 pixels must have turned red, which leaves
    // room for scaling and for a frame around it.
    EXPECT_GT(red_, 60 * 60);
    EXPECT_LE(changed.width(), CStudyFormView::kThumbnailSize + 10);
    EXPECT_LE(changed.height(), CStudyFormView::kThumbnailSize + 10);
    // The changed area must begin within the left half of the first thumbnail's width. Together
    // with the size limits this rules out the second series' picture.
    EXPECT_LT(changed.left(), CStudyFormView::kThumbnailSize / 2);

    // The reload shows the study again, which asks again for what is missing: an answer that
    // brings nothing new (the same thumbnail again, or a failure) asks for no further reload,
    // or the lists would be rebuilt at every tick.
    platform::SendMessage(frame->Messages().Handle(), RWM_RELOAD_LISTS_MSG(), 0, 0);
    // The reload must have cleared the mark, otherwise the checks in the loop would see the old
    // request and say nothing about the new answers.
    ASSERT_FALSE(frame->IsReloadListsPending());
    for (platform::WPARAM flag : {platform::WPARAM{1}, platform::WPARAM{0}}) {
        // The study is fetched anew in each round, because the reload shows the patient again and
        // the earlier pointer into the view's copy may no longer be good.
        AStudy* again = view->GetCurrentPatient()->studies.front().get();
        auto repeat = std::make_unique<CBaseFrameCommands>(again);
        repeat->Add(std::make_unique<CCmdUpdateThumbnailImage>("PAT7.1.1"));
        CDownloadItem answer(REQUEST_IMAGE_THUMBNAIL);
        answer.Requesters.front() = repeat->MakeCompletionRecord(frame->GetBatchWindow(), 1);
        CBaseFrameCommands::Adopt(std::move(repeat), frame->GetBatchWindow());
        // The outcome travels in the mark, 1 for the same thumbnail again and 0 for a failure. The
        // completion record is made alike in both rounds.
        answer.DoneMark = static_cast<int>(flag);
        answer.NotifyRequesters();
        vqbaseframe::PumpFrames();
        EXPECT_FALSE(frame->IsReloadListsPending()) << "flag " << flag;
    }
}
