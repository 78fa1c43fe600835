#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "frames/FrameOpenMessages.h"
#include "platform/Notice.h"
#include "tests/frames/OpenPathTestSupport.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <set>

namespace {

using vqopen::OpenPathTest;

platform::LPARAM SwapTestParam(const void* pointer)
{
    return reinterpret_cast<platform::LPARAM>(pointer);
}

AViewer* SwapTestViewer(CBaseFrame* frame)
{
    AScreen* screen = frame->GetImageFrame()->GetFirstScreen();
    return screen != nullptr && !screen->viewers.empty() ? screen->viewers.front().get() : nullptr;
}

// Makes window `index` of the frame's first viewer the selected one, as a click on it does.
AWindow* SwapTestSelect(CBaseFrame* frame, int index)
{
    AViewer* viewer = SwapTestViewer(frame);
    if (viewer == nullptr || index >= viewer->GetWindowCount())
        return nullptr;
    Allscreens* tree = frame->GetImageFrame()->GetTree();
    AWindow* window = viewer->windows[static_cast<std::size_t>(index)].get();
    viewer->selectedWindowIndex = index;
    tree->selectedScreen = viewer->screen;
    tree->selectedViewer = viewer;
    tree->selectedWindow = window;
    return window;
}

// Shows the study on the frame as a list's double click does (the image frame keeps the whole
// patient beside what it shows); with Ctrl the patient joins the current workspace instead of
// starting a new one, which clears the other monitors.
void SwapTestShow(CBaseFrame* frame, AStudy* study, bool ctrl = false)
{
    const CFrameWndArray one{frame};
    frame->SendStudyToFramesByDefault(study, &one, ctrl, false);
}

// The number of different colours the frame's image view shows (1 for an empty view).
std::size_t SwapTestColours(CBaseFrame* frame)
{
    vqbaseframe::PumpFrames();
    QWidget* view = frame->GetImageFrame()->GetView();
    if (view == nullptr)
        return 0;
    const QImage picture = view->grab().toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            colours.insert(picture.pixel(x, y));
    return colours.size();
}

std::vector<std::string> SwapTestWindowSeries(CBaseFrame* frame)
{
    std::vector<std::string> uids;
    if (AViewer* viewer = SwapTestViewer(frame))
        for (const auto& window : viewer->windows)
            uids.push_back(window->series != nullptr ? window->series->SeriesInstanceUID : "");
    return uids;
}

TEST_F(OpenPathTest, SwappedMonitorsShowEachOthersPatients)
{
    env_.settings.LargeImagesDownloadingWarning = -1;
    std::vector<CBaseFrame*> frames = MakeFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    APatient* first = MakePatient({1, 1}, true, "srv", "1.2.3", "PATA");
    APatient* second = MakePatient({1}, true, "srv", "1.2.4", "PATB");
    SwapTestShow(frames[0], first->studies[0].get());
    SwapTestShow(frames[1], second->studies[0].get(), true);
    const platform::WindowHandle window = frames[0]->Messages().Handle();

    // A pointer that names no frame of the program is not touched.
    int stranger = 0;
    platform::SendMessage(window, RWM_SWAP_PATIENTS_MSG(), 0, SwapTestParam(&stranger));
    EXPECT_EQ(ShownPatient(frames[0]), "PATA");
    EXPECT_EQ(ShownPatient(frames[1]), "PATB");

    // The image frame names the other monitor by its image frame.
    const CImageFrameHost* otherImages = frames[1]->GetImageFrame();
    platform::SendMessage(window, RWM_SWAP_PATIENTS_MSG(), 0, SwapTestParam(otherImages));
    EXPECT_EQ(ShownPatient(frames[0]), "PATB");
    EXPECT_EQ(ShownSeries(frames[0]), 1u);
    EXPECT_EQ(ShownPatient(frames[1]), "PATA");
    EXPECT_EQ(ShownSeries(frames[1]), 2u);
    EXPECT_FALSE(env_.app.GetWorkspaces().busy);
    // Both monitors draw their new images (the MR slice has far more than a few grey values).
    EXPECT_GT(SwapTestColours(frames[0]), 20u);
    EXPECT_GT(SwapTestColours(frames[1]), 20u);

    // With the other monitor empty the patient moves over and this monitor is left empty.
    frames[1]->GetImageFrame()->ResetImageData();
    platform::SendMessage(window, RWM_SWAP_PATIENTS_MSG(), 0, SwapTestParam(frames[1]));
    EXPECT_EQ(ShownPatient(frames[0]), "");
    EXPECT_EQ(frames[0]->GetViewMode(), 1) << "back to the lists";
    EXPECT_EQ(ShownPatient(frames[1]), "PATB");
    EXPECT_EQ(ShownSeries(frames[1]), 1u);
}

TEST_F(OpenPathTest, OffLineWithPushedObjectsTheSwapAsksNothing)
{
    env_.settings.LargeImagesDownloadingWarning = -1;
    std::vector<CBaseFrame*> frames = MakeFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    APatient* first = MakePatient({1}, true, "srv", "1.2.3", "PATA");
    APatient* second = MakePatient({1}, true, "srv", "1.2.4", "PATB");
    SwapTestShow(frames[0], first->studies[0].get());
    SwapTestShow(frames[1], second->studies[0].get(), true);
    env_.app.m_bOnline = false;
    env_.app.SetHasPushedFiles(true);
    // A close-all of its own would ask whether to reopen the pushed study; Cancel keeps it.
    platform::ScriptedNoticeAnswerer answers({platform::IDCANCEL, platform::IDCANCEL});
    platform::SendMessage(frames[0]->Messages().Handle(), RWM_SWAP_PATIENTS_MSG(), 0, SwapTestParam(frames[1]));
    EXPECT_TRUE(answers.Requests().empty());
    EXPECT_EQ(ShownPatient(frames[0]), "PATB");
    EXPECT_EQ(ShownPatient(frames[1]), "PATA");
    EXPECT_FALSE(frames[0]->GetImageFrame()->movingStudies);
}

TEST_F(OpenPathTest, AnExportMonitorIsOfferedTheStudiesOfTheSwappedPatient)
{
    env_.settings.LargeImagesDownloadingWarning = -1;
    std::vector<CBaseFrame*> frames = MakeFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    APatient* patient = MakePatient({1, 1}, true, "srv", "1.2.3", "PATA");
    SwapTestShow(frames[0], patient->studies[0].get());
    frames[1]->SetDicomdirMode(true, false);
    std::vector<std::pair<std::string, platform::LPARAM>> offered;
    frames[1]->Messages().OnMessage(platform::RegisterMessage("RWM_SEND_STUDY_TO_DICOMDIR_MSG"),
                                    [&](platform::WPARAM wParam, platform::LPARAM lParam) {
                                        const auto* study = reinterpret_cast<const AStudy*>(wParam);
                                        offered.emplace_back(study != nullptr ? study->id.GetUID() : "", lParam);
                                        return platform::LRESULT{0};
                                    });
    platform::SendMessage(frames[0]->Messages().Handle(), RWM_SWAP_PATIENTS_MSG(), 0, SwapTestParam(frames[1]));
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].first, "1.2.3");
    EXPECT_EQ(offered[0].second, SwapTestParam(frames[1]));
    EXPECT_EQ(ShownPatient(frames[1]), "");
}

