// The monitor frame runs the batches posted to it and frees what it still holds when it closes.

#include "browser/BrowserMessages.h"
#include "frames/BaseFrame.h"
#include "frames/FrameSteps.h"
#include "tests/common/LogCapture.h"
#include "tests/frames/BatchTestSupport.h"

#include <gtest/gtest.h>

TEST(BaseFrameBatches, TheFrameRunsAHandedOverBatchAndFreesWhatItHoldsWhenItCloses)
{
    vqtest::TempDir dir;
    vqtest::LogCapture log(dir);
    vqtest::BatchTestFrame source;
    const vqtest::BatchTestStudy made = vqtest::MakeBatchTestStudy(source, dir.str() + "/", 1);
    const std::size_t live = CBaseFrameCommands::LiveCount();
    std::uint64_t suspended = 0;
    {
        CBaseFrame frame(1);
        // A list hands a batch over with its start message.
        auto batch = std::make_unique<CBaseFrameCommands>(made.study);
        batch->Add(std::make_unique<CCmdSendGlobbFinished>());
        batch->Add(std::make_unique<CCmdStudyOpen>());
        platform::SendMessage(frame.GetBatchWindow(), RWM_START_PROCESS_COMMANDS_MSG(), 0,
                              reinterpret_cast<platform::LPARAM>(batch.release()));
        ASSERT_EQ(frame.GetPendingCommands().size(), 1u);
        vqtest::BatchTestFrame::Drain();
        EXPECT_TRUE(frame.GetPendingCommands().empty());
        EXPECT_EQ(CBaseFrameCommands::LiveCount(), live);
        EXPECT_TRUE(log.Has("Enter into CCmdStudyOpen::ProcessCommand"));

        // A batch that waits for its request when the frame closes.
        auto waiting = std::make_unique<CBaseFrameCommands>(made.study);
        waiting->Add(std::make_unique<CCmdStudyOpen>());
        suspended = frame.StartProcessCommands(std::move(waiting));
        EXPECT_TRUE(CBaseFrameCommands::IsAlive(suspended));
        EXPECT_EQ(platform::SendMessage(frame.GetBatchWindow(),
                                        platform::RegisterMessage("RWM_UPDATE_THUMBNAIL_IMAGE_MSG"), 0, 0),
                  1);  // no application object
    }
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(suspended));
    EXPECT_EQ(CBaseFrameCommands::LiveCount(), live);
    vqtest::BatchTestFrame::Drain();  // its start message is dropped with the window
}
