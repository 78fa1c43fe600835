// The frame's side of the server update messages: the request chain per server, the study
// changes and commands of a message list built here (the archive test server cannot send JSON
// messages), the remote thumbnails with real files under a temporary image folder, and the
// removal of delivered files through the guarded delete.

#include "browser/PatientFormView.h"
#include "browser/StudyFormView.h"
#include "config/DataFromINI.h"
#include "frames/BaseFrame.h"
#include "frames/FrameUpdateMessages.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"
#include "model/Allpatients.h"
#include "net/DownloadThread.h"
#include "tests/common/LogCapture.h"
#include "tests/common/TestSupport.h"
#include "tests/frames/FrameTestSupport.h"
#include "tests/frames/OpenPathTestSupport.h"
#include "frames/FrameOpenMessages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A frame whose study view is the real study list.
class UpdatesTestFrame : public CBaseFrame {
public:
    using CBaseFrame::CBaseFrame;

protected:
    // Kinds other than the study view still come from the base class. The thumbnail test needs the
    // real list here, because it casts GetStudyView() to CStudyFormView and looks series up in it.
    // SetFrame ties the view to this frame before the caller gets it.
    QWidget* CreateFormView(FrameView kind, QWidget* parent) override
    {
        if (kind != FrameView::Study)
            return CBaseFrame::CreateFormView(kind, parent);
        auto* view = new CStudyFormView(parent);
        view->SetFrame(this);
        return view;
    }
};

// The push function owns its download item and destroys it on return, so the values the tests read
// are copied into this record. The token is the first requester's wParam; Answer sends it back so
// that the frame can match an answer to its request.
struct UpdatesPushed {
    std::string server;
    int code = 0;
    platform::WPARAM token = 0;
    std::string origin;
    int monitor = 0;
};

// Accepting updates is the default. The chain test passes false for one server to show that such a
// server gets no request.
ServerInfo UpdatesServer(const std::string& name, int type, bool accept = true)
{
    ServerInfo server;
    server.nickname = name;
    server.type = type;
    server.acceptUpdates = accept;
    return server;
}

// The progress text decides whether the change counts: with "100.0" or an empty text the study is
// reloaded, with "50.0" it is not. The patient is the same throughout, so studies differ by their
// UID alone.
std::unique_ptr<VostWorksMessage> UpdatesStudyMessage(const std::string& server, const std::string& study,
                                                      const std::string& progress = "")
{
    auto message = std::make_unique<VostWorksMessage>();
    message->type = "MORDALIX";
    message->patientID = "PAT1";
    message->studyUID = study;
    message->serverNickname = server;
    message->text1 = progress;
    return message;
}

// The parameter is the raw JSON text of the command, passed on unparsed, so a test can hand in
// malformed JSON. The keys are moved into the message's texts.
std::unique_ptr<VostWorksMessage> UpdatesCommand(const std::string& subtype, const std::string& parameter,
                                                 std::vector<std::string> keys)
{
    auto message = std::make_unique<VostWorksMessage>();
    message->type = "COMMAND";
    message->command = subtype;
    message->fifth = parameter;
    message->texts = std::move(keys);
    return message;
}

