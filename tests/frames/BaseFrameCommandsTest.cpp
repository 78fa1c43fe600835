// The batch on its own: step order, insertion after the current step, the end of the steps,
// its copies of the study and the patient, and the registry's ids.

#include "frames/BaseFrameCommands.h"
#include "frames/FrameSteps.h"
#include "tests/common/LogCapture.h"
#include "tests/frames/BatchTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Starts at the step the batch stands on and moves it forward to its last one, so the walk is used
// up afterwards: a second call would give the last name only. The checks that follow the call in
// the first test rest on that position.
std::vector<std::string> BatchCommandsNames(CBaseFrameCommands& batch)
{
    std::vector<std::string> names;
    if (const CBaseFrameCommand* current = batch.GetCurrent())
        names.push_back(current->Name());
    while (batch.MoveNext())
        names.push_back(batch.GetCurrent()->Name());
    return names;
}

}  // namespace

TEST(BaseFrameCommands, StepsRunInOrderAndInsertionsGoRightAfterTheCurrentStep)
{
    vqtest::TempDir dir;
    vqtest::LogCapture log(dir);
    vqtest::BatchTestFrame frame;
    const vqtest::BatchTestStudy made = vqtest::MakeBatchTestStudy(frame, dir.str() + "/", 1);
    CBaseFrameCommands batch(made.study);
    EXPECT_EQ(batch.GetCurrent(), nullptr);  // before the first step
    EXPECT_EQ(batch.GetNext(), nullptr);
    EXPECT_FALSE(batch.MoveNext());  // no steps
    batch.Add(std::make_unique<CCmdGetStudyGlobB>());
    batch.Add(std::make_unique<CCmdStudyOpen>());
    // Adding steps does not start the batch; the first MoveNext puts it on the first one.
    ASSERT_TRUE(batch.MoveNext());
    EXPECT_STREQ(batch.GetCurrent()->Name(), "CCmdGetStudyGlobB");
    // GetNext only looks ahead. The batch stays on CCmdGetStudyGlobB, which is why the walk below
    // still begins with that name.
    EXPECT_STREQ(batch.GetNext()->Name(), "CCmdStudyOpen");
    // Two insertions by the same step: the later one runs first.
    batch.InsertBeforeNext(std::make_unique<CCmdUpdateKeyObject>());
    // Both insertions are made while CCmdGetStudyGlobB is current. The first gives GlobB,
    // KeyObject, Open; the second lands directly behind GlobB again and pushes KeyObject back:
    // GlobB, PSObject, KeyObject, Open. A step that inserts several others therefore has to insert
    // them in reverse.
    batch.InsertBeforeNext(std::make_unique<CCmdUpdatePSObject>());
    EXPECT_EQ(BatchCommandsNames(batch), (std::vector<std::string>{"CCmdGetStudyGlobB", "CCmdUpdatePSObject",
                                                                   "CCmdUpdateKeyObject", "CCmdStudyOpen"}));
    // A move that fails leaves the batch on its last step instead of going past it, so GetCurrent
    // stays usable.
    EXPECT_FALSE(batch.MoveNext());  // on the last step
    EXPECT_STREQ(batch.GetCurrent()->Name(), "CCmdStudyOpen");
    EXPECT_EQ(batch.GetNext(), nullptr);
    // The search covers steps already passed: the batch stands on CCmdStudyOpen, and
    // CCmdUpdatePSObject lies two steps back.
    EXPECT_NE(batch.FindCommandByType(typeid(CCmdUpdatePSObject)), nullptr);
    EXPECT_EQ(batch.FindCommandByType(typeid(CCmdDisplayStudy)), nullptr);

    EXPECT_TRUE(log.Has("Add command 'CCmdGetStudyGlobB'"));
    EXPECT_TRUE(log.Has("Add command 'CCmdStudyOpen'"));
    EXPECT_TRUE(log.Has("Insert command 'CCmdUpdateKeyObject' before next"));
    EXPECT_TRUE(log.Has("Insert command 'CCmdUpdatePSObject' before next"));
}

TEST(BaseFrameCommands, ACancelledBatchStopsAndNoLongerFindsItsStudy)
{
    vqtest::TempDir dir;
    vqtest::BatchTestFrame frame;
    const vqtest::BatchTestStudy made = vqtest::MakeBatchTestStudy(frame, dir.str() + "/", 2);
    CBaseFrameCommands batch(made.study);
    // Copies: the patient without studies but the study's copy, the study without series.
    ASSERT_NE(batch.GetPatientCopy(), made.patient);
    ASSERT_EQ(batch.GetPatientCopy()->studies.size(), 1u);
    EXPECT_TRUE(batch.GetStudyCopy()->series.empty());
    // The copied study points back to the copied patient, not the live one, so following the link
    // never leaves the pair of copies.
    EXPECT_EQ(batch.GetStudyCopy()->patient, batch.GetPatientCopy());
    // The live objects by identity.
    EXPECT_EQ(batch.GetFramePatient(&frame), made.patient);
    EXPECT_EQ(batch.GetFrameStudy(&frame), made.study);
    batch.Add(std::make_unique<CCmdStudyOpen>());
    batch.Add(std::make_unique<CCmdStudyOpen>());
    // Cancelled before its first MoveNext, the batch never makes either queued step current. The
    // frame lookups go null with it, although the same calls found both objects a moment ago and
    // the test changed nothing in the frame.
    batch.Cancel();
    EXPECT_FALSE(batch.MoveNext());
    EXPECT_EQ(batch.GetCurrent(), nullptr);
    EXPECT_EQ(batch.GetFramePatient(&frame), nullptr);
    EXPECT_EQ(batch.GetFrameStudy(&frame), nullptr);
}

