// Studies the server's messages ask for: the frame's prefetch takes a study file and works
// through it to its end; a radiologist's work list is asked only of a JSON server whose user
// reads studies.

#include "frames/BaseFrame.h"
#include "frames/FrameUpdateMessages.h"
#include "model/GLOBAFile.h"
#include "tests/frames/FrameSearchSupport.h"
#include "tests/frames/FrameTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Checks how studies named by a server enter a frame. The first two tests hand study files to
// StartBatchLoading and poll the frame's prefetch until it is idle, once after an earlier batch
// and once after the cache was cleared. The next one replaces the network layer with a push
// function that collects the queued items, so each request can be read back instead of being sent.
// The last does the same on a fixture that also has a working table and a study list, and then
// plays the server's answer by notifying the item's requesters.
TEST(BaseFrameServerStudies, AStudyFileRunsThroughTheFramesPrefetchToItsEnd)
{
    vqbaseframe::FrameEnvironment env;
    CBaseFrame* frame = env.Make(0);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetBatchLoading(), nullptr);
    auto file = std::make_unique<GLOBAFile>();
    // Three patients get one study each, with UIDs built from the patient's name: "P1" gives study
    // "P1.1".
    for (const char* patient : {"P1", "P2", "P3"})
        file->AddStudy(file->FindOrAddPatient(CObjID("Archive", CFacility(), patient)),
                       CObjID("Archive", CFacility(), std::string(patient) + ".1"));
    // A patient without a study has nothing to load; the batch must pass over it and still become
    // idle.
    file->FindOrAddPatient(CObjID("Archive", CFacility(), "EMPTY"));
    EXPECT_EQ(frame->StartBatchLoading(std::move(file)), 1);
    CBatchLoading* prefetch = frame->GetBatchLoading();
    ASSERT_NE(prefetch, nullptr);
    // Without a network layer every series list fails at once: the batch still reaches its end.
    EXPECT_TRUE(vqframesearch::WaitFor([&] { return prefetch->IsIdle(); }, 10000));
    // The first file was moved into the frame, so a second batch needs a file of its own. It
    // starts after the first has ended, which shows that an idle prefetch accepts new work.
    auto again = std::make_unique<GLOBAFile>();
    again->AddStudy(again->FindOrAddPatient(CObjID("Archive", CFacility(), "P4")),
                    CObjID("Archive", CFacility(), "4.1"));
    EXPECT_EQ(frame->StartBatchLoading(std::move(again)), 1);
    EXPECT_EQ(frame->GetBatchLoading(), prefetch) << "the running prefetch is used again";
    EXPECT_TRUE(vqframesearch::WaitFor([&] { return prefetch->IsIdle(); }, 10000));
}

// Deleting the local images empties the prefetch's queue but keeps it running: a study file
// that a later server message brings still runs through it.
TEST(BaseFrameServerStudies, DeletingTheLocalImagesLeavesThePrefetchWorking)
{
    vqbaseframe::FrameEnvironment env;
    CBaseFrame* frame = env.Make(0);
    ASSERT_NE(frame, nullptr);
    // A null file is accepted and starts the prefetch with nothing to load, so the clearing below
    // meets a prefetch that already exists.
    ASSERT_EQ(frame->StartBatchLoading(nullptr), 1);
    CBatchLoading* prefetch = frame->GetBatchLoading();
    ASSERT_NE(prefetch, nullptr);
    frame->PostClearCacheAll(22);
    // Read without waiting: the cleared state must be in place by the time PostClearCacheAll
    // returns.
    EXPECT_TRUE(prefetch->IsCleared());
    auto file = std::make_unique<GLOBAFile>();
    for (const char* patient : {"P5", "P6"})
        file->AddStudy(file->FindOrAddPatient(CObjID("Archive", CFacility(), patient)),
                       CObjID("Archive", CFacility(), std::string(patient) + ".1"));
    EXPECT_EQ(frame->StartBatchLoading(std::move(file)), 1);
    EXPECT_EQ(frame->GetBatchLoading(), prefetch);
    // Both conditions are needed: no records left in the queue and no work under way. If the wait
    // runs out, the message tells how many records stayed behind.
    EXPECT_TRUE(vqframesearch::WaitFor([&] { return prefetch->GetStudyCount() == 0 && prefetch->IsIdle(); }, 10000))
        << prefetch->GetStudyCount() << " records still queued";
}

