// Linking the two localizer series of one MR study shown on a created frame: a sagittal
// localizer and a three-plane localizer (sagittal, coronal and axial images), whose planes cut
// each other. Each link command toggles; the scout lines show in the other window's pixels; a
// series still downloading on line refuses the link with a warning.

#include "tests/imageframe/ImageFrameTestSupport.h"

#include "platform/Notice.h"

namespace {

using vqframe::FileTree;
namespace fs = std::filesystem;

class FrameLinkTest : public vqframe::FrameFixture {
protected:
    void SetUp() override
    {
        vqframe::FrameFixture::SetUp();
        scout.AddFrame(frame.get());
        owner.fallback[vqframes::Msg("RWM_GET_REGULAR_IMAGES_SERIES_COUNT_MSG")] = 2;
    }
    void TearDown() override
    {
        scout.RemoveFrame(frame.get());
        frame.reset();
        files.reset();
        vqframe::FrameFixture::TearDown();
    }
    // One study of the folders MR1 and MR2, shown with one window per series: by default the
    // sagittal localizer and the three-plane localizer.
    AStudy* Show(std::vector<const char*> names = {"MR2/4981", "MR2/4950", "MR2/5011", "MR1/4919"})
    {
        files = std::make_unique<FileTree>();
        for (const char* name : names)
            files->Add(vqtest::TestDataDir() / "dicomdir" / "98892003" / name);
        EXPECT_EQ(files->Patients().size(), 1u);
        APatient* patient = files->Patients().front();
        EXPECT_EQ(patient->studies.size(), 1u);
        AStudy* study = patient->studies.front().get();
        EXPECT_EQ(study->series.size(), 2u);
        frame->ResetImageData();
        AViewer* viewer = frame->RefreshAcivePatient(patient, study, nullptr, false, false);
        EXPECT_NE(viewer, nullptr);
        frame->RenderActivePatient("");
        EXPECT_TRUE(frame->IsActiveTreeStruct());
        EXPECT_EQ(viewer->GetWindowCount(), 2);
        return frame->GetSelectedViewer()->study;
    }
    AWindow* Other()
    {
        AViewer* viewer = frame->GetSelectedViewer();
        for (const auto& window : viewer->windows)
            if (window.get() != frame->GetSelectedWindow())
                return window.get();
        return nullptr;
    }
    // The pixels of a window that differ between two grabs of the frame.
    static int Changed(const QImage& before, const QImage& after, const AWindow* window)
    {
        int count = 0;
        const QRect rect = window->WindowRect().intersected(before.rect()).intersected(after.rect());
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                count += before.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
        return count;
    }

