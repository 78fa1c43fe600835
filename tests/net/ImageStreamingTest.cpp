// Regular images stream from the archive test server into the patient's cache folder: single
// images in every variant, answers of command 897 that complete and notify item by item, the
// faults of a stream, cancelling, and the client's memory while a very large image arrives.

#include "cache/DownloadTables.h"
#include "platform/Window.h"
#include "tests/net/SessionFixture.h"
#include "tests/server/Variants.h"

#include <QCoreApplication>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

using vqtest::ReadFile;
using Clock = std::chrono::steady_clock;

namespace {

// The pointers are borrowed from the server's catalogue, so a Chosen may be used only while those
// holdings live. The study stays null when no study has an image.
struct Chosen {
    const vqserver::CatalogueStudy* study = nullptr;
    std::vector<const vqserver::CatalogueObject*> objects;
};

// Up to `count` images of the study with the most images.
Chosen ChooseImages(const vqserver::Catalogue& holdings, std::size_t count)
{
    // Since each candidate list is capped at the wanted count and only a longer list replaces the
    // best, ties go to the earlier study. With a count of 10 and studies of 4, 12 and 30 images,
    // the second study wins with its first ten images.
    Chosen best;
    for (const vqserver::CatalogueStudy& s : holdings.Studies()) {
        Chosen c;
        c.study = &s;
        for (const vqserver::CatalogueSeries& series : s.series)
            for (const vqserver::CatalogueObject& o : series.objects)
                if (o.kind == 1 && c.objects.size() < count)
                    c.objects.push_back(&o);
        if (c.objects.size() > best.objects.size())
            best = c;
    }
    return best;
}

// The bytes depend on the offset, so a test can check a window anywhere in a generated image
// without building the whole of it.
std::string Generated(std::int64_t offset, std::size_t count)
{
    std::string bytes(count, '\0');
    vqserver::GeneratedImageBytes(offset, bytes.data(), count);
    return bytes;
}

// VmHWM is the kernel's high-water mark of resident memory, given in kB. The text after the six
// characters of the label starts with blanks, which stol skips, and it stops at the unit. Without
// such a line the result is -1.
long PeakRssKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// The parameter is the HTTP verb: true asks with GET, false with POST. It reaches both the item
// and the Run call, which have to agree.
class ImageStreaming : public vqtest::SessionFixture, public ::testing::WithParamInterface<bool> {
protected:
    // A chain of image items, the first owning the rest, as the download thread makes it.
    std::unique_ptr<CDownloadItem> Chain(const Chosen& chosen, bool get, const std::string& type = "dcm")
    {
        std::unique_ptr<CDownloadItem> head;
        CDownloadItem* last = nullptr;
        for (const vqserver::CatalogueObject* o : chosen.objects) {
            auto item = ImageItem(REQUEST_IMAGE_REGULAR, get, *chosen.study, *o, type);
            // The raw pointer is taken before the move, because the unique_ptr is empty afterwards
            // and the next round still has to link to this item. An empty choice gives a null
            // head.
            CDownloadItem* raw = item.get();
            if (head == nullptr)
                head = std::move(item);
            else
                last->SetNext(std::move(item));
            last = raw;
        }
        return head;
    }

    // The reference bytes come from the test server's own variant maker and are returned as a
    // copy. The quality is passed along for types other than lossy too.
    std::string Expected(const vqserver::CatalogueObject& o, const std::string& type = "dcm",
                         const std::string& quality = "High")
    {
        return *vqserver::SharedVariant(o.file, vqserver::VariantOf(type, quality), dir_.path());
    }

    // The suffix goes behind the complete file name, extension included, so a variant lies beside
    // the plain image instead of replacing it.
    std::filesystem::path FileOf(const Chosen& chosen, const vqserver::CatalogueObject& o,
                                 const std::string& suffix = {})
    {
        return PatientFolder(chosen.study->patientID) / (FileNameOf(o.objectName) + suffix);
    }

