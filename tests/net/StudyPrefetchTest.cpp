// The study prefetch against the archive test server, with a window that plays the frame's
// part: it passes each series-list completion back to the prefetch, takes the image
// completions and the cache process thread's study callbacks. The archive holds the shared
// test data; two of its patients make the batch: the PET study with its key objects (report
// and order added here) and the presentation-state study.

#include "cache/CacheProcessThread.h"
#include "cache/GlobbItem.h"
#include "net/StudyPrefetch.h"
#include "tests/net/NetManagerFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace {

using namespace vqtest;
using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

constexpr const char* kPetPatient = "IDS-DEPT024-a";
constexpr const char* kStatePatient = "XLUT_Pnn";

// The frame's handlers that the prefetch relies on.
class PrefetchFrame : public platform::MessageWindow {
public:
    PrefetchFrame()
    {
        OnMessage(RWM_BATCH_LOADING_GOT_GLOBB_GUI_MSG(), [this](WPARAM w, LPARAM l) -> LRESULT {
            ++seriesLists;
            if (beforePassBack)
                beforePassBack();
            if (prefetch == nullptr) {
                platform::TakePayload<BatchLoadingStep>(l);
                ++refused;
                return 1;
            }
            const LRESULT result = prefetch->PassSeriesListBack(w, l);
            refused += result != 0 ? 1 : 0;
            return result;
        });
        OnMessage(RWM_UPDATE_DICOM_FILES_MSG(), [this](WPARAM w, LPARAM l) -> LRESULT {
            auto item = platform::TakePayload<CGlobbItem>(l);
            EXPECT_EQ(w, 1u);
            if (item != nullptr) {
                EXPECT_EQ(item->m_hOwnerWindow, Handle());
                images.push_back(item->m_strObjectFileName);
            }
            return 0;
        });
        OnMessage(RWM_STUDY_LIST_DOWNLOADED_ALL_CALLBACK_MSG(), [this](WPARAM, LPARAM l) -> LRESULT {
            auto item = platform::TakePayload<CGlobbItem>(l);
            if (item != nullptr)
                downloadedAll.push_back(item->m_strStudyUID);
            return 0;
        });
        // Asked right before each series-list request goes out.
        OnMessage(RWM_GET_ISSEARCHLOCALMODE(), [this](WPARAM, LPARAM) -> LRESULT {
            ++seriesListsAsked;
            return 0;
        });
    }
    ~PrefetchFrame() override
    {
        DestroyHandle();
        prefetch.reset();
    }

    std::unique_ptr<CBatchLoading> prefetch;
    std::function<void()> beforePassBack;
    int seriesListsAsked = 0;
    int seriesLists = 0;
    int refused = 0;
    std::vector<std::string> images;
    std::vector<std::string> downloadedAll;
};

class StudyPrefetchTest : public NetManagerFixture {
protected:
    void TearDown() override
    {
        frame_.prefetch.reset();
        NetManagerFixture::TearDown();
    }

    // The archive with a report and an order for the PET study; one request takes up to
    // `perRequest` images.
    void Start(int perRequest = 100)
    {
        vqserver::ArchiveTestServer& server = StartServer();
        pet_ = StudyOf(kPetPatient);
        state_ = StudyOf(kStatePatient);
        ASSERT_NE(pet_, nullptr);
        ASSERT_NE(state_, nullptr);
        ASSERT_TRUE(pet_->HasKind(kObjectKindKeyObject));
        ASSERT_TRUE(state_->HasKind(kObjectKindPresentationState));
        server.AddReport(pet_->studyUID, "Findings: none.");
        server.AddOrder(pet_->studyUID, pet_->accessionNumber, "PET order");
        // The images as the archive stores them.
        gDataFromINI->ImageTransferFormat = 0;
        gDataFromINI->LossyQuality = 0;
        gDataFromINI->CompressionMode = 4;
        ServerInfo archive = Record("Archive", server, false);
        archive.multipleImageDownload = perRequest;
        StartServices(&archive);
    }