// An output stream creates no folders, so the missing parents are made first. The stream is a
// temporary and closes at the end of its statement, so the file is complete before a test checks
// or renames it.
void UpdatesWrite(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The frames of one test share this environment and one list of pushes, so a count for a server
// sums the requests of all frames. Reloads are kept per monitor number, which lets a test tell
// which frame was told to reload.
class BaseFrameUpdatesTest : public ::testing::Test {
protected:
    // The drive and root directory together make dir_/spool the spool root, which the removal test
    // takes as its boundary. The image folder lies below it, so patient folders stay inside the
    // temporary directory. The application is put on-line before any frame is made.
    void SetUp() override
    {
        env_.settings.Drive = dir_.str();
        env_.settings.RootDirectory = "spool";
        env_.settings.ImageDirectory = dir_.str() + "/spool/images";
        fs::create_directories(dir_ / "spool/images");
        env_.app.m_bOnline = true;
    }

    // The server list and the recording push function are in place before the frame is handed out,
    // so a test's first StartUpdateMessages already sees both and its requests end up in pushed_.
    // A frame that can't be made gives null, which the tests assert on.
    UpdatesTestFrame* Make(int monitor, std::vector<ServerInfo> servers)
    {
        UpdatesTestFrame* frame = env_.Make<UpdatesTestFrame>(monitor);
        if (frame == nullptr)
            return nullptr;
        frame->GetServerList() = std::move(servers);
        // The item needs at least one requester, because front() is read without a check. Nothing
        // is downloaded: the item dies here, and an answer comes only when a test calls Answer.
        frame->SetPushFunction([this](const std::string& server, std::unique_ptr<CDownloadItem> item, int, bool) {
            pushed_.push_back({server, item->CommandCode, item->Requesters.front().wParam, item->StudiesOriginKey,
                               item->MonitorIndex});
            return 0u;
        });
        // The reloads the frame is sent, with their changed studies.
        frame->Messages().OnMessage(
            RWM_RELOAD_PATIENT_LIST_MSG(), [this, monitor](platform::WPARAM, platform::LPARAM lParam) {
                // The map is copied inside the handler, so the record doesn't depend on how long
                // the sender keeps it. A null pointer is stored as an empty map: a reload without
                // keys still adds an entry, unlike no reload at all.
                const auto* keys = reinterpret_cast<const std::map<std::string, int>*>(lParam);
                reloads_[monitor].push_back(keys != nullptr ? *keys : std::map<std::string, int>());
                return platform::LRESULT{0};
            });
        return frame;
    }

    // Posts the answer of the last request of `server` as the download layer does.
    void Answer(CBaseFrame& frame, const std::string& server, std::unique_ptr<VostWorksMessageList> list)
    {
        // The loop runs to the end without a break, so the latest update request of the server
        // gives the token. After four requests, for example, the fourth one is answered. Without
        // any request the token stays 0.
        platform::WPARAM token = 0;
        for (const UpdatesPushed& push : pushed_)
            if (push.server == server && push.code == DM_COMMAND_GET_UPDATE_MESSAGE)
                token = push.token;
        // A null list is posted as an lParam of 0, which stands for an answer that brought no
        // messages at all. The chain must go on after it just as after an empty list.
        if (list != nullptr)
            platform::PostMessage(frame.Messages().Handle(), RWM_UPDATE_MESSAGE_MSG(), token, std::move(list));
        else
            platform::PostMessage(frame.Messages().Handle(), RWM_UPDATE_MESSAGE_MSG(), token, 0);
        // The message was only posted. Pumping here lets the frame handle it, so the next request
        // and any reload are already recorded when Answer returns.
        vqbaseframe::PumpFrames();
    }

    // The list of pushes is not cleared during a test, so the result is a running total. Tests
    // therefore compare with a count taken earlier or with the full sum. The name is compared
    // exactly, with regard to case.
    int Pushes(const std::string& server, int code = DM_COMMAND_GET_UPDATE_MESSAGE) const
    {
        int n = 0;
        for (const UpdatesPushed& push : pushed_)
            n += push.server == server && push.code == code ? 1 : 0;
        return n;
    }

    // Members are destroyed in reverse order, so the temporary folder, declared first, outlives
    // the environment whose settings point into it.
    vqtest::TempDir dir_;
    vqbaseframe::FrameEnvironment env_;
    std::vector<UpdatesPushed> pushed_;
    std::map<int, std::vector<std::map<std::string, int>>> reloads_;
};

}  // namespace