    // The rule is bound to command 897, the one that fetches images. Rules add up until
    // ClearFaults, which lets a test combine two faults in one answer.
    void AddFault(vqserver::FaultKind kind, long bytes = 0, int milliseconds = 0)
    {
        vqserver::FaultRule rule;
        rule.kind = kind;
        rule.command = 897;
        rule.bytes = bytes;
        rule.milliseconds = milliseconds;
        server_->AddFault(rule);
    }
};

}  // namespace

// The suffix turns the flag into a readable test name, ending in /Post or /Get.
INSTANTIATE_TEST_SUITE_P(Verbs, ImageStreaming, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Get" : "Post"; });

TEST_P(ImageStreaming, SingleImagesInEveryVariantLandAsSent)
{
    const bool get = GetParam();
    vqserver::ArchiveTestServer& server = StartServer();
    const Chosen chosen = ChooseImages(server.Holdings(), 1);
    ASSERT_EQ(chosen.objects.size(), 1u);
    const vqserver::CatalogueObject& o = *chosen.objects.front();
    InitMonitorCounters(2);
    // The counter starts at 5 and each of the three variants must take one off, so 2 is expected
    // after the loop. The study's waiting images go from 5 to 2 in the same way, while its cached
    // images rise from 0 to 3.
    SetMonitorCounter(0, 5);
    InitStudyDownloadedStates();
    const std::string studyKey = CObjID("Archive", CFacility(), chosen.study->studyUID).GetKey();
    SetStudyDownloadedState(studyKey, "", "", 10, 0, 5, 0);
    auto session = NewSession();
    struct Variant {
        const char* type;
        const char* quality;
        const char* suffix;
    };
    // All three variants are of the same object and go through one session. They can be compared
    // one after another because each has its own suffix; for the lossy one the quality is part of
    // it.
    for (const Variant& v : {Variant{"dcm", "High", ""}, Variant{"lossless", "High", ".lossless"},
                             Variant{"lossy", "Medium", ".lossyMedium"}}) {
        auto item = ImageItem(REQUEST_IMAGE_REGULAR, get, *chosen.study, o, v.type, v.quality);
        ASSERT_EQ(Run(*session, item.get(), get), 200) << v.type << ": " << session->m_strMessage;
        EXPECT_EQ(ReadFile(FileOf(chosen, o, v.suffix)), Expected(o, v.type, v.quality)) << v.type;
        EXPECT_EQ(item->DoneMark, 1);
    }
    EXPECT_EQ(GetMonitorCounter(0), 2);
    StudyDownloadedState state;
    ASSERT_TRUE(FindStudyDownloadedState(studyKey, state));
    EXPECT_EQ(state.cachedImages, 3);
    EXPECT_EQ(state.imagesWaiting, 2);
    // The tables are released before the tiny image is fetched, so that last download runs without
    // counters or study states to update.
    FreeStudyDownloadedStates();
    FreeMonitorCounters();

    // An answer shorter than the header window is an image like any other.
    server.AddGeneratedImage("tiny/MR.1.2.3.dcm", chosen.study->patientID, 500);
    auto tiny = Prepared(REQUEST_IMAGE_REGULAR, get, [&](CDownloadItem& item) {
        item.PatientID = chosen.study->patientID;
        item.ImageSopUID = "1.2.3";
        item.ImageFilename = "tiny/MR.1.2.3.dcm";
    });
    ASSERT_EQ(Run(*session, tiny.get(), get), 200) << session->m_strMessage;
    // Only the last part of the requested name is used in the patient folder: "tiny/MR.1.2.3.dcm"
    // is stored as "MR.1.2.3.dcm".
    EXPECT_EQ(ReadFile(PatientFolder(chosen.study->patientID) / "MR.1.2.3.dcm"), Generated(0, 500));
    EXPECT_TRUE(FilesBelow(temp_).empty());
}

TEST_P(ImageStreaming, SingleImageFaultsStoreNothing)
{
    const bool get = GetParam();
    StartServer();
    const Chosen chosen = ChooseImages(server_->Holdings(), 1);
    const vqserver::CatalogueObject& o = *chosen.objects.front();
    struct Case {
        vqserver::FaultKind kind;
        long bytes;
        int result;
    };
    // Only the server's explicit error mark gives -3 for a single image; a broken, mislabelled or
    // empty answer gives -13. In a chain the error mark is reported differently, as
    // MultipleImageFaults shows.
    const Case cases[] = {
        {vqserver::FaultKind::ErrorMark, 0, -3},
        {vqserver::FaultKind::DropAfterBytes, 3000, -13},
        {vqserver::FaultKind::ContentLengthBeyondBody, 100, -13},
        {vqserver::FaultKind::BodySizeWrong, 10, -13},
        {vqserver::FaultKind::BodySizeMissing, 0, -13},
        {vqserver::FaultKind::UnknownRecordType, 0, -13},
        {vqserver::FaultKind::EmptyAnswer, 0, -13},
    };
    for (const Case& c : cases) {
        // Without clearing, the faults of earlier cases would still apply and the result could not
        // be tied to one kind. The new session likewise keeps a failed connection or message out
        // of the next case.
        server_->ClearFaults();
        AddFault(c.kind, c.bytes);
        auto session = NewSession();
        auto item = ImageItem(REQUEST_IMAGE_REGULAR, get, *chosen.study, o);
        EXPECT_EQ(Run(*session, item.get(), get), c.result) << static_cast<int>(c.kind);
        // No case here may store anything, so the whole image folder can be required to be empty
        // without cleaning it between cases.
        EXPECT_TRUE(FilesBelow(images_).empty()) << static_cast<int>(c.kind);
        EXPECT_TRUE(FilesBelow(temp_).empty()) << static_cast<int>(c.kind);
        EXPECT_EQ(item->DoneMark, 0);
    }
}

// Ten images in one answer: each is placed and its requesters told while the answer still
// streams; a reader polling the folder only ever sees whole files.
TEST_P(ImageStreaming, MultipleImagesCompleteAndNotifyOneByOne)
{
    const bool get = GetParam();
    vqserver::ArchiveTestServer& server = StartServer();
    const Chosen chosen = ChooseImages(server.Holdings(), 10);
    ASSERT_EQ(chosen.objects.size(), 10u);
    // The slowed body keeps the answer running long after the first image is complete. If it
    // arrived at once, the first notice might be handled only after the end, and the time
    // comparison below would fail.
    AddFault(vqserver::FaultKind::SlowBody, 4096, 15);
    auto head = Chain(chosen, get);

    platform::MessageWindow window;
    const platform::UINT message = platform::RegisterMessage("RWM_TEST_IMAGE_DONE");
    std::vector<std::pair<platform::WPARAM, Clock::time_point>> notices;
    window.OnMessage(message, [&](platform::WPARAM index, platform::LPARAM) -> platform::LRESULT {
        notices.emplace_back(index, Clock::now());
        return 0;
    });
    platform::WPARAM index = 0;
    // Each item carries its place in the chain as the message's first argument, so the notices
    // must arrive as 0 to 9 if the images complete in the order asked for.
    for (CDownloadItem* item = head.get(); item != nullptr; item = item->GetNext())
        item->Requesters.emplace_back(window.Handle(), message, index++);

    // The final sizes are worked out before any thread starts, so the poller only reads the map
    // and needs no lock.
    std::map<std::string, std::size_t> sizes;
    for (const vqserver::CatalogueObject* o : chosen.objects)
        sizes[FileOf(chosen, *o).string()] = Expected(*o).size();
    std::atomic<bool> finished{false};
    std::atomic<int> partial{0};
    std::thread poller([&] {
        while (!finished) {
            for (const auto& [path, size] : sizes) {
                std::error_code error;
                const auto seen = std::filesystem::file_size(path, error);
                // A file that does not exist yet sets the error and is skipped. One that exists
                // with any size but its final one was visible while still being written, and
                // counts as partial.
                if (!error && seen != size)
                    ++partial;
            }
        }
    });
    auto session = NewSession();
    // The start value 1 is none of the expected results, so a worker that never stored one cannot
    // pass.
    std::atomic<int> result{1};
    Clock::time_point ended;
    std::thread worker([&] {
        result = Run(*session, head.get(), get);
        ended = Clock::now();
        // This store must come last. The end time is not atomic itself, and the main thread reads
        // it only after seeing this flag, which makes the value written before it visible.
        finished = true;
    });
    // The download runs on the worker so that this thread can keep handling events, through which
    // the notices arrive. The loop ends when the worker is done and ten notices are in, or five
    // seconds after the end, so that a lost notice fails the count below instead of hanging.
    while (!finished || notices.size() < 10) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (finished && Clock::now() - ended > std::chrono::seconds(5))
            break;
    }
    // Both threads have to be joined before the checks, which read the session's message and the
    // chain that the worker was using.
    worker.join();
    poller.join();
    EXPECT_EQ(result, 200) << session->m_strMessage;
    EXPECT_EQ(partial, 0);
    ASSERT_EQ(notices.size(), 10u);
    for (std::size_t i = 0; i < notices.size(); ++i)
        EXPECT_EQ(notices[i].first, i);
    EXPECT_LT(notices.front().second, ended) << "the first image is told before the answer ends";
    for (const vqserver::CatalogueObject* o : chosen.objects)
        EXPECT_EQ(ReadFile(FileOf(chosen, *o)), Expected(*o));
    for (CDownloadItem* item = head.get(); item != nullptr; item = item->GetNext())
        EXPECT_EQ(item->DoneMark, 1);
    EXPECT_TRUE(FilesBelow(temp_).empty());
    const auto log = server.RequestLog();
    ASSERT_EQ(log.size(), 1u) << "one request of command 897 for the chain";
    EXPECT_EQ(log.front().command, 897);
}

