// The monitor frame runs the batches handed to it, builds the browser's batches through its
// frame link, marks every frame's lists when a thumbnail changed, and frees what it still holds
// when it closes.

#include "browser/BrowserMessages.h"
#include "frames/BaseFrame.h"
#include "frames/FrameSteps.h"
#include "tests/common/LogCapture.h"
#include "tests/frames/BatchTestSupport.h"
#include "tests/frames/FrameTestSupport.h"

#include <gtest/gtest.h>

TEST(BaseFrameBatches, TheFrameRunsHandedOverBatchesAndFreesWhatItHoldsWhenItCloses)
{
    vqtest::TempDir dir;
    vqtest::LogCapture log(dir);
    vqtest::BatchTestFrame source;
    const vqtest::BatchTestStudy made = vqtest::MakeBatchTestStudy(source, dir.str() + "/", 1);
    const std::size_t live = CBaseFrameCommands::LiveCount();
    std::uint64_t suspended = 0;
    {
        vqbaseframe::FrameEnvironment env;
        CBaseFrame* frame = env.Make(0);
        ASSERT_NE(frame, nullptr);
        // A list hands a batch over with its start message.
        auto batch = std::make_unique<CBaseFrameCommands>(made.study);
        batch->Add(std::make_unique<CCmdSendGlobbFinished>());
        batch->Add(std::make_unique<CCmdStudyOpen>());
        platform::SendMessage(frame->GetBatchWindow(), RWM_START_PROCESS_COMMANDS_MSG(), 0,
                              reinterpret_cast<platform::LPARAM>(batch.release()));
        ASSERT_EQ(frame->GetPendingCommands().size(), 1u);
        vqtest::BatchTestFrame::Drain();
        EXPECT_TRUE(frame->GetPendingCommands().empty());
        EXPECT_EQ(CBaseFrameCommands::LiveCount(), live);
        EXPECT_TRUE(log.Has("Enter into CCmdStudyOpen::ProcessCommand"));

        // The browser's controls build through the frame link.
        std::unique_ptr<FrameCommandBatch> linked = frame->StartBatch(made.study);
        ASSERT_NE(linked, nullptr);
        linked->Append(FrameCommandKind::StudyOpen);
        frame->HandOverBatch(std::move(linked));
        EXPECT_EQ(frame->GetPendingCommands().size(), 1u);
        vqtest::BatchTestFrame::Drain();
        EXPECT_TRUE(frame->GetPendingCommands().empty());

        // A changed thumbnail marks the lists of every frame.
        EXPECT_FALSE(frame->IsReloadListsPending());
        EXPECT_EQ(platform::SendMessage(frame->GetBatchWindow(),
                                        platform::RegisterMessage("RWM_UPDATE_THUMBNAIL_IMAGE_MSG"), 0, 0),
                  0);
        EXPECT_TRUE(frame->IsReloadListsPending());

        // A batch still listed when the frame closes.
        auto waiting = std::make_unique<CBaseFrameCommands>(made.study);
        waiting->Add(std::make_unique<CCmdStudyOpen>());
        suspended = frame->StartProcessCommands(std::move(waiting));
        EXPECT_TRUE(CBaseFrameCommands::IsAlive(suspended));
    }
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(suspended));
    EXPECT_EQ(CBaseFrameCommands::LiveCount(), live);
    vqtest::BatchTestFrame::Drain();  // its start message went with the window
}