    const vqserver::CatalogueStudy* StudyOf(const std::string& patientID) const
    {
        const vqserver::CataloguePatient* patient = server_->Holdings().FindPatient(patientID);
        if (patient == nullptr || patient->studyUIDs.size() != 1)
            return nullptr;
        return server_->Holdings().FindStudy(patient->studyUIDs.front());
    }

    // The batch list as the frame has it: the patients' study lists from the archive, read
    // back from the monitor's working table.
    std::unique_ptr<GLOBAFile> Batch(const std::vector<std::string>& patients, const std::string& only = {})
    {
        RecordingWindow lists;
        lists.Listen(RWM_LOAD_PATIENT_LIST_MSG());
        std::size_t asked = 0;
        for (const std::string& patient : patients) {
            auto item = std::make_unique<CDownloadItem>(REQUEST_GLOBA);
            item->ServerNickname = "Archive";
            item->PatientID = patient;
            item->SearchFlag = asked > 0;
            item->Requesters.front() = DownloadNotifyRecord(lists.Handle(), RWM_LOAD_PATIENT_LIST_MSG(), 1, 0);
            EXPECT_EQ(NetManager::Push("Archive", std::move(item), 0, false), 0u);
            ++asked;
            EXPECT_TRUE(WaitFor([&] { return lists.Count(RWM_LOAD_PATIENT_LIST_MSG()) == asked; }));
        }
        auto list = std::make_unique<GLOBAFile>();
        EXPECT_TRUE(list->LoadFromDB(0, 0, CObjID("Archive", CFacility(), only), CObjID(), false, true))
            << list->ErrorText;
        EXPECT_EQ(list->GetPatientCount(), only.empty() ? static_cast<int>(patients.size()) : 1);
        return list;
    }

    CBatchLoading& NewPrefetch(bool priority = false)
    {
        BatchLoadingOwner owner;
        owner.window = frame_.Handle();
        owner.monitor = 0;
        owner.userName = "demo";
        owner.imageDirectory = images_;
        frame_.prefetch = std::make_unique<CBatchLoading>(owner, priority);
        EXPECT_TRUE(frame_.prefetch->Start());
        return *frame_.prefetch;
    }

    static std::vector<const vqserver::CatalogueObject*> Objects(const vqserver::CatalogueSeries& series, int kind)
    {
        std::vector<const vqserver::CatalogueObject*> found;
        for (const vqserver::CatalogueObject& object : series.objects)
            if (object.kind == kind)
                found.push_back(&object);
        return found;
    }

    static std::string TextOf(const vqserver::LogEntry& entry) { return entry.options + entry.body + entry.target; }

    // The request names the SOP instance (whole: "1.2.1" is not named by "1.2.10").
    static bool NamesSop(const std::string& text, const std::string& sop)
    {
        for (std::size_t at = text.find(sop); at != std::string::npos; at = text.find(sop, at + 1)) {
            const std::size_t end = at + sop.size();
            if (end == text.size() || std::string("=\r\n\t&").find(text[end]) != std::string::npos)
                return true;
        }
        return false;
    }

    // The image requests (web command 897) that name the object: thumbnails or the rest.
    std::vector<vqserver::LogEntry> RequestsNaming(const vqserver::CatalogueObject& object,
                                                   bool thumbnail = false) const
    {
        std::vector<vqserver::LogEntry> found;
        for (const vqserver::LogEntry& entry : Requests(*server_, kWebImage)) {
            const std::string text = TextOf(entry);
            if (NamesSop(text, object.sopInstanceUID) && (text.find("tinyjpg") != std::string::npos) == thumbnail)
                found.push_back(entry);
        }
        return found;
    }

    static int Named(const vqserver::LogEntry& entry, const std::vector<const vqserver::CatalogueObject*>& objects)
    {
        int n = 0;
        for (const vqserver::CatalogueObject* object : objects)
            n += NamesSop(TextOf(entry), object->sopInstanceUID) ? 1 : 0;
        return n;
    }