TEST_P(ImageStreaming, ChainsAndSingleImagesOfOneThreadShareOneConnection)
{
    const bool get = GetParam();
    vqserver::ArchiveTestServer& server = StartServer();
    const Chosen chosen = ChooseImages(server.Holdings(), 10);
    ASSERT_EQ(chosen.objects.size(), 10u);
    auto session = NewSession();
    // The rounds start at 0, 3 and 6 and take images 0 to 2, 3 to 5 and 6 to 8. The tenth image is
    // then fetched alone, so the log must hold four requests, three for chains and one for the
    // single image.
    for (std::size_t first = 0; first < 9; first += 3) {
        Chosen part{chosen.study, {chosen.objects.begin() + first, chosen.objects.begin() + first + 3}};
        auto head = Chain(part, get);
        ASSERT_EQ(Run(*session, head.get(), get), 200) << session->m_strMessage;
    }
    const vqserver::CatalogueObject& last = *chosen.objects.back();
    auto single = ImageItem(REQUEST_IMAGE_REGULAR, get, *chosen.study, last);
    ASSERT_EQ(Run(*session, single.get(), get), 200) << session->m_strMessage;

    for (const vqserver::CatalogueObject* o : chosen.objects)
        EXPECT_EQ(ReadFile(FileOf(chosen, *o)), Expected(*o)) << o->objectName;
    const auto log = server.RequestLog();
    ASSERT_EQ(log.size(), 4u);
    for (const vqserver::LogEntry& entry : log) {
        EXPECT_EQ(entry.command, 897);
        // The same session serves all four requests, so switching from chains to a single image
        // must not open another connection.
        EXPECT_EQ(entry.connection, log.front().connection);
    }
    EXPECT_EQ(server.ConnectionCount(), 1);
}