TEST_F(BaseFrameUpdatesTest, TheChainKeepsOneRequestPerJsonServerAndAnHttpServerGetsOnePerLogin)
{
    CBaseFrame* frame = Make(0, {UpdatesServer("Json", SERVER_TYPE_JSON), UpdatesServer("Web", SERVER_TYPE_HTTP),
                                 UpdatesServer("Quiet", SERVER_TYPE_JSON, false)});
    ASSERT_NE(frame, nullptr);
    // Two of the three servers are asked; "Quiet" doesn't accept updates and is left out.
    EXPECT_EQ(frame->StartUpdateMessages(), 2);
    EXPECT_EQ(frame->StartUpdateMessages(), 0) << "a chain runs: no second request";
    EXPECT_EQ(Pushes("Json"), 1);
    EXPECT_EQ(Pushes("Web"), 1);
    EXPECT_EQ(Pushes("Quiet"), 0);

    // Each JSON answer asks again once; the HTTP answer ends its request.
    for (int i = 0; i < 3; ++i)
        Answer(*frame, "Json", std::make_unique<VostWorksMessageList>());
    // One request from the start and one for each of the three empty answers make 4. The null
    // answer that follows makes it 5.
    EXPECT_EQ(Pushes("Json"), 4);
    Answer(*frame, "Json", nullptr);
    EXPECT_EQ(Pushes("Json"), 5);
    Answer(*frame, "Web", std::make_unique<VostWorksMessageList>());
    EXPECT_EQ(Pushes("Web"), 1);
    EXPECT_FALSE(frame->IsUpdateRequestPending("Web"));
    // The pending state is found under "json" although the server is called "Json", so the lookup
    // ignores case.
    EXPECT_TRUE(frame->IsUpdateRequestPending("json"));
    // The JSON chain still has a request outstanding, so the single new request goes to the HTTP
    // server, whose earlier one ended with its answer.
    EXPECT_EQ(frame->StartUpdateMessages(), 1) << "the next login asks the HTTP server again";
    EXPECT_EQ(Pushes("Web"), 2);

    // Off-line the chains end, and an answer still under way starts nothing.
    frame->SetOnline(false);
    // Going off-line drops the pending state at once, without waiting for an answer. The late
    // answer below still carries the token of the fifth request, and the count has to stay at 5.
    EXPECT_FALSE(frame->IsUpdateRequestPending("Json"));
    Answer(*frame, "Json", std::make_unique<VostWorksMessageList>());
    EXPECT_EQ(Pushes("Json"), 5);
    EXPECT_TRUE(reloads_[0].empty());
}

TEST_F(BaseFrameUpdatesTest, StudyChangesReachTheFramesThatShowTheirServer)
{
    CBaseFrame* first = Make(0, {UpdatesServer("Json", SERVER_TYPE_JSON)});
    CBaseFrame* other = Make(1, {UpdatesServer("Elsewhere", SERVER_TYPE_JSON)});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(first->StartUpdateMessages(), 1);

    // The expected number is the place of the message in the list, counted from 1. In the first
    // case 1.2.1 stands at places 1 and 3, so its key maps to 3, while 1.2.2 keeps 2. An empty map
    // means that no reload is sent.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> messages;  // study UID, progress
        std::map<std::string, int> expected;                        // key -> place of the message
    };
    // The keys are built with an empty patient ID although the messages carry PAT1, so a study is
    // identified here by server and study UID alone.
    const std::string k1 = CObjID("Json", "", "1.2.1").GetKey();
    const std::string k2 = CObjID("Json", "", "1.2.2").GetKey();
    const std::vector<Case> cases = {
        {"the later of two for one study wins", {{"1.2.1", ""}, {"1.2.2", "100.0"}, {"1.2.1", ""}}, {{k1, 3}, {k2, 2}}},
        {"a change under way changes nothing", {{"1.2.1", "50.0"}}, {}},
        {"no progress counts as complete", {{"1.2.2", ""}}, {{k2, 1}}},
        {"a message without its study is skipped", {{"", ""}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reloads_.clear();
        const int before = Pushes("Json");
        auto list = std::make_unique<VostWorksMessageList>();
        for (const auto& [study, progress] : c.messages)
            list->push_back(UpdatesStudyMessage("Json", study, progress));
        // The list ends with a null entry in each case. The frame has to pass over it and still
        // handle the rest and ask again.
        list->push_back(nullptr);
        Answer(*first, "Json", std::move(list));
        EXPECT_EQ(Pushes("Json"), before + 1) << "every answer asks again";
        if (c.expected.empty()) {
            // No entry at all is required. A reload with an empty map would be recorded as one
            // entry and would fail here.
            EXPECT_TRUE(reloads_[0].empty());
        } else {
            ASSERT_EQ(reloads_[0].size(), 1u);
            EXPECT_EQ(reloads_[0][0], c.expected);
        }
        EXPECT_TRUE(reloads_[1].empty()) << "the other frame shows no such server";
    }
}

// This is the counterpart of the JSON test, where a change reloads a frame that never searched.
// For an HTTP server the list is left alone until a server search has filled it, and the answer
// doesn't start another request.
TEST_F(BaseFrameUpdatesTest, AHttpAnswerRefreshesOnlyFramesAfterAServerSearchAndAsksNoMore)
{
    CBaseFrame* frame = Make(0, {UpdatesServer("Web", SERVER_TYPE_HTTP)});
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->StartUpdateMessages(), 1);
    auto list = std::make_unique<VostWorksMessageList>();
    list->push_back(UpdatesStudyMessage("Web", "1.2.9"));
    Answer(*frame, "Web", std::move(list));
    EXPECT_TRUE(reloads_[0].empty()) << "no server search was done";
    EXPECT_EQ(Pushes("Web"), 1);
}