    std::unique_ptr<FileTree> files;
};

TEST_F(FrameLinkTest, EachLinkCommandLinksAndGivenAgainUnlinks)
{
    VQ_REQUIRE_TESTDATA();
    AStudy* study = Show();
    AWindow* other = Other();
    ASSERT_NE(other, nullptr);
    const QImage unlinked = Grab();
    if (const char* dir = std::getenv("VQ_TEST_PICTURES"))
        unlinked.save(QString(dir) + "/link-none.png");
    platform::ScriptedNoticeAnswerer boxes;

    frame->LinkAutoThis();
    EXPECT_EQ(study->LinkType, 2);
    EXPECT_FALSE(scout.GetRecords().empty());
    frame->LinkAutoThis();
    EXPECT_EQ(study->LinkType, 0);
    EXPECT_TRUE(scout.GetRecords().empty());

    frame->LinkByTime();
    EXPECT_EQ(study->LinkType, 4);
    int type = -1;
    int flag = -1;
    frame->GetSelectedSeriesLinkState(type, flag);
    EXPECT_EQ(type, 4);
    EXPECT_EQ(flag, 0);
    frame->LinkByTime();
    EXPECT_EQ(study->LinkType, 0);
    EXPECT_TRUE(scout.GetRecords().empty());

    EXPECT_EQ(frame->LinkAutoAll(1, false, false), 2);
    EXPECT_EQ(study->LinkType, 1);
    // Every record of the other window joined the reference's group with its line placed (the
    // images of this medium are 16 x 16 pixels, too small for their planes to meet inside them,
    // so the placed lines are empty).
    for (const tagLinkedSeries_struct* record : scout.GetRecords())
        if (record->window == other) {
            EXPECT_EQ(record->state, 1);
            EXPECT_EQ(record->status, 3);
            EXPECT_EQ(record->group, scout.GetRecords().front()->group);
        }
    const QImage scoutLines = Grab();
    if (const char* dir = std::getenv("VQ_TEST_PICTURES"))
        scoutLines.save(QString(dir) + "/link-all.png");
    EXPECT_GT(Changed(unlinked, scoutLines, other), 100) << "the linked window's frame";
    // Given again without a forced relink, it switches the links off.
    frame->LinkAutoAll(0, false, false);
    EXPECT_EQ(study->LinkType, 0);

    frame->LinkManualModeOnOff();
    EXPECT_EQ(study->LinkType, 3);
    frame->LinkManualModeOnOff();
    EXPECT_EQ(study->LinkType, 0);
    EXPECT_TRUE(boxes.Requests().empty());

    // One series with nothing to link: nothing happens and nothing is said.
    owner.fallback[vqframes::Msg("RWM_GET_REGULAR_IMAGES_SERIES_COUNT_MSG")] = 1;
    EXPECT_EQ(frame->LinkAutoAll(1, true, false), 1);
    EXPECT_EQ(study->LinkType, 0);
    EXPECT_TRUE(boxes.Requests().empty());
}

TEST_F(FrameLinkTest, RestoresEachLinkType)
{
    VQ_REQUIRE_TESTDATA();
    AStudy* study = Show();
    platform::ScriptedNoticeAnswerer boxes;
    struct Case {
        int type;
        int expected;
    };
    for (const Case& c : {Case{1, 1}, Case{4, 4}, Case{3, 0}, Case{2, 0}, Case{0, 0}}) {
        frame->LinkByTime();  // some link to start from
        ASSERT_EQ(study->LinkType, 4);
        frame->RestoreSeriesLink(c.type, 0);
        if (c.type == 2 || c.type == 0) {
            EXPECT_EQ(study->LinkType, 4) << "left alone: " << c.type;
        } else {
            EXPECT_EQ(study->LinkType, c.expected) << c.type;
        }
        if (study->LinkType != 0)
            frame->RestoreSeriesLink(3, 0);
        EXPECT_EQ(study->LinkType, 0);
    }
    EXPECT_TRUE(boxes.Requests().empty());
}

TEST_F(FrameLinkTest, AutomaticLinkFallsBackToTimeWithTwoBoxesInOrder)
{
    VQ_REQUIRE_TESTDATA();
    // The sagittal localizer beside a series of a picture without patient geometry (a
    // secondary capture moved into the study): linking by position finds nothing.
    files = std::make_unique<FileTree>();
    APatient* patient = files->Add(vqtest::TestDataDir() / "dicomdir" / "98892003" / "MR1" / "4919");
    APatient* other = files->Add(vqtest::TestDataDir() / "OT-PAL-8-face.dcm");
    ASSERT_TRUE(patient != nullptr && other != nullptr && patient != other);
    AStudy* study = patient->studies.front().get();
    std::unique_ptr<ASeries> moved = std::move(other->studies.front()->series.front());
    other->studies.front()->series.clear();
    study->AddSeries(std::move(moved));
    frame->ResetImageData();
    ASSERT_NE(frame->RefreshAcivePatient(patient, study, nullptr, false, false), nullptr);
    frame->RenderActivePatient("");
    ASSERT_TRUE(frame->IsActiveTreeStruct());
    study = frame->GetSelectedViewer()->study;
    platform::ScriptedNoticeAnswerer boxes;
    frame->LinkAutoAll(1, true, false);
    const auto requests = boxes.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].text, "Failed to find series for linking.\nLinkage by image time will be applied.");
    EXPECT_EQ(requests[1].text, "Failed to find series for linking.");
    EXPECT_EQ(requests[0].caption, "Link/Locate Series");
    EXPECT_EQ(requests[0].style & platform::MB_ICONMASK, platform::MB_ICONWARNING);
    EXPECT_EQ(study->LinkType, 4);
}

TEST_F(FrameLinkTest, ASeriesStillDownloadingOnLineIsNotLinked)
{
    VQ_REQUIRE_TESTDATA();
    AStudy* study = Show();
    study->series.back()->images.back()->fullLocalPath = (fs::temp_directory_path() / "vq-not-here.dcm").string();
    platform::ScriptedNoticeAnswerer boxes;
    frame->LinkByTime();
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, "Unable to link/locate series: not all images have been downloaded.");
    EXPECT_EQ(boxes.Requests()[0].caption, "Link/Locate Series");
    EXPECT_EQ(study->LinkType, 0);
    EXPECT_TRUE(scout.GetRecords().empty());
    // Searching the local cache, or off line, the cached images are linked.
    owner.fallback[vqframes::Msg("RWM_GET_ISSEARCHLOCALMODE")] = 1;
    frame->LinkByTime();
    EXPECT_EQ(study->LinkType, 4);
    EXPECT_EQ(boxes.Requests().size(), 1u);
}

}  // namespace