TEST_P(ImageStreaming, MultipleImageFaults)
{
    const bool get = GetParam();
    StartServer();
    const Chosen chosen = ChooseImages(server_->Holdings(), 5);
    ASSERT_EQ(chosen.objects.size(), 5u);
    struct Fault {
        vqserver::FaultKind kind;
        long bytes;
    };
    struct Case {
        const char* name;
        std::vector<Fault> faults;
        std::size_t chainLength;
        int result;
        // This is indexed by position in the chain, so it needs at least chainLength entries.
        std::vector<bool> stored;  // per requested image
        std::string message;
    };
    using K = vqserver::FaultKind;
    // The second record is cut inside its body (both headers are shorter than 300 bytes).
    const long firstRecord = static_cast<long>(Expected(*chosen.objects[0]).size()) + 300;
    // The cut falls 1800 bytes past the size of the first image. The two headers take less than
    // 600 of these, so over 1200 bytes of the second body have arrived, and never more than 1800.
    // A second image above 2500 bytes is therefore surely cut short.
    ASSERT_GT(Expected(*chosen.objects[1]).size(), 2500u);
    // The result does not tell by itself what was stored. An unrequested extra image gives 0
    // although all three requested ones are kept, and an error mark on the first record gives -13
    // while the other two are kept. In the BodySize case, leaving out one of two images means that
    // no second record follows whose bytes could fill the gap.
    const Case cases[] = {
        {"four of five", {{K::FewerImages, 1}}, 5, -13, {1, 1, 1, 1, 0}, "Downloaded only 4 of 5 requested files"},
        {"an image not asked for", {{K::ExtraImage, 0}}, 3, 0, {1, 1, 1}, ""},
        {"truncated body", {{K::DropAfterBytes, firstRecord + 1500}}, 2, -13, {1, 0}, ""},
        {"BodySize beyond the data", {{K::FewerImages, 1}, {K::BodySizeWrong, 100}}, 2, -13, {0, 0}, ""},
        {"error-mark record", {{K::ErrorMark, 0}}, 3, -13, {0, 1, 1}, "Downloaded only 2 of 3 requested files"},
        {"trailing CR LF", {{K::TrailingCrLf, 0}}, 3, 200, {1, 1, 1}, ""},
        {"empty answer",
         {{K::EmptyAnswer, 0}},
         2,
         -13,
         {0, 0},
         "Most probably server does not support a multiple image downloading. Set this parameter to 1.\n"},
        {"unknown record type", {{K::UnknownRecordType, 0}}, 2, -6, {0, 0}, ""},
    };
    for (const Case& c : cases) {
        // The cases fetch the same images again, so files left from the case before would spoil
        // the file count and could pass for newly stored ones.
        std::filesystem::remove_all(images_);
        server_->ClearFaults();
        for (const Fault& f : c.faults)
            AddFault(f.kind, f.bytes);
        Chosen part = chosen;
        part.objects.resize(c.chainLength);
        auto head = Chain(part, get);
        auto session = NewSession();
        EXPECT_EQ(Run(*session, head.get(), get), c.result) << c.name << ": " << session->m_strMessage;
        // An empty message in the table means that the text is not checked, not that the session
        // must have none.
        if (!c.message.empty()) {
            EXPECT_EQ(session->m_strMessage, c.message) << c.name;
        }
        std::size_t i = 0;
        std::size_t expectedFiles = 0;
        for (CDownloadItem* item = head.get(); item != nullptr; item = item->GetNext(), ++i) {
            const bool stored = c.stored[i];
            expectedFiles += stored ? 1 : 0;
            EXPECT_EQ(item->DoneMark, stored ? 1 : 0) << c.name << " item " << i;
            if (stored) {
                EXPECT_EQ(ReadFile(FileOf(part, *part.objects[i])), Expected(*part.objects[i])) << c.name;
            }
        }
        // Counting all files also catches what the loop over the items cannot see, such as the
        // unrequested image being stored.
        EXPECT_EQ(FilesBelow(images_).size(), expectedFiles) << c.name;
        EXPECT_TRUE(FilesBelow(temp_).empty()) << c.name;
    }
}