TEST(BaseFrameServerStudies, OnlyARadiologistOfAJsonServerIsAskedForTheWorkList)
{
    vqbaseframe::FrameEnvironment env;
    CBaseFrame* frame = env.Make(0);
    ASSERT_NE(frame, nullptr);
    std::vector<std::unique_ptr<CDownloadItem>> pushed;
    // The function takes ownership of the item and keeps it in the vector for the checks.
    // Returning 0 tells the frame that the request was accepted.
    frame->SetPushFunction([&](const std::string&, std::unique_ptr<CDownloadItem> item, int, bool) {
        pushed.push_back(std::move(item));
        return 0u;
    });
    struct Case {
        int type;
        bool radiologist;
        bool asked;
    };
    // The second and third cases each change one condition of the first: the role, then the
    // server's type. Either change alone must stop the request.
    for (const Case& c : {Case{SERVER_TYPE_JSON, true, true}, Case{SERVER_TYPE_JSON, false, false},
                          Case{SERVER_TYPE_HTTP, true, false}}) {
        pushed.clear();
        ServerInfo server;
        server.nickname = "Json";
        server.type = c.type;
        server.extraText1 = "RAD7";
        server.roles.Set(3, c.radiologist);
        frame->LoadRadilogistsStudiesGLOBA(server);
        // Has to be an ASSERT, because pushed[0] is read next and must exist.
        ASSERT_EQ(pushed.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(pushed[0]->CommandCode, REQUEST_GLOBA_FOR_UPDATE);
            EXPECT_EQ(pushed[0]->UserTypeForMyPatients, 1);
            EXPECT_EQ(pushed[0]->UserKey, "RAD7");
            EXPECT_EQ(pushed[0]->StudyStatus, "ASSIGNED");
            EXPECT_EQ(pushed[0]->Requesters.front().message, RWM_LOAD_RADIOLOGIST_STUDIES());
        }
    }
}

namespace {

class ServerStudiesOpenTest : public vqframesearch::SearchFrameTest {};

}  // namespace

TEST_F(ServerStudiesOpenTest, AKeyInTheWorkingTableOpensWithoutAStudyRequest)
{
    // A study of the working table with its server's key, as a JSON server lists it.
    GLOBAFile rows;
    // The checks below rely on three of these values: patient P9, study UID 1.2.99 and key KEY-9.
    // The rest fill up the row.
    ASSERT_TRUE(rows.Update("P9", "DOE^NINE", "1", "F", "19700101", "", "", "1.2.99", "20240101", "CT", "HEAD", "Head",
                            "NEW", "false", "false", "false", "ACC9", "101010", "KEY-9", "1", "", "", "", "", "", "",
                            "", 0, "", "", "", "", "", "", "", "", "", "A"));
    // The frame is never given these rows directly. It can find KEY-9 only through the database,
    // so they must be stored before the first request.
    ASSERT_TRUE(rows.StoreToDB(0, "A", false));
    std::vector<std::unique_ptr<CDownloadItem>> pushed;
    frame_->SetPushFunction([&](const std::string&, std::unique_ptr<CDownloadItem> item, int, bool) {
        pushed.push_back(std::move(item));
        return 0u;
    });
    // A copy, so the application's current server keeps its own type. The list then holds this one
    // server alone.
    ServerInfo json = app_->m_CurrentServer;
    json.type = SERVER_TYPE_JSON;
    frame_->GetServerList() = {json};

    // The key leads to the stored row, so the item already carries the study UID 1.2.99, which the
    // caller did not pass.
    frame_->RequestOpenStudyByKey("ORIGIN", "KEY-9", json);
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0]->CommandCode, REQUEST_GLOBA_FOR_UPDATE) << "the study's data, no study request";
    EXPECT_EQ(pushed[0]->GetStudyUID(), "1.2.99");
    EXPECT_EQ(pushed[0]->Requesters.front().message, RWM_GLOBA_STUDIES_MSG());

    // No row has this key, so the server itself must be asked for the study, and the origin key
    // travels with the request.
    frame_->RequestOpenStudyByKey("ORIGIN", "KEY-UNLISTED", json);
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[1]->CommandCode, DM_COMMAND_REQUEST_GLOBA_STUDY);
    EXPECT_EQ(pushed[1]->GetStudiesOriginKey(), "ORIGIN");
    frame_->RequestOpenStudyByKey("ORIGIN", "", json);
    EXPECT_EQ(pushed.size(), 2u) << "an empty key asks nothing";

    // The answer of the data request shows the study's patient in the study list.
    pushed[0]->NotifyRequesters();
    // The view changes some time after the notification, and until then there may be no current
    // patient, hence the polling and the null check.
    ASSERT_TRUE(vqframesearch::WaitFor([&] {
        const APatient* current = frame_->GetStudyView()->GetCurrentPatient();
        return current != nullptr && current->id.GetUID() == "P9";
    }));
}
