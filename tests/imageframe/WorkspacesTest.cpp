// The workspaces over three created frames under scripted monitors (which clear their frame on
// close all and open hanging data on it): patients starting and joining workspaces, the menu
// that lists them, switching back and forth, the series counters with the unseen-series warning,
// and the counters read by another thread while the GUI thread adds to them.

#include "tests/imageframe/ImageFrameTestSupport.h"

#include "imageframe/Workspaces.h"
#include "model/UtilitiesStudies.h"
#include "platform/Notice.h"

#include <atomic>
#include <thread>

namespace {

using vqframe::FileTree;
using vqframe::Pump;
using vqframe::ScriptedOwner;
namespace fs = std::filesystem;

// Turns the popup into one string per item, with "-" for a separator, so that a whole menu can be
// compared at once.
std::vector<std::string> MenuTexts(const platform::ui::Menu& menu)
{
    std::vector<std::string> out;
    for (const auto& item : menu.Items())
        out.push_back(item.separator ? "-" : item.text);
    return out;
}

// Three frames, each with its own scripted owner, share one set of workspaces, one settings object
// and one scout. The owners are declared before the frames and so outlive them, which matters
// because each frame is created with a raw pointer to its owner.
class WorkspacesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { imgtest::RegisterDecoders(); }
    void SetUp() override
    {
        // The global points into this fixture, so it is set before any frame is created and has to
        // be cleared again in TearDown.
        gDataFromINI = &settings;
        gDeviceScreenBits = 32;
        ResetDisplayConstants();
        gIsOnline = false;
        std::vector<CImageFrameOwner*> owned;
        // Owner and frame refer to each other: the frame gets its owner in Create, and the owner
        // then gets a plain pointer to the frame, which the array goes on owning.
        for (int i = 0; i < 3; ++i) {
            owners[i].monitor = i;
            frames[i] = std::make_unique<CImageFrame>(&scout, nullptr);
            ASSERT_TRUE(frames[i]->Create(&owners[i]));
            owners[i].imageFrame = frames[i].get();
            frames[i]->GetMainWindow()->resize(640, 480);
            owned.push_back(&owners[i]);
        }
        workspaces.SetFrames(owned);
        for (const fs::path& path :
             {vqtest::TestDataDir() / "MR_small.dcm", vqtest::TestDataDir() / "kos-pet" / "images",
              vqtest::TestDataDir() / "dicomdir" / "77654033"}) {
            // A folder is added whole and a single file by itself; the three paths together are
            // expected to give three patients.
            if (fs::is_directory(path))
                files.AddFolder(path);
            else
                files.Add(path);
        }
    }
    void TearDown() override
    {
        // The workspaces are cleared while the frames still exist, because clearing makes the
        // owners empty their frames. The settings pointer goes last, so it is still set while the
        // frames are destroyed.
        workspaces.SelectMenuItem(CWorkspaces::kClearAllItem);
        for (auto& frame : frames)
            frame.reset();
        gDataFromINI = nullptr;
    }
    APatient* Patient(int n) const { return files.Patients().at(static_cast<std::size_t>(n)); }
    // What the monitor frame does to show the patient's first study: ask the workspaces, then show.
    bool Open(int frame, int patient, bool ctrl = false)
    {
        APatient* shown = Patient(patient);
        AStudy* study = shown->studies.front().get();
        // A refusal returns before the frame is touched, so the frame keeps showing what it had.
        // The tests of refused patients rely on this.
        if (!workspaces.OpenWorkspace(&owners[frame], shown, study, ctrl))
            return false;
        frames[frame]->ResetImageData();
        EXPECT_NE(frames[frame]->RefreshAcivePatient(shown, study, nullptr, false, false), nullptr);
        frames[frame]->SaveFullPatient(shown);
        frames[frame]->RenderActivePatient("");
        return true;
    }
    std::string Label(int patient) const
    {
        // Builds the text that the menu shows after its "&1  " prefix: patient ID, one blank,
        // patient name.
        return CUtilities::GetPatientObjId(Patient(patient), nullptr).GetUID() + " " +
               CUtilities::GetPatientName(Patient(patient), nullptr);
    }
    std::string ShownPatient(int frame) const
    {
        // A frame without a screen and a screen without a patient both give an empty string, so ""
        // means that the frame shows nothing.
        const AScreen* screen = frames[frame]->GetFirstScreen();
        return screen != nullptr && screen->patient != nullptr ? screen->patient->id.GetUID() : std::string();
    }
    int Commands(int frame, platform::WPARAM id) const
    {
        // Counts over everything the owner has recorded so far, so a test takes a count beforehand
        // and compares with that.
        int n = 0;
        for (const auto& e : owners[frame].Of(WM_COMMAND))
            n += e.wParam == id ? 1 : 0;
        return n;
    }