// The answer arrives at the second frame, yet the study requests must come from the one on monitor
// 0. The two message lists differ in their parameter: one is JSON with a comment inside, which the
// parser has to accept, the other can't be parsed.
TEST_F(BaseFrameUpdatesTest, ViewStudyAsksForEveryKeyOnTheFirstFrame)
{
    CBaseFrame* first = Make(0, {UpdatesServer("Json", SERVER_TYPE_JSON)});
    CBaseFrame* second = Make(1, {UpdatesServer("Json", SERVER_TYPE_JSON)});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->StartUpdateMessages(), 1);
    auto list = std::make_unique<VostWorksMessageList>();
    list->push_back(
        UpdatesCommand("VIEWSTUDY", R"({"baseKey": "ORIGIN" /* the list it came from */})", {"K1", "K2", "K3"}));
    list->push_back(UpdatesCommand("VIEWSTUDY", "{not json", {"K4"}));
    Answer(*second, "Json", std::move(list));
    std::vector<std::string> origins;
    for (const UpdatesPushed& push : pushed_)
        if (push.code == DM_COMMAND_REQUEST_GLOBA_STUDY) {
            origins.push_back(push.origin);
            EXPECT_EQ(push.monitor, 0) << "the first frame asks";
        }
    // Three keys give three requests with the parsed origin. The malformed parameter costs only
    // the origin: K4 is still asked for, with an empty one, which makes four.
    EXPECT_EQ(origins, (std::vector<std::string>{"ORIGIN", "ORIGIN", "ORIGIN", ""}));
}