TEST_P(ImageStreaming, CancellingMidStreamLeavesNoTemporary)
{
    const bool get = GetParam();
    StartServer();
    const Chosen chosen = ChooseImages(server_->Holdings(), 5);
    server_->AddGeneratedImage("big/MR.9.9.dcm", chosen.study->patientID, 8 << 20);
    // Sent in pieces of 65536 bytes, the 8 MiB image needs 128 of them. At 10 ms each that is more
    // than a second, which leaves time to cancel in the middle.
    AddFault(vqserver::FaultKind::SlowBody, 65536, 10);
    auto session = NewSession();
    auto item = Prepared(REQUEST_IMAGE_REGULAR, get, [&](CDownloadItem& i) {
        i.PatientID = chosen.study->patientID;
        i.ImageSopUID = "9.9";
        i.ImageFilename = "big/MR.9.9.dcm";
    });
    std::atomic<int> result{1};
    std::thread worker([&] { result = Run(*session, item.get(), get); });
    // Once the temporary holds part of the image, cancel.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        bool writing = false;
        for (const std::string& file : FilesBelow(temp_)) {
            std::error_code error;
            // More than 100000 bytes is beyond one slowed piece, so the cancel comes when part of
            // the body is already on disk and there is a temporary to clean up.
            writing = writing || std::filesystem::file_size(std::filesystem::path(temp_) / file, error) > 100000;
        }
        if (writing)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    session->m_bCancel = true;
    worker.join();
    EXPECT_EQ(result, -7);
    // The run must take the flag back itself; a flag left set would still be there for the
    // session's next download.
    EXPECT_FALSE(session->m_bCancel);
    EXPECT_TRUE(FilesBelow(temp_).empty());
    EXPECT_TRUE(FilesBelow(images_).empty());
}