    CDataFromINI settings;
    AScoutLines scout;
    ScriptedOwner owners[3];
    std::unique_ptr<CImageFrame> frames[3];
    FileTree files;
    CWorkspaces workspaces;
};

TEST_F(WorkspacesTest, TwoPatientsMakeTwoWorkspacesAndTheMenuSwitchesBetweenThem)
{
    VQ_REQUIRE_TESTDATA();
    ASSERT_EQ(files.Patients().size(), 3u);
    ASSERT_TRUE(Open(0, 0));
    ASSERT_TRUE(Open(0, 1));
    // Without Ctrl, a second patient on the same frame does not replace the first in its workspace
    // but starts another one, which becomes the current one.
    EXPECT_EQ(workspaces.WorkspaceCount(), 2);
    EXPECT_EQ(workspaces.CurrentIndex(), 1);
    const platform::ui::Menu& menu = workspaces.PopupMenu();
    EXPECT_EQ(MenuTexts(menu),
              (std::vector<std::string>{"&1  " + Label(0), "&2  " + Label(1), "-", "Clear all workspaces"}));
    EXPECT_FALSE(menu.Item(0).checked);
    EXPECT_TRUE(menu.Item(1).checked);
    // The ids run on without a gap over the separator: 32858 for the second workspace at position
    // 1, then 32859 for the clear item at position 3.
    EXPECT_EQ(menu.Item(1).id, 32858u);
    EXPECT_EQ(menu.Item(3).id, 32859u);
    // Every frame's "&Workspaces" item shows the popup.
    for (const ScriptedOwner& owner : owners) {
        const auto& item = owner.menuBar.Item(7);
        EXPECT_EQ(item.text, "&Workspaces");
        ASSERT_TRUE(item.IsPopup());
        EXPECT_EQ(MenuTexts(*item.popup), MenuTexts(menu));
        EXPECT_FALSE(item.grayed);
    }

    // The first workspace again: the frame shows its patient from the saved hanging data.
    workspaces.SelectMenuItem(0);
    EXPECT_EQ(workspaces.CurrentIndex(), 0);
    EXPECT_EQ(ShownPatient(0), Patient(0)->id.GetUID());
    EXPECT_TRUE(workspaces.PopupMenu().Item(0).checked);
    // Chosen again while checked: the frames with a patient go to the light box.
    const int lightBox = Commands(0, 32855);
    workspaces.SelectMenuItem(0);
    // Exactly one more command than before: choosing the checked workspace does not reload it.
    EXPECT_EQ(Commands(0, 32855), lightBox + 1);
    EXPECT_EQ(Commands(1, 32855), 0) << "shows nothing";
    owners[0].viewMode = 3;  // already a light box
    workspaces.SelectMenuItem(0);
    // The count has not moved since the previous check, so a frame already in that mode gets no
    // second command.
    EXPECT_EQ(Commands(0, 32855), lightBox + 1);

    // Clearing all empties the menu and greys the item.
    workspaces.SelectMenuItem(2);
    // The argument counts choices, not popup positions. With two workspaces, 0 and 1 choose them
    // and 2 clears all, although that item stands fourth behind the separator.
    EXPECT_EQ(workspaces.WorkspaceCount(), 0);
    EXPECT_EQ(workspaces.PopupMenu().ItemCount(), 0);
    EXPECT_TRUE(owners[1].menuBar.Item(7).grayed);
    EXPECT_EQ(ShownPatient(0), "");
}

TEST_F(WorkspacesTest, CtrlAddsASecondPatientOrIsRefused)
{
    VQ_REQUIRE_TESTDATA();
    ASSERT_TRUE(Open(0, 0));
    // Created after the first patient is open, so it collects only the boxes of the Ctrl attempts.
    platform::ScriptedNoticeAnswerer boxes;
    // On a monitor that shows nothing, the second patient joins the workspace.
    ASSERT_TRUE(Open(1, 1, true));
    EXPECT_EQ(workspaces.WorkspaceCount(), 1);
    // Both patients share one menu entry, since they share one workspace.
    EXPECT_EQ(MenuTexts(workspaces.PopupMenu())[0], "&1  " + Label(0) + ";  " + Label(1));
    EXPECT_EQ(ShownPatient(0), Patient(0)->id.GetUID()) << "kept";
    // On a monitor that shows a patient, refused.
    EXPECT_FALSE(Open(0, 2, true));
    // A third patient, refused.
    EXPECT_FALSE(Open(2, 2, true));
    // The refusals come in the order of the attempts. The second uses frame 2, which shows
    // nothing, so the first reason cannot apply there and only the limit of two patients can
    // refuse it.
    const auto requests = boxes.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].text, "It is not possible to open second patient in the monitor.");
    EXPECT_EQ(requests[1].text, "Workspace can contain only 1 or 2 patients.");
    EXPECT_EQ(requests[0].caption, "New workspace");
    // The mask leaves only the icon bits, so the check does not depend on which buttons the box
    // has.
    EXPECT_EQ(requests[1].style & platform::MB_ICONMASK, platform::MB_ICONERROR);
    EXPECT_EQ(workspaces.WorkspaceCount(), 1);
    EXPECT_EQ(ShownPatient(2), "");
}