TEST_F(BaseFrameUpdatesTest, RemoteThumbnailsAreRenamedByTheTableAndRefusedUidsTouchNoFile)
{
    vqtest::LogCapture log(dir_);
    UpdatesTestFrame* frame = Make(0, {UpdatesServer("Json", SERVER_TYPE_JSON)});
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->StartUpdateMessages(), 1);
    auto* view = dynamic_cast<CStudyFormView*>(frame->GetStudyView());
    ASSERT_NE(view, nullptr);

    const CObjID patientId("Json", "", "PAT1");
    auto patient = std::make_unique<APatient>(patientId, "", "");
    auto study = std::make_unique<AStudy>();
    study->id = CObjID("Json", "", "1.2.3");
    // AddStudy takes ownership and returns the plain pointer, which is used because the unique
    // pointer has been emptied by the move.
    AStudy* s = patient->AddStudy(std::move(study));
    for (const char* uid : {"1.2.3.1", "1.2.3.2", "1.2.3.3", "1.2.3.4"}) {
        auto series = std::make_unique<ASeries>();
        series->SeriesInstanceUID = uid;
        // The flag starts as true for all four series, so each row below can prove that its
        // message clears it.
        series->IsRemote = true;
        s->AddSeries(std::move(series));
    }
    view->SetPatient(patient.get());
    ASSERT_NE(view->FindStudyByUid("1.2.3"), nullptr);
    const fs::path folder = fs::path(patient->GetPatientFolder());
    ASSERT_FALSE(folder.empty());

    // The first two flags say which files exist before the message, the next two which must exist
    // after it, and batch whether a thumbnail update is queued. A lone thumbnail becomes the
    // _remote file. With both files present, as in the last row, neither is touched and nothing is
    // queued. With neither file, an update is queued all the same.
    struct Row {
        const char* series;
        bool thumbnail;
        bool remote;
        bool thumbnailAfter;
        bool remoteAfter;
        bool batch;
    };
    const Row rows[] = {
        {"1.2.3.1", true, false, false, true, true},
        {"1.2.3.2", false, false, false, false, true},
        {"1.2.3.3", false, true, false, true, true},
        {"1.2.3.4", true, true, true, true, false},
    };
    // Queued updates are counted by their log line. The log keeps growing over the rows, so each
    // row compares with the count taken before its own answer.
    auto batches = [&] {
        const std::string text = log.Text();
        std::size_t n = 0;
        for (std::size_t at = text.find("Add command 'CCmdUpdateThumbnails'"); at != std::string::npos;
             at = text.find("Add command 'CCmdUpdateThumbnails'", at + 1))
            ++n;
        return n;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.series);
        const fs::path j = folder / (std::string(row.series) + ".jpg");
        const fs::path r = folder / (std::string(row.series) + "_remote.jpg");
        if (row.thumbnail)
            UpdatesWrite(j, "thumbnail");
        if (row.remote)
            UpdatesWrite(r, "remote");
        const std::size_t before = batches();
        auto list = std::make_unique<VostWorksMessageList>();
        list->push_back(
            UpdatesCommand("REMOTE_IMAGE_DOWNLOADED", std::string(R"({"serUid": ")") + row.series + "\"}", {"1.2.3"}));
        Answer(*frame, "Json", std::move(list));
        EXPECT_EQ(fs::exists(j), row.thumbnailAfter);
        EXPECT_EQ(fs::exists(r), row.remoteAfter);
        EXPECT_EQ(batches(), before + (row.batch ? 1 : 0));
        // This holds in every row, even in the last one where no file is renamed and no update is
        // queued.
        EXPECT_FALSE(view->FindStudyByUid("1.2.3")->FindSeries(row.series, nullptr)->IsRemote)
            << "the thumbnail-update flag is cleared";
    }

    // Names from outside: neither reaches a file.
    UpdatesWrite(folder.parent_path() / "x.jpg", "outside");
    // "1.2" is a well-formed UID, so in the second pair only the key "1.2;rm" can cause the
    // refusal. The file exists so that a wrongly accepted message would show as a rename to
    // 1.2_remote.jpg.
    UpdatesWrite(folder / "1.2.jpg", "inside");
    for (const auto& [parameter, key] : std::vector<std::pair<std::string, std::string>>{
             {R"({"serUid": "../../x"})", "1.2.3"}, {R"({"serUid": "1.2"})", "1.2;rm"}}) {
        auto list = std::make_unique<VostWorksMessageList>();
        list->push_back(UpdatesCommand("REMOTE_IMAGE_DOWNLOADED", parameter, {key}));
        Answer(*frame, "Json", std::move(list));
    }
    EXPECT_TRUE(fs::exists(folder.parent_path() / "x.jpg"));
    EXPECT_TRUE(fs::exists(folder / "1.2.jpg"));
    EXPECT_FALSE(fs::exists(folder / "1.2_remote.jpg"));
    EXPECT_TRUE(log.Has("CBaseFrame::OnUpdateMessage - remote image message dropped: series or study is no UID"));
    // One request from the start, four from the rows and two from the refused messages make 7: a
    // dropped message doesn't break the chain.
    EXPECT_EQ(Pushes("Json"), 7) << "one next request per answer";
}

TEST_F(BaseFrameUpdatesTest, DeliveredFilesGoInsideTheSpoolRootOnly)
{
    vqtest::LogCapture log(dir_);
    CBaseFrame* frame = Make(0, {});
    ASSERT_NE(frame, nullptr);
    const fs::path spool = dir_ / "spool";
    const fs::path outside = dir_ / "outside/a.dcm";
    UpdatesWrite(outside, "x");
    UpdatesWrite(spool / "upload/one/a.dcm", "a");
    UpdatesWrite(spool / "upload/two/a.dcm", "a");
    UpdatesWrite(spool / "upload/two/b.dcm", "b");
    fs::create_directories(spool / "upload/link");
    // The link itself lies inside the spool root while its target lies outside. Judging the path
    // by its text alone would accept it, so this row checks that the target counts.
    fs::create_symlink(outside, spool / "upload/link/a.dcm");

    // A result of 0 means that the file is no longer there, 1 that it was refused. Removing the
    // only file of upload/one takes the folder along; upload/two stays because b.dcm is still in
    // it. A file that never existed counts as removed and leaves its folder alone.
    struct Case {
        fs::path path;
        platform::LRESULT result;
        bool fileGone;
        bool folderGone;
    };
    const Case cases[] = {
        {spool / "upload/one/a.dcm", 0, true, true},
        {spool / "upload/two/a.dcm", 0, true, false},
        {outside, 1, false, false},
        {spool / "upload/link/a.dcm", 1, false, false},
        {spool / "upload/none.dcm", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const std::string path = c.path.string();
        EXPECT_EQ(frame->OnRemoveDcmSentToArchive(1, &path), c.result);
        // symlink_status looks at the link itself and not at its target, so a deleted link would
        // be noticed even though the outside file still exists.
        EXPECT_EQ(!fs::exists(fs::symlink_status(c.path)), c.fileGone);
        EXPECT_EQ(!fs::exists(c.path.parent_path()), c.folderGone);
    }
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(spool / "upload/two/b.dcm"));
    EXPECT_TRUE(log.Has("CBaseFrame::OnRemoveDcmSentToArchive: Can't remove file: " + outside.string()));
    const std::string path = (spool / "upload/two/b.dcm").string();
    EXPECT_EQ(frame->OnRemoveDcmSentToArchive(0, &path), 1) << "a flag of 0 removes nothing";
    EXPECT_EQ(frame->OnRemoveDcmSentToArchive(1, nullptr), 1);
    EXPECT_TRUE(fs::exists(spool / "upload/two/b.dcm"));
}