    // Copies the archive's file into the patient's cache folder, as an earlier download left it.
    void PutInCache(const std::string& patientID, const vqserver::CatalogueObject& object,
                    const std::string& suffix = {})
    {
        const std::filesystem::path folder = PatientFolder(patientID);
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(object.file, folder / (FileNameOf(object.objectName) + suffix),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    bool Idle() const { return frame_.prefetch != nullptr && frame_.prefetch->IsIdle(); }

    PrefetchFrame frame_;
    const vqserver::CatalogueStudy* pet_ = nullptr;
    const vqserver::CatalogueStudy* state_ = nullptr;
};

TEST_F(StudyPrefetchTest, ABatchOfTwoPatientsIsFetchedStudyByStudyWithOneChainPerSeries)
{
    Start();
    if (HasFatalFailure())
        return;
    // One PET image is in the cache already (as a lossless copy): it is not asked for.
    const vqserver::CatalogueSeries* petImages = nullptr;
    for (const vqserver::CatalogueSeries& series : pet_->series)
        if (!Objects(series, kObjectKindImage).empty())
            petImages = &series;
    ASSERT_NE(petImages, nullptr);
    const auto petObjects = Objects(*petImages, kObjectKindImage);
    ASSERT_GE(petObjects.size(), 3u);
    PutInCache(kPetPatient, *petObjects[1], ".lossless");

    auto batch = Batch({kPetPatient, kStatePatient});
    CBatchLoading& prefetch = NewPrefetch();
    // Each patient's study and then its end mark.
    EXPECT_EQ(prefetch.PushBatch(std::move(batch)), 4);

    std::size_t expectedImages = 0;
    for (const auto* study : {pet_, state_})
        for (const vqserver::CatalogueSeries& series : study->series)
            expectedImages += Objects(series, kObjectKindImage).size();
    --expectedImages;
    ASSERT_TRUE(WaitFor([&] { return Idle() && frame_.images.size() == expectedImages; }, 120s))
        << frame_.images.size() << " of " << expectedImages << " images";
    ASSERT_TRUE(WaitFor([&] { return !NetManager::HasQueuedItems(false); }, 60s));
    EXPECT_EQ(frame_.seriesLists, 2);
    EXPECT_EQ(frame_.refused, 0);

    // Study by study: the PET study's series list first.
    const auto seriesLists = Requests(*server_, kWebSeriesList);
    ASSERT_EQ(seriesLists.size(), 2u);
    EXPECT_NE(seriesLists[0].options.find(pet_->studyUID), std::string::npos);
    EXPECT_NE(seriesLists[1].options.find(state_->studyUID), std::string::npos);
    // The PET study's report and order.
    ASSERT_EQ(Requests(*server_, kWebReport).size(), 1u);
    EXPECT_NE(Requests(*server_, kWebReport)[0].options.find(pet_->studyUID), std::string::npos);
    EXPECT_EQ(Requests(*server_, 1027).size(), 1u);

    for (const auto* study : {pet_, state_}) {
        const std::string patient = study == pet_ ? kPetPatient : kStatePatient;
        const std::filesystem::path folder = PatientFolder(patient);
        for (const vqserver::CatalogueSeries& series : study->series) {
            SCOPED_TRACE(series.seriesUID);
            auto images = Objects(series, kObjectKindImage);
            if (!images.empty()) {
                // One thumbnail, made of the series' first image, in the patient's folder.
                EXPECT_EQ(RequestsNaming(*images.front(), true).size(), 1u);
                EXPECT_TRUE(std::filesystem::exists(folder / (series.seriesUID + ".jpg")));
                // Every image not cached yet, all in one request; each file as the archive has it.
                images.erase(std::remove(images.begin(), images.end(), petObjects[1]), images.end());
                const auto chain = RequestsNaming(*images.front());
                ASSERT_EQ(chain.size(), 1u);
                EXPECT_EQ(Named(chain[0], images), static_cast<int>(images.size()));
                for (const vqserver::CatalogueObject* image : images)
                    EXPECT_TRUE(ReadFile(folder / FileNameOf(image->objectName)) == ReadFile(image->file))
                        << image->objectName;
            } else {
                EXPECT_FALSE(std::filesystem::exists(folder / (series.seriesUID + ".jpg")));
            }
            // Key objects, presentation states and structured reports, each once.
            for (int kind : {kObjectKindKeyObject, kObjectKindPresentationState, kObjectKindStructuredReport})
                for (const vqserver::CatalogueObject* object : Objects(series, kind))
                    EXPECT_EQ(RequestsNaming(*object).size(), 1u) << object->objectName;
        }
    }
    EXPECT_TRUE(RequestsNaming(*petObjects[1]).empty());
    EXPECT_EQ(prefetch.GetStudyCount(), 0);
}

TEST_F(StudyPrefetchTest, AStudyWithEverythingCachedAsksForNoImageAndReachesTheCacheThreadAsComplete)
{
    Start();
    if (HasFatalFailure())
        return;
    // Every image as some copy, every thumbnail there.
    const std::filesystem::path folder = PatientFolder(kStatePatient);
    for (const vqserver::CatalogueSeries& series : state_->series) {
        const auto images = Objects(series, kObjectKindImage);
        for (std::size_t i = 0; i < images.size(); ++i)
            PutInCache(kStatePatient, *images[i], i % 2 == 0 ? "" : ".lossyHigh");
        if (!images.empty())
            WriteFile(folder / (series.seriesUID + ".jpg"), "jpg");
    }
    auto batch = Batch({kStatePatient});
    const std::size_t before = Requests(*server_, kWebImage).size();
    NewPrefetch();
    EXPECT_EQ(frame_.prefetch->PushBatch(std::move(batch)), 2);
    ASSERT_TRUE(WaitFor([&] { return frame_.downloadedAll.size() == 1; }, 60s));
    EXPECT_EQ(frame_.downloadedAll[0], state_->studyUID);
    // Only the presentation state goes to the archive: nothing is checked against the cache for
    // it. Its request may still be on its way when the prefetch is idle and nothing is queued,
    // so the wait is for the request itself.
    const vqserver::CatalogueObject* presentationState = nullptr;
    for (const vqserver::CatalogueSeries& series : state_->series)
        for (const vqserver::CatalogueObject* object : Objects(series, kObjectKindPresentationState))
            presentationState = object;
    ASSERT_NE(presentationState, nullptr);
    ASSERT_TRUE(WaitFor(
        [&] { return Idle() && !NetManager::HasQueuedItems(false) && !RequestsNaming(*presentationState).empty(); },
        60s));
    EXPECT_EQ(Requests(*server_, kWebImage).size() - before, 1u);
    EXPECT_EQ(RequestsNaming(*presentationState).size(), 1u);
    EXPECT_TRUE(frame_.images.empty());
}

TEST_F(StudyPrefetchTest, ThePriorityModeSendsEachSeriesFirstImageAloneFirst)
{
    Start();
    if (HasFatalFailure())
        return;
    auto batch = Batch({kPetPatient});
    NewPrefetch(true);
    frame_.prefetch->PushBatch(std::move(batch));
    std::size_t expected = 0;
    for (const vqserver::CatalogueSeries& series : pet_->series)
        expected += Objects(series, kObjectKindImage).size();
    ASSERT_TRUE(WaitFor([&] { return Idle() && frame_.images.size() == expected; }, 120s));
    for (const vqserver::CatalogueSeries& series : pet_->series) {
        const auto images = Objects(series, kObjectKindImage);
        if (images.size() < 2)
            continue;
        SCOPED_TRACE(series.seriesUID);
        const auto first = RequestsNaming(*images.front());
        ASSERT_EQ(first.size(), 1u);
        EXPECT_EQ(Named(first[0], images), 1);
        const auto rest = RequestsNaming(*images[1]);
        ASSERT_EQ(rest.size(), 1u);
        EXPECT_EQ(Named(rest[0], images), static_cast<int>(images.size()) - 1);
        // The lone first image went to the archive before the rest of its series.
        const auto log = server_->RequestLog();
        const auto at = [&](const vqserver::LogEntry& e) {
            return std::find_if(log.begin(), log.end(), [&](const vqserver::LogEntry& l) {
                return l.options == e.options && l.command == e.command;
            });
        };
        EXPECT_LT(at(first[0]) - log.begin(), at(rest[0]) - log.begin());
    }
}

TEST_F(StudyPrefetchTest, AClearInMidStudyDropsItsLateSeriesListAndANewBatchRunsAlone)
{
    Start();
    if (HasFatalFailure())
        return;
    // The PET study's series list answers late.
    AddFault(*server_, vqserver::FaultKind::Delay, kWebSeriesList, 1, 2000);
    auto first = Batch({kPetPatient, kStatePatient});
    auto second = Batch({kPetPatient, kStatePatient}, kStatePatient);
    CBatchLoading& prefetch = NewPrefetch();
    prefetch.PushBatch(std::move(first));
    ASSERT_TRUE(WaitFor([&] { return frame_.seriesListsAsked == 1; }));
    ASSERT_TRUE(prefetch.RequestClear(false));
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(prefetch.GetStudyCount(), 0);

    // A new batch starts at once; the PET study's series list arrives while it runs and
    // starts nothing.
    EXPECT_EQ(prefetch.PushBatch(std::move(second)), 2);
    std::size_t expected = 0;
    for (const vqserver::CatalogueSeries& series : state_->series)
        expected += Objects(series, kObjectKindImage).size();
    ASSERT_TRUE(WaitFor([&] { return frame_.seriesLists == 2 && Idle() && frame_.images.size() == expected; }, 60s));
    ASSERT_TRUE(WaitFor([&] { return !NetManager::HasQueuedItems(false); }, 60s));
    for (const vqserver::CatalogueSeries& series : pet_->series)
        for (const vqserver::CatalogueObject& object : series.objects) {
            EXPECT_TRUE(RequestsNaming(object).empty()) << object.objectName;
            EXPECT_TRUE(RequestsNaming(object, true).empty()) << object.objectName;
        }
    EXPECT_TRUE(Requests(*server_, kWebReport).empty());
    EXPECT_EQ(Requests(*server_, kWebSeriesList).size(), 2u);
}

TEST_F(StudyPrefetchTest, ASeriesListThatCannotBeAskedForDoesNotStallTheBatch)
{
    Start();
    if (HasFatalFailure())
        return;
    auto batch = Batch({kPetPatient, kStatePatient});
    // The server is gone (logged off): every series-list request is thrown away unsent, and
    // with it the step that would have carried its study on.
    ServerInfo archive = Record("Archive", *server_, false);
    ASSERT_TRUE(NetManager::RemoveServer(&archive));
    const std::size_t before = server_->RequestLog().size();
    CBatchLoading& prefetch = NewPrefetch();
    EXPECT_EQ(prefetch.PushBatch(std::move(batch)), 4);
    ASSERT_TRUE(WaitFor([&] { return Idle(); }));
    EXPECT_EQ(frame_.seriesListsAsked, 2);
    EXPECT_EQ(prefetch.GetStudyCount(), 0);
    EXPECT_EQ(server_->RequestLog().size(), before);
}

TEST_F(StudyPrefetchTest, AnEndInMidBatchLeavesNothingBehind)
{
    Start(2);
    if (HasFatalFailure())
        return;
    AddFault(*server_, vqserver::FaultKind::Delay, kWebImage, 0, 100);
    auto batch = Batch({kPetPatient, kStatePatient});
    CBatchLoading& prefetch = NewPrefetch();
    prefetch.PushBatch(std::move(batch));
    // Ended while its requests are queued and its records are named by messages in flight;
    // AddressSanitizer reports what stays behind.
    ASSERT_TRUE(WaitFor([&] { return !frame_.images.empty(); }, 60s));
    prefetch.Stop();
    EXPECT_TRUE(prefetch.IsCleared());
    EXPECT_EQ(prefetch.GetStudyCount(), 0);
    // Completions still arriving find the prefetch gone.
    frame_.prefetch.reset();
    NetManager::PopAll(false);
    ASSERT_TRUE(WaitFor([&] { return !NetManager::HasQueuedItems(false); }, 60s));
    platform::ProcessPostedMessages();
}

TEST_F(StudyPrefetchTest, AnImageNameThatWouldLeaveThePatientFolderMakesNoRequest)
{
    Start();
    if (HasFatalFailure())
        return;
    const vqserver::CatalogueSeries* series = nullptr;
    for (const vqserver::CatalogueSeries& s : pet_->series)
        if (Objects(s, kObjectKindImage).size() >= 3)
            series = &s;
    ASSERT_NE(series, nullptr);
    const auto images = Objects(*series, kObjectKindImage);
    // A hostile series list: one name is "..", one ends in a separator.
    frame_.beforePassBack = [&] {
        Exec("UPDATE TEMP_GLOBB SET ImageFilename = '" + pet_->studyUID + "/..' WHERE ImageSopUID = '" +
             images[0]->sopInstanceUID + "';");
        Exec("UPDATE TEMP_GLOBB SET ImageFilename = '" + pet_->studyUID + "\\' WHERE ImageSopUID = '" +
             images[1]->sopInstanceUID + "';");
    };
    auto batch = Batch({kPetPatient});
    NewPrefetch();
    frame_.prefetch->PushBatch(std::move(batch));
    std::size_t expected = 0;
    for (const vqserver::CatalogueSeries& s : pet_->series)
        expected += Objects(s, kObjectKindImage).size();
    ASSERT_TRUE(WaitFor([&] { return Idle() && frame_.images.size() == expected - 2; }, 120s));
    ASSERT_TRUE(WaitFor([&] { return !NetManager::HasQueuedItems(false); }, 60s));
    EXPECT_TRUE(RequestsNaming(*images[0]).empty());
    EXPECT_TRUE(RequestsNaming(*images[1]).empty());
    ASSERT_EQ(RequestsNaming(*images[2]).size(), 1u);
    EXPECT_EQ(Named(RequestsNaming(*images[2]).at(0), images), static_cast<int>(images.size()) - 2);
}

}  // namespace

TEST(StudyPrefetchQueue, APatientWithoutStudiesGetsNoEndMark)
{
    platform::MessageWindow owner;
    BatchLoadingOwner who;
    who.window = owner.Handle();
    // Not started: the queue holds what was pushed.
    CBatchLoading prefetch(who, false);
    auto list = std::make_unique<GLOBAFile>();
    GLOBAFile::Patient* first = list->FindOrAddPatient(CObjID("Archive", CFacility(), "P1"));
    for (const char* uid : {"1.1", "1.2", "1.3"})
        list->AddStudy(first, CObjID("Archive", CFacility(), uid));
    list->FindOrAddPatient(CObjID("Archive", CFacility(), "EMPTY"));
    list->AddStudy(list->FindOrAddPatient(CObjID("Archive", CFacility(), "P3")), CObjID("Archive", CFacility(), "3.1"));
    // Three studies and a mark, nothing for the empty patient, one study and a mark.
    EXPECT_EQ(prefetch.PushBatch(std::move(list)), 6);
    EXPECT_EQ(prefetch.GetStudyCount(), 6);
    auto empty = std::make_unique<GLOBAFile>();
    empty->FindOrAddPatient(CObjID("Archive", CFacility(), "EMPTY"));
    EXPECT_EQ(prefetch.PushBatch(std::move(empty)), 0);
    EXPECT_EQ(prefetch.GetStudyCount(), 6);
}