TEST_F(WorkspacesTest, AnEmptiedWorkspaceLeavesTheMenu)
{
    VQ_REQUIRE_TESTDATA();
    ASSERT_TRUE(Open(0, 0));
    ASSERT_TRUE(Open(0, 1));
    ASSERT_EQ(workspaces.WorkspaceCount(), 2);
    // The frame of the current workspace closes its patient.
    ASSERT_TRUE(workspaces.OpenWorkspace(&owners[0], nullptr, nullptr, false));
    // A null patient tells the workspaces that the frame shows nothing any more. That was the only
    // patient of the current workspace, so the workspace is dropped and the menu keeps just the
    // other one.
    EXPECT_EQ(workspaces.WorkspaceCount(), 1);
    EXPECT_EQ(MenuTexts(workspaces.PopupMenu()),
              (std::vector<std::string>{"&1  " + Label(0), "-", "Clear all workspaces"}));
    // The item is greyed only when no workspace is left, and one still is.
    EXPECT_FALSE(owners[0].menuBar.Item(7).grayed);
    // Showing the patient of the other workspace joins that workspace rather than making one.
    ASSERT_TRUE(Open(0, 0));
    // Patient 0 already belongs to the remaining workspace, so the count stays at 1 instead of
    // growing to 2.
    EXPECT_EQ(workspaces.WorkspaceCount(), 1);
    // A disc frame is left alone.
    owners[2].dicomDir = true;
    // The call succeeds, so the caller may go on and show the patient, yet no workspace is made
    // although patient 2 belongs to none.
    EXPECT_TRUE(workspaces.OpenWorkspace(&owners[2], Patient(2), nullptr, false));
    EXPECT_EQ(workspaces.WorkspaceCount(), 1);
}

TEST_F(WorkspacesTest, AtTheLimitANewPatientJoinsTheCurrentWorkspace)
{
    VQ_REQUIRE_TESTDATA();
    // 1025 patients of one image each, shown in turn on the first monitor.
    std::vector<std::unique_ptr<APatient>> patients;
    // The bound is inclusive: 0 to 1024 makes 1025 patients, one more than the 1024 workspaces
    // expected at the end.
    for (int i = 0; i <= 1024; ++i) {
        auto patient = std::make_unique<APatient>(CObjID("srv", "site", "PID-" + std::to_string(i)), "", "", nullptr);
        patient->PatientName = "DOE^" + std::to_string(i);
        AStudy* study = patient->AddStudy(std::make_unique<AStudy>());
        study->id = CObjID("srv", "site", "1.2.study." + std::to_string(i));
        ASeries* series = study->AddSeries(std::make_unique<ASeries>());
        series->SeriesInstanceUID = "1.2.series." + std::to_string(i);
        auto image = std::make_unique<AImage>();
        // Every image uses the same file on disk; only the UIDs tell the patients, studies, series
        // and images apart.
        image->fullLocalPath = (vqtest::TestDataDir() / "MR_small.dcm").string();
        image->fileName = "MR_small.dcm";
        image->ImageSopUID = "1.2.image." + std::to_string(i);
        image->objectKind = kObjectImage;
        // Has to be set before the image is moved into the series, since the local pointer is
        // empty afterwards.
        image->parentSeries = series;
        series->AddImage(std::move(image));
        // The same steps as Open, but with a patient built here and without rendering.
        ASSERT_TRUE(workspaces.OpenWorkspace(&owners[0], patient.get(), study, false));
        frames[0]->ResetImageData();
        ASSERT_NE(frames[0]->RefreshAcivePatient(patient.get(), study, nullptr, false, false), nullptr);
        frames[0]->SaveFullPatient(patient.get());
        // Keeps the patients alive beyond their pass of the loop, because the workspace entry
        // checked below still points to one of them.
        patients.push_back(std::move(patient));
    }
    EXPECT_EQ(workspaces.WorkspaceCount(), 1024);
    EXPECT_EQ(workspaces.CurrentIndex(), 1023);
    // PID-1023 opened this last workspace as the 1024th patient. PID-1024 found no room for a new
    // one and took over its entry.
    const HangingData& entry = workspaces.GetWorkspace(1023)[0];
    ASSERT_NE(entry.patient, nullptr);
    EXPECT_EQ(entry.patient->id.GetUID(), "PID-1024");
    EXPECT_EQ(workspaces.PopupMenu().Item(1023).text, "&1024  PID-1024 DOE^1024");
    // Positions 0 to 1023 are workspaces, 1024 is the separator and 1025 the clear item. Its id is
    // 32857 + 1024 = 33881, again without a gap for the separator.
    EXPECT_EQ(workspaces.PopupMenu().Item(1025).id, 32857u + 1024u);
    // The patients are local and die when this body ends, before TearDown runs. Workspaces and
    // frame must let go of them here, or TearDown would work with dangling pointers.
    workspaces.SelectMenuItem(CWorkspaces::kClearAllItem);
    frames[0]->ResetImageData();
}