// The answer is made piecewise by the server, so every byte the client holds shows in its peak.
class ImageStreamingMemory : public ImageStreaming {};

TEST_F(ImageStreamingMemory, AVeryLargeImageStreamsInBoundedMemory)
{
#if defined(VQ_ASAN)
    // AddressSanitizer keeps freed blocks in its quarantine, which would count in the peak: the
    // measurement runs in a child of this executable without one.
    if (std::getenv("VQ_MEMORY_CHILD") == nullptr) {
        // The variable tells the child that it is the child. Without it the child would start
        // another one instead of measuring.
        const vqtest::ScopedEnv child("VQ_MEMORY_CHILD", "1");
        // The sanitizer reads its options when a process starts, so they cannot be changed for the
        // running test and have to be handed to a new process.
        const vqtest::ScopedEnv options("ASAN_OPTIONS", "quarantine_size_mb=0:detect_leaks=0");
        int exitCode = -1;
        const std::string output = vqtest::RunAndCapture(
            {std::filesystem::read_symlink("/proc/self/exe").string(),
             "--gtest_filter=ImageStreamingMemory.AVeryLargeImageStreamsInBoundedMemory", "--gtest_brief=1"},
            &exitCode);
        EXPECT_EQ(exitCode, 0) << output;
        // The exit code alone is not enough, because googletest also returns 0 when the filter
        // matches no test.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }
#endif
    StartServer();
    // At 200 MiB the image is fifty times the growth allowed below, so holding it whole, or even a
    // tenth of it, would show clearly.
    constexpr std::int64_t kSize = 200LL << 20;
    const Chosen chosen = ChooseImages(server_->Holdings(), 1);
    server_->AddGeneratedImage("big/CT.7.7.dcm", chosen.study->patientID, kSize);
    server_->AddGeneratedImage("big/CT.7.6.dcm", chosen.study->patientID, 4 << 20);
    auto session = NewSession();
    auto image = [&](const char* sop) {
        return Prepared(REQUEST_IMAGE_REGULAR, false, [&](CDownloadItem& i) {
            i.PatientID = chosen.study->patientID;
            i.ImageSopUID = sop;
            i.ImageFilename = std::string("big/CT.") + sop + ".dcm";
        });
    };
    // A first image makes what is made once (the server's worker, the HTTP library's caches).
    auto first = image("7.6");
    ASSERT_EQ(Run(*session, first.get(), false), 200) << session->m_strMessage;
    auto item = image("7.7");
    // Reset the peak to what the process holds now.
    {
        // Writing 5 to clear_refs sets the peak back to the current resident size. The enclosing
        // block closes the stream, so the write has reached the kernel before the peak is read.
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    const long before = PeakRssKiB();
    ASSERT_EQ(Run(*session, item.get(), false), 200) << session->m_strMessage;
    const long after = PeakRssKiB();
    // Both readings are in KiB, so the limit is 4 MiB.
    EXPECT_LT(after - before, 4 * 1024) << "peak RSS grew by " << (after - before) << " KiB";
    RecordProperty("PeakGrowthKiB", static_cast<int>(after - before));
    const std::filesystem::path file = PatientFolder(chosen.study->patientID) / "CT.7.7.dcm";
    ASSERT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(file)), kSize);
    std::ifstream in(file, std::ios::binary);
    // Three windows are compared: the start, an uneven offset past the middle (104857600 + 12345 =
    // 104869945) and the last 4096 bytes. Data shifted, repeated or lost on the way would show
    // there without loading the whole file.
    for (const std::int64_t at : {std::int64_t{0}, kSize / 2 + 12345, kSize - 4096}) {
        std::string bytes(4096, '\0');
        in.seekg(at);
        in.read(bytes.data(), 4096);
        EXPECT_EQ(bytes, Generated(at, 4096)) << "at " << at;
    }
}