TEST_F(OpenPathTest, AClonedSeriesWindowComesRightBehindItsWindow)
{
    env_.settings.LargeImagesDownloadingWarning = -1;
    std::vector<CBaseFrame*> frames = MakeFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    CBaseFrame* frame = frames[0];
    APatient* patient = MakePatient({2, 1, 1}, true);
    SwapTestShow(frame, patient->studies[0].get());
    ASSERT_EQ(SwapTestWindowSeries(frame), (std::vector<std::string>{"1.2.3.1", "1.2.3.2", "1.2.3.3"}));

    // Nothing is selected: nothing happens.
    frame->GetImageFrame()->GetTree()->selectedWindow = nullptr;
    frame->OnCloneseries();
    EXPECT_EQ(SwapTestWindowSeries(frame).size(), 3u);

    AWindow* original = SwapTestSelect(frame, 0);
    ASSERT_NE(original, nullptr);
    frame->OnCommand(CBaseFrame::ID_CLONESERIES);
    EXPECT_EQ(SwapTestWindowSeries(frame), (std::vector<std::string>{"1.2.3.1", "1.2.3.1", "1.2.3.2", "1.2.3.3"}));
    AViewer* viewer = SwapTestViewer(frame);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->windows[0].get(), original);
    EXPECT_EQ(viewer->windows[1]->GetCellCount(), 2);

    // The last window's clone stays where it was added: at the end.
    SwapTestSelect(frame, 3);
    frame->OnCloneseries();
    EXPECT_EQ(SwapTestWindowSeries(frame),
              (std::vector<std::string>{"1.2.3.1", "1.2.3.1", "1.2.3.2", "1.2.3.3", "1.2.3.3"}));
}

}  // namespace