TEST_F(WorkspacesTest, TheUnseenSeriesWarningComesOnceAndResetsTheMarks)
{
    VQ_REQUIRE_TESTDATA();
    // A study with two image series.
    FileTree mr;
    const fs::path dir = vqtest::TestDataDir() / "dicomdir" / "98892003";
    // One file from MR1 and three from MR2 give the two series that the test needs: one to show
    // and one to leave unseen.
    for (const char* name : {"MR1/4919", "MR2/4950", "MR2/4981", "MR2/5011"})
        mr.Add(dir / name);
    APatient* patient = mr.Patients().front();
    AStudy* source = patient->studies.front().get();
    source->StudyDescription = "MR BRAIN";
    frames[0]->ResetImageData();
    ASSERT_NE(frames[0]->RefreshAcivePatient(patient, source, nullptr, false, false), nullptr);
    ASSERT_NE(frames[0]->GetFirstScreen(), nullptr);
    // Taken from the viewer rather than from the file tree, so the counters are tested with the
    // study that the frame really shows.
    AStudy* study = frames[0]->GetFirstScreen()->viewers.front()->study;
    ASSERT_NE(study, nullptr);
    ASSERT_EQ(study->series.size(), 2u);

    CStudyCounter* counter = workspaces.GetStudyCounter(study);
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->series.size(), 2u);
    // Asking again gives the same counter, not a new one, so marks add up in one place and the
    // pointer can be used for the checks below.
    EXPECT_EQ(workspaces.GetStudyCounter(study), counter);
    EXPECT_FALSE(workspaces.AreAllSeriesSeen(study->id.GetUID()));

    platform::ScriptedNoticeAnswerer boxes;
    // Each +1 is a viewer that starts showing the series and each -1 one that stops. The shown
    // count runs 1, 2, 1 and then 0, and only the fall to 0 warns, because the second series was
    // never shown.
    workspaces.MarkSeriesSeen(study->series[0].get(), 1, true);
    workspaces.MarkSeriesSeen(study->series[0].get(), 1, true);
    workspaces.MarkSeriesSeen(study->series[0].get(), -1, true);
    EXPECT_TRUE(boxes.Requests().empty()) << "still shown";
    workspaces.MarkSeriesSeen(study->series[0].get(), -1, true);
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, "You haven't seen some series in study MR BRAIN");
    EXPECT_EQ(boxes.Requests()[0].style & platform::MB_ICONMASK, platform::MB_ICONWARNING);
    // The reset covers the first series too, although it had been seen, so the study starts over
    // completely.
    for (const CSeriesCounter& series : counter->series) {
        EXPECT_FALSE(series.seen);
        EXPECT_EQ(series.shownCount, 0);
    }
    // Both seen: no warning, and the study counts as seen until its marks are reset.
    workspaces.MarkSeriesListSeen(study, 1, true);
    EXPECT_TRUE(workspaces.AreAllSeriesSeen(study->id.GetUID()));
    workspaces.MarkStudyComplete({study->series[0].get(), study->series[1].get()});
    EXPECT_TRUE(counter->complete);
    workspaces.MarkSeriesListSeen(study, -1, true);
    // Taking both series away resets the complete mark as well, and the box count below stays at 1
    // because nothing was left unseen.
    EXPECT_FALSE(counter->complete);
    EXPECT_EQ(boxes.Requests().size(), 1u);
}