TEST(BaseFrameCommands, TheRegistryNeverGivesAFreedBatchsIdToAnother)
{
    vqtest::TempDir dir;
    vqtest::BatchTestFrame frame;
    const vqtest::BatchTestStudy made = vqtest::MakeBatchTestStudy(frame, dir.str() + "/", 1);
    // The count belongs to the class, not to one batch, so the end is compared with this value and
    // not with zero.
    const std::size_t before = CBaseFrameCommands::LiveCount();
    // Adopt takes the batch over and the test keeps only a number. It can ask about the batch
    // after the free without holding a dangling pointer.
    const std::uint64_t first =
        CBaseFrameCommands::Adopt(std::make_unique<CBaseFrameCommands>(made.study), frame.Handle());
    ASSERT_TRUE(CBaseFrameCommands::IsAlive(first));
    CBaseFrameCommands::Free(first);
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(first));
    CBaseFrameCommands::Free(first);  // twice: nothing
    // A new batch, likely at the freed one's address, has an id of its own.
    const std::uint64_t second =
        CBaseFrameCommands::Adopt(std::make_unique<CBaseFrameCommands>(made.study), frame.Handle());
    // With a reused id, whoever still held the first one would take the second batch for its own.
    EXPECT_NE(second, first);
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(first));
    // Adopted under the null window, this batch must survive FreeAllOf for the frame and has to be
    // freed by its own id.
    const std::uint64_t other =
        CBaseFrameCommands::Adopt(std::make_unique<CBaseFrameCommands>(made.study), platform::WindowHandle::Null);
    CBaseFrameCommands::FreeAllOf(frame.Handle());
    EXPECT_FALSE(CBaseFrameCommands::IsAlive(second));
    EXPECT_TRUE(CBaseFrameCommands::IsAlive(other));
    CBaseFrameCommands::Free(other);
    // Three batches were adopted and three freed, two by id and one through its window. The
    // repeated Free of the first must not have lowered the count again.
    EXPECT_EQ(CBaseFrameCommands::LiveCount(), before);
}

TEST(BaseFrameCommands, StepsOfTheSameTypeCompareTheirParameters)
{
    // The steps below only refer to these frames by pointer. Declared before the table, the frames
    // are destroyed after it.
    vqtest::BatchTestFrame a;
    vqtest::BatchTestFrame b;
    struct Case {
        std::unique_ptr<CBaseFrameCommand> one;
        std::unique_ptr<CBaseFrameCommand> two;
        bool same;
    };
    // Filled by push_back because the unique_ptr members make a Case movable but not copyable, and
    // a vector's initializer list would have to copy its elements.
    std::vector<Case> cases;
    cases.push_back({std::make_unique<CCmdStudyOpen>(), std::make_unique<CCmdStudyOpen>(), true});
    cases.push_back({std::make_unique<CCmdUpdateKeyObject>(), std::make_unique<CCmdUpdatePSObject>(), false});
    cases.push_back(
        {std::make_unique<CCmdUpdateThumbnails>("1.2"), std::make_unique<CCmdUpdateThumbnails>("1.2"), true});
    // A step given a value differs from one made without an argument.
    cases.push_back({std::make_unique<CCmdUpdateThumbnails>("1.2"), std::make_unique<CCmdUpdateThumbnails>(), false});
    cases.push_back(
        {std::make_unique<CCmdUpdateThumbnailImage>("1.2"), std::make_unique<CCmdUpdateThumbnailImage>("1.3"), false});
    cases.push_back({std::make_unique<CCmdDisplayStudy>(CBatchFrameArray{&a, &b}, false, true),
                     std::make_unique<CCmdDisplayStudy>(CBatchFrameArray{&a, &b}, false, true), true});
    // The same two frames in another order are different parameters; the series case below holds
    // the same rule for its list.
    cases.push_back({std::make_unique<CCmdDisplayStudy>(CBatchFrameArray{&a, &b}, false, true),
                     std::make_unique<CCmdDisplayStudy>(CBatchFrameArray{&b, &a}, false, true), false});
    // Only the last flag differs here, which is enough to tell two steps apart.
    cases.push_back({std::make_unique<CCmdDisplayStudy>(CBatchFrameArray{&a}, false, true),
                     std::make_unique<CCmdDisplayStudy>(CBatchFrameArray{&a}, false, false), false});
    cases.push_back({std::make_unique<CCmdDisplayStudyDefault>(CBatchFrameArray{&a}, true),
                     std::make_unique<CCmdDisplayStudyDefault>(CBatchFrameArray{&a}, false), false});
    cases.push_back(
        {std::make_unique<CCmdDisplaySeries>(CBatchFrameArray{&a}, false, std::vector<std::string>{"1", "2"}),
         std::make_unique<CCmdDisplaySeries>(CBatchFrameArray{&a}, false, std::vector<std::string>{"2", "1"}), false});
    cases.push_back(
        {std::make_unique<CCmdDisplayKeyImages>(&a, false), std::make_unique<CCmdDisplayKeyImages>(&a, false), true});
    // A null frame is a parameter like another and must not match a real one.
    cases.push_back({std::make_unique<CCmdDisplayKeyImages>(&a, false),
                     std::make_unique<CCmdDisplayKeyImages>(nullptr, false), false});
    // Each pair is compared from both sides, so a comparison that holds in one direction only
    // would show up.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(cases[i].one->IsSameType(cases[i].two.get()), cases[i].same) << "case " << i;
        EXPECT_EQ(cases[i].two->IsSameType(cases[i].one.get()), cases[i].same) << "case " << i;
    }
    // Null is a permitted argument and equals no step.
    EXPECT_FALSE(cases[0].one->IsSameType(nullptr));
}