TEST_F(BaseFrameUpdatesTest, ASiteChangeReachesEveryListOfTheServerAndARaisedFlagAsksForTheWorkList)
{
    UserDesc before;
    before.name = "SITE1";
    ServerInfo json = UpdatesServer("Json", SERVER_TYPE_JSON);
    json.users = {before};
    json.currentSite = "SITE1";
    json.extraText1 = "SITE1";
    json.roles.Set(3, true);
    CBaseFrame* first = Make(0, {json});
    CBaseFrame* second = Make(1, {UpdatesServer("Other", SERVER_TYPE_JSON), json});
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The application holds its own copy of the server record. One site message therefore has to
    // change three places: the list of each frame and this copy.
    env_.app.m_CurrentServer = json;
    // Set beforehand so that the test can see the site message clear it.
    env_.app.m_bPendingSiteRequest = true;
    ASSERT_EQ(first->StartUpdateMessages(), 1);

    auto message = std::make_unique<VostWorksMessage>();
    message->type = "USER";
    message->serverNickname = "JSON";  // the name without regard to case
    message->site.name = "SITE1";
    message->site.firstFlag = true;
    auto list = std::make_unique<VostWorksMessageList>();
    list->push_back(std::move(message));
    Answer(*first, "Json", std::move(list));

    EXPECT_TRUE(first->GetServerList()[0].users[0].firstFlag);
    EXPECT_TRUE(second->GetServerList()[1].users[0].firstFlag);
    // The "Other" server starts without sites, so a size of 1 would mean that the message had
    // added one to the wrong server.
    EXPECT_FALSE(second->GetServerList()[0].users.size() == 1) << "another server keeps its sites";
    EXPECT_TRUE(env_.app.m_CurrentServer.users[0].firstFlag);
    EXPECT_FALSE(env_.app.m_bPendingSiteRequest);
    EXPECT_EQ(env_.app.m_CurrentServer.updateCounter, 1);
    // The site's flag goes from lowered to raised for the current site, which counts one update
    // and sends exactly one work list request, although two frames list the server.
    EXPECT_EQ(Pushes("Json", REQUEST_GLOBA_FOR_UPDATE), 1) << "the radiologist's work list";
}

namespace {
class UpdatesCloseTest : public vqopen::OpenPathTest {};
}  // namespace