// The cache writer asks from its thread while the GUI thread adds counters and warns.
TEST(WorkspacesThreadTest, CountersReadFromAnotherThreadWhileTheyGrow)
{
    CWorkspaces workspaces;
    platform::ScriptedNoticeAnswerer boxes;
    std::atomic<bool> stop{false};
    std::atomic<int> asked{0};
    std::thread cache([&] {
        while (!stop.load()) {
            // Asks for 0, 7, 14 and so on up to 49. The counters are being added meanwhile, so a
            // UID may well be unknown when it is asked for, and that must work too.
            for (int i = 0; i < 50; i += 7)
                static_cast<void>(workspaces.AreAllSeriesSeen("1.2." + std::to_string(i)));
            asked.fetch_add(1);
        }
    });
    std::vector<std::unique_ptr<AStudy>> studies;
    for (int i = 0; i < 50; ++i) {
        const std::string uid = "1.2." + std::to_string(i);
        // Registers two series but only ".1" is ever shown, so each study is certain to cause one
        // warning.
        workspaces.AddStudyCounter(uid, {uid + ".1", uid + ".2"});
        auto study = std::make_unique<AStudy>();
        study->id = CObjID("srv", "site", uid);
        ASeries* series = study->AddSeries(std::make_unique<ASeries>());
        series->SeriesInstanceUID = uid + ".1";
        // MarkSeriesSeen is given only the series, so the link back to its study is set by hand.
        series->study = study.get();
        workspaces.MarkSeriesSeen(series, 1, true);
        workspaces.MarkSeriesSeen(series, -1, true);  // the box, shown outside the lock
        studies.push_back(std::move(study));
    }
    // The loop above may finish before the other thread has run at all; waiting for three full
    // passes makes sure that it really did ask.
    while (asked.load() < 3)
        std::this_thread::yield();
    // Must come before the join, which would otherwise wait forever for a loop that nobody ends.
    stop = true;
    cache.join();
    // One box for each of the 50 studies, none lost or doubled by the reading thread.
    EXPECT_EQ(boxes.Requests().size(), 50u);
    EXPECT_FALSE(workspaces.AreAllSeriesSeen("1.2.0"));
    EXPECT_NE(workspaces.FindStudyCounter("1.2.49"), nullptr);
}

}  // namespace

namespace {

// With "Auto close studies" on, a study opened with all its series closes on the monitors
// when another study is shown.
TEST_F(WorkspacesTest, CompletelyOpenedStudiesCloseAutomatically)
{
    VQ_REQUIRE_TESTDATA();
    FileTree mr;
    const fs::path dir = vqtest::TestDataDir() / "dicomdir" / "98892003";
    for (const char* name : {"MR1/4919", "MR1/15820"})
        mr.Add(dir / name);
    APatient* patient = mr.Patients().front();
    ASSERT_EQ(patient->studies.size(), 2u);
    CImageFrame& frame = *frames[0];
    frame.ResetImageData();
    // Without a reset between the two calls, the second study joins the first on the screen, which
    // gives the two viewers expected below.
    for (const auto& study : patient->studies)
        ASSERT_NE(frame.RefreshAcivePatient(patient, study.get(), nullptr, false, false), nullptr);
    frame.SaveFullPatient(patient);
    frame.RenderActivePatient("");
    AScreen* screen = frame.GetFirstScreen();
    ASSERT_EQ(screen->GetViewerCount(), 2);
    AStudy* done = screen->viewers[0]->study;
    AStudy* next = screen->viewers[1]->study;
    // Only the series handed over count as opened; here the study's first series is enough to make
    // it complete.
    workspaces.MarkStudyComplete({done->series.front().get()});
    ASSERT_TRUE(workspaces.FindStudyCounter(done->id.GetUID())->complete);

    workspaces.CloseCompletedStudies(&owners[0], next);
    EXPECT_EQ(screen->GetViewerCount(), 2) << "the setting is off";
    settings.AutoCloseStudies = true;
    // The owner passed in is the one to leave out, so its frame keeps both viewers even though it
    // shows the study to be closed.
    workspaces.CloseStudyEverywhere(&owners[0], done);
    EXPECT_EQ(screen->GetViewerCount(), 2) << "only the other frames";
    // The same call as before, now with the setting on: the completed study goes and the one being
    // shown stays.
    workspaces.CloseCompletedStudies(&owners[0], next);
    ASSERT_EQ(screen->GetViewerCount(), 1);
    EXPECT_EQ(screen->viewers[0]->study->id.GetUID(), next->id.GetUID());
    EXPECT_TRUE(owners[0].studiesClosed);
}

}  // namespace