// With the temp folder on another file system the finished image is copied beside its place
// first and then renamed, so that the cache never holds a part of it either.
TEST_F(ImageStreamingMemory, ATempFolderOnAnotherFileSystemStillPlacesWholeFiles)
{
    std::error_code error;
    if (!std::filesystem::is_directory("/dev/shm", error))
        GTEST_SKIP() << "no /dev/shm";
    std::string pattern = "/dev/shm/vqtest-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the pattern
    // holds the real folder name afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string shm = pattern;
    struct stat a {};
    struct stat b {};
    ASSERT_EQ(::stat(shm.c_str(), &a), 0);
    ASSERT_EQ(::stat(dir_.str().c_str(), &b), 0);
    // Within one device a plain rename would do and the copying path would not be exercised, so
    // the test is skipped. The folder is removed first because the skip returns at once.
    if (a.st_dev == b.st_dev) {
        std::filesystem::remove_all(shm, error);
        GTEST_SKIP() << "/dev/shm is on the test folder's file system";
    }
    StartServer();
    const Chosen chosen = ChooseImages(server_->Holdings(), 2);
    auto session = NewSession();
    session->m_strTempFolder = shm;
    auto head = Chain(chosen, false);
    EXPECT_EQ(Run(*session, head.get(), false), 200) << session->m_strMessage;
    for (const vqserver::CatalogueObject* o : chosen.objects)
        EXPECT_EQ(ReadFile(FileOf(chosen, *o)), Expected(*o));
    EXPECT_TRUE(FilesBelow(shm).empty());
    // The images were asked for as plain dcm, so their names end there. Anything following ".dcm."
    // would be the copy made beside the final place.
    for (const std::string& file : FilesBelow(images_))
        EXPECT_EQ(file.find(".dcm."), std::string::npos) << "no temporary left: " << file;
    std::filesystem::remove_all(shm, error);
}