TEST_F(UpdatesCloseTest, ClosePatientClosesTheNamedStudiesInEveryFrame)
{
    std::vector<CBaseFrame*> frames = MakeFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    env_.app.m_bOnline = true;
    // SendMessage runs the handler before it returns, so its result tells directly whether the
    // study was opened, and 1 is required below. Each call makes a patient of its own, with one
    // series.
    const auto open = [&](CBaseFrame* frame, const std::string& uid) {
        AStudy* study = MakePatient({1}, true, "srv", uid)->studies[0].get();
        return platform::SendMessage(frame->Messages().Handle(), RWM_DISPLAY_STUDY_MSG(), 0,
                                     reinterpret_cast<platform::LPARAM>(study));
    };
    ASSERT_EQ(open(frames[0], "1.2.1"), 1);
    ASSERT_EQ(open(frames[1], "1.2.9"), 1);
    ASSERT_EQ(ShownSeries(frames[0]), 1u);
    ASSERT_EQ(ShownSeries(frames[1]), 1u);

    // The server's record names the site whose facility the UIDs belong to.
    ServerInfo json;
    json.nickname = "srv";
    json.type = SERVER_TYPE_JSON;
    json.extraText1 = "RAD";
    UserDesc site;
    site.name = "RAD";
    site.text1 = "site";
    json.users = {site};
    frames[1]->GetServerList() = {json};
    auto message = std::make_unique<VostWorksMessage>();
    message->type = "COMMAND";
    message->command = "CLOSEPATIENT";
    // UIDs are given in two places, the studies array and the top-level uid, and both have to be
    // read. "7.7" is open in no frame and must simply be passed over.
    message->fifth = R"({"studies": [{"uid": "1.2.1"}, {"uid": "7.7"}], "uid": "1.2.9"})";
    auto list = std::make_unique<VostWorksMessageList>();
    list->push_back(std::move(message));
    // A frame's last study goes by its close-all command (32831), which the frame is sent.
    std::map<int, std::vector<platform::WPARAM>> commands;
    // The handlers record the command, so the test checks what each frame is sent. The index is
    // captured by value because each handler outlives its loop pass.
    for (int i : {0, 1})
        frames[static_cast<std::size_t>(i)]->Messages().OnMessage(
            0x0111, [&commands, i](platform::WPARAM command, platform::LPARAM) {
                commands[i].push_back(command);
                return platform::LRESULT{0};
            });
    // The handler is called directly, without a request or token, and finishes before it returns,
    // so the local server record lives long enough. The message goes to the second frame, yet the
    // first must be told to close as well.
    EXPECT_EQ(frames[1]->OnUpdateMessage(&json, std::move(list)), 0);
    EXPECT_EQ(commands[0], (std::vector<platform::WPARAM>{32831}));
    EXPECT_EQ(commands[1], (std::vector<platform::WPARAM>{32831}));
}

TEST_F(BaseFrameUpdatesTest, AStudyAssignedToTheRadiologistNotInTheTablesAsksForTheWorkList)
{
    UserDesc site;
    site.name = "RAD";
    site.firstFlag = true;
    ServerInfo json = UpdatesServer("Json", SERVER_TYPE_JSON);
    json.acceptStudies = true;
    json.users = {site};
    json.currentSite = "RAD";
    json.extraText1 = "RAD";
    json.roles.Set(3, true);
    CBaseFrame* frame = Make(0, {json});
    ASSERT_NE(frame, nullptr);
    env_.app.m_CurrentServer = json;
    env_.app.m_pActiveFrame = frame;
    ASSERT_EQ(frame->StartUpdateMessages(), 1);

    // A request needs both a matching status and the current radiologist. ASSIGNED and SIGNED for
    // "RAD" ask once each; NEW for "RAD" and READ for "OTHER" don't.
    struct Case {
        const char* status;
        const char* radiologist;
        int asked;
    };
    int counter = 0;
    for (const Case& c :
         {Case{"ASSIGNED", "RAD", 1}, Case{"SIGNED", "RAD", 1}, Case{"NEW", "RAD", 0}, Case{"READ", "OTHER", 0}}) {
        SCOPED_TRACE(c.status);
        const int before = Pushes("Json", REQUEST_GLOBA_FOR_UPDATE);
        auto message = UpdatesStudyMessage("Json", "1.2.5");
        // In a study message the second text carries the status and the third the radiologist.
        message->text2 = c.status;
        message->text3 = c.radiologist;
        auto list = std::make_unique<VostWorksMessageList>();
        list->push_back(std::move(message));
        Answer(*frame, "Json", std::move(list));
        // The counter on the current server is a running total over the cases, so it is expected
        // to read 1, 2, 2 and 2.
        counter += c.asked;
        EXPECT_EQ(Pushes("Json", REQUEST_GLOBA_FOR_UPDATE), before + c.asked);
        EXPECT_EQ(env_.app.m_CurrentServer.updateCounter, counter);
    }
    // The application would otherwise keep a pointer to this frame after the test has ended.
    env_.app.m_pActiveFrame = nullptr;
}
