// The batch the browser's controls build through their frame link becomes the frame's own
// batch with the steps of the kinds they appended.

#include "frames/FrameLinkBatch.h"
#include "frames/FrameSteps.h"
#include "tests/common/TestSupport.h"
#include "tests/frames/BatchTestSupport.h"

#include <gtest/gtest.h>

// Builds a link batch from nine plain kinds and one display call, converts it, then walks the
// result and compares the step names with the append order. The same conversion is then given an
// unrelated batch type and must return null.
TEST(FrameLinkBatch, EachAppendedKindBecomesItsStepInOrder)
{
    vqtest::TempDir dir;
    vqtest::BatchTestFrame frame;
    const vqtest::BatchTestStudy made = vqtest::MakeBatchTestStudy(frame, dir.str() + "/", 1);
    auto link = std::make_unique<CFrameLinkBatch>(made.study);
    const FrameCommandKind kinds[] = {
        FrameCommandKind::GetStudyGlobB,
        FrameCommandKind::UpdateThumbnails,
        FrameCommandKind::UpdateKeyObjects,
        FrameCommandKind::UpdatePSObjects,
        FrameCommandKind::UpdateStructuredReports,
        FrameCommandKind::UpdateAttachements,
        FrameCommandKind::GetReportFile,
        FrameCommandKind::GetOrderFile,
        FrameCommandKind::StudyOpen,
    };
    for (const FrameCommandKind kind : kinds)
        link->Append(kind);
    // This step carries arguments, so it has its own call instead of a kind in the array; appended
    // last, it must come out as the tenth name.
    link->AppendDisplayKeyImages(nullptr, true);
    // The link is moved in, so it must not be used after this call.
    std::unique_ptr<CBaseFrameCommands> batch = CFrameLinkBatch::TakeBatch(std::move(link));
    ASSERT_NE(batch, nullptr);
    std::vector<std::string> names;
    // MoveNext comes before the first GetCurrent, so the walk starts ahead of the first step.
    while (batch->MoveNext())
        names.push_back(batch->GetCurrent()->Name());
    // Comparing whole vectors makes a missing, extra or swapped step fail.
    EXPECT_EQ(names, (std::vector<std::string>{"CCmdGetStudyGlobB", "CCmdUpdateThumbnails", "CCmdUpdateKeyObjects",
                                               "CCmdUpdatePSObjects", "CCmdUpdateStructuredReports",
                                               "CCmdUpdateAttachements", "CCmdGetReportFile", "CCmdGetOrderFile",
                                               "CCmdStudyOpen", "CCmdDisplayKeyImages"}));
    EXPECT_EQ(batch->GetStudyCopy()->id.GetUID(), "1.2.3");
    // A batch of another kind is not taken.
    struct OtherBatch : FrameCommandBatch {
        void Append(FrameCommandKind) override {}
        void AppendDisplayKeyImages(FrameLink*, bool) override {}
    };
    EXPECT_EQ(CFrameLinkBatch::TakeBatch(std::make_unique<OtherBatch>()), nullptr);
}
