// The image frame's per-screen toolbar under the scripted monitor: its buttons from the
// profile's button names, its stored place round-tripping through a real profile file, and the
// commands and update handlers behind the buttons on a frame showing real DICOM files.

#include "config/ServerInfo.h"
#include "display/CompareMode.h"
#include "imageframe/MFCQuilToolbar.h"
#include "platform/Profile.h"
#include "platform/ui/CommandRouter.h"
#include "tests/imageframe/ImageFrameTestSupport.h"
#include "tests/model/StudyListTestSupport.h"

#include <QAction>
#include <QMenu>
#include <QToolButton>

#include <cstdlib>
#include <functional>
#include <optional>

namespace {

using vqframe::FileTree;
using vqframe::Pump;
namespace fs = std::filesystem;

class FrameToolbarTest : public vqframe::FrameFixture {
protected:
    void SetUp() override
    {
        settings.Drive = dir.str();
        settings.RootDirectory = "spool";
        settings.LastUserID = "jdoe";
        settings.ToolbarPositions.assign(1, CDataFromINI::ToolbarPosition{});
        settings.CustomActionNames = {"Send to PACS"};
        settings.ToolbarLayout = {"Report",    "Separator", "NoSuchButton", "Flip/Rotate", "Mag2x",
                                  "Separator", "MagFit",    "SharpenSmall", "Send to PACS"};
        vqframe::FrameFixture::SetUp();
    }
    void TearDown() override
    {
        frame.reset();
        trees_.clear();
        vqframe::FrameFixture::TearDown();
    }
    std::string ProfilePath() const { return (dir / "spool/User/jdoe/Favorites.ini").string(); }
    std::string Key(const std::string& key) const
    {
        return platform::ReadProfileString(ProfilePath(), "ToolbarPosition", key, "<none>");
    }
    platform::CommandToolBar* Tools() const { return frame->GetMyToolbar()->Tools(); }
    platform::DockableBar* Bar() const { return frame->GetMyToolbar()->Bar(); }
    // The command ids of the bar's actions in order, 0 for a separator.
    std::vector<int> ActionIds() const
    {
        std::vector<int> ids;
        for (QAction* action : Tools()->actions()) {
            // A drop-down button stands in the bar as a widget that carries the command's action.
            if (auto* button = qobject_cast<QToolButton*>(Tools()->widgetForAction(action));
                button != nullptr && button->defaultAction() != nullptr)
                action = button->defaultAction();
            ids.push_back(action->isSeparator() ? 0 : static_cast<int>(platform::ui::CommandRouter::CommandId(action)));
        }
        return ids;
    }
    // MR_small.dcm shown in the frame, its window at four cells per page.
    AViewer* ShowSmallMr()
    {
        trees_.push_back(std::make_unique<FileTree>());
        APatient* patient = trees_.back()->Add(vqtest::TestDataDir() / "MR_small.dcm");
        if (patient == nullptr)
            return nullptr;
        frame->ResetImageData();
        AViewer* viewer = frame->RefreshAcivePatient(patient, patient->studies.front().get(), nullptr, false, false);
        frame->RenderActivePatient("");
        Pump();
        return viewer;
    }
    platform::UINT Rwm(const char* name) const { return vqframes::Msg(name); }

    vqtest::TempDir dir;
    std::vector<std::unique_ptr<FileTree>> trees_;
};

TEST_F(FrameToolbarTest, ShowsTheProfilesButtonsWithPicturesAndCaptions)
{
    // Create made the toolbar of monitor 0 in the frame's window, docked at the top.
    ASSERT_NE(frame->GetMyToolbar(), nullptr);
    Pump();
    EXPECT_EQ(frame->GetMainWindow()->dockWidgetArea(Bar()), Qt::TopDockWidgetArea);
    EXPECT_TRUE(Bar()->isVisible());
    EXPECT_EQ(Bar()->windowTitle(), "Tools for Screen # 1");
    // The unknown key is skipped, the rest load in order.
    EXPECT_EQ(ActionIds(), (std::vector<int>{36124, 0, 36109, 36010, 0, 36008, 36118, 34998}));
    EXPECT_EQ(Tools()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_EQ(Tools()->ButtonOf(36124)->text(), "Report");
    EXPECT_EQ(Tools()->ButtonOf(36109)->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_NE(Tools()->ButtonOf(36010)->popupMode(), QToolButton::MenuButtonPopup);

    // Each button shows its own cell of the strip; the custom action shows picture 54.
    const std::vector<QPixmap> strip =
        platform::CommandToolBar::CutImageStrip(QImage(":/imageframe/toolbar.png"), 32, Qt::white);
    ASSERT_EQ(strip.size(), 55u);
    struct Case {
        int id;
        int picture;
    };
    for (const Case c : {Case{36124, 49}, Case{36109, 5}, Case{36010, 18}, Case{36008, 40}, Case{34998, 54}}) {
        const QImage shown =
            Tools()->ButtonOf(c.id)->icon().pixmap(32, 21).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(shown, strip[static_cast<std::size_t>(c.picture)].toImage().convertToFormat(QImage::Format_ARGB32))
            << c.id;
    }
    // Grabbed: the custom action's button (enabled: its handler is empty) shows its picture's
    // colours; a wide caption is shortened to 60 pixels with "...".
    EXPECT_EQ(Tools()->ButtonOf(34998)->text(), "Send to ...");
    const QImage grabbed = Tools()->ButtonOf(34998)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const char* out = std::getenv("VQ_TEST_PICTURES"))
        Tools()->grab().save(QString(out) + "/image-toolbar.png");
    const auto count = [](const QImage& image, QRgb colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += (image.pixel(x, y) | 0xff000000u) == colour ? 1 : 0;
        return n;
    };
    const QImage picture = strip[54].toImage().convertToFormat(QImage::Format_ARGB32);
    const QRgb bolt = qRgb(245, 200, 40);  // the picture's yellow
    ASSERT_GT(count(picture, bolt), 40);
    EXPECT_GE(count(grabbed, bolt), count(picture, bolt));
    EXPECT_GT(grabbed.height(), 21 + Tools()->ButtonOf(34998)->fontMetrics().height() - 2);

    // What follows a tab in a caption is a key's label: the button shows "Big" whole.
    settings.ToolbarLayout = {"SharpenBig"};
    ASSERT_TRUE(frame->CreateMyToolbar(1));
    EXPECT_EQ(Tools()->ButtonOf(36121)->text(), "Big");
}

TEST_F(FrameToolbarTest, StoredPlacesRoundTripThroughTheProfile)
{
    ASSERT_TRUE(frame->CreateMyToolbar(1));
    Pump();
    settings.ToolbarPositions[0].fullscreenCoordsX = 33;
    settings.ToolbarPositions[0].fullscreenCoordsY = 44;
    struct Case {
        int side;
        const char* word;
    };
    for (const Case c : {Case{platform::kDockBarLeft, "LEFT"}, Case{platform::kDockBarRight, "RIGHT"},
                         Case{platform::kDockBarBottom, "BOTTOM"}, Case{platform::kDockBarTop, "TOP"}}) {
        Bar()->DockOn(c.side);
        Pump();
        ASSERT_TRUE(frame->GetMyToolbar()->SaveBarStyle());
        EXPECT_EQ(Key("Toolbar_1_Align"), c.word);
        EXPECT_EQ(Key("Toolbar_1_Floating"), "FALSE");
        EXPECT_EQ(Key("Toolbar_1_FullscreenCoords"), "33,44");  // kept
        EXPECT_EQ(Key("Toolbar_2_Align"), "<none>");            // one record
    }
    // Floating at a point: stored, then restored by a new toolbar.
    Bar()->FloatAt(QRect(120, 90, 300, 60), QRect(0, 0, 1600, 1200));
    Pump();
    const QPoint at = Bar()->CurrentPosition().coords;
    ASSERT_TRUE(frame->GetMyToolbar()->SaveBarStyle());
    EXPECT_EQ(Key("Toolbar_1_Floating"), "TRUE");
    EXPECT_EQ(Key("Toolbar_1_Coords"), std::to_string(at.x()) + "," + std::to_string(at.y()));
    frame->CloseMyToolbar();
    ASSERT_TRUE(frame->CreateMyToolbar(1));
    ASSERT_TRUE(frame->GetMyToolbar()->RestorePosition());
    Pump();
    EXPECT_TRUE(Bar()->isFloating());
    EXPECT_EQ(Bar()->CurrentPosition().coords, at);

    // Without a record nothing is saved.
    settings.ToolbarPositions.clear();
    EXPECT_FALSE(frame->GetMyToolbar()->SaveBarStyle());
    EXPECT_FALSE(frame->GetMyToolbar()->SaveFullscreenBarStyle());
}

TEST_F(FrameToolbarTest, FullScreenFloatsInOneRowAndSavesItsPointOnlyWhileFloating)
{
    ASSERT_TRUE(frame->CreateMyToolbar(1));
    Pump();
    EXPECT_FALSE(frame->GetMyToolbar()->SaveFullscreenBarStyle());  // docked: nothing saved
    EXPECT_EQ(Key("Toolbar_1_FullscreenCoords"), "<none>");
    settings.ToolbarPositions[0].fullscreenCoordsX = -50;  // left of and above the owner
    settings.ToolbarPositions[0].fullscreenCoordsY = -50;
    ASSERT_TRUE(frame->GetMyToolbar()->KeepInsideParent());
    Pump();
    const QPoint owner = frame->GetMainWindow()->mapToGlobal(QPoint(0, 0));
    EXPECT_TRUE(Bar()->isFloating());
    EXPECT_EQ(Bar()->frameGeometry().topLeft(), owner);
    EXPECT_EQ(Tools()->orientation(), Qt::Horizontal);
    EXPECT_LE(Bar()->frameGeometry().width(), frame->GetMainWindow()->width());
    ASSERT_TRUE(frame->GetMyToolbar()->SaveFullscreenBarStyle());
    EXPECT_EQ(Key("Toolbar_1_FullscreenCoords"), std::to_string(owner.x()) + "," + std::to_string(owner.y()));
}

TEST_F(FrameToolbarTest, AStyleChangeRefreshesTheLayoutOnceAMoveAlongTheSideNever)
{
    ASSERT_TRUE(frame->CreateMyToolbar(1));
    Pump();
    const int before = frame->layoutRefreshes;
    Bar()->DockOn(platform::kDockBarLeft);
    Pump();
    EXPECT_EQ(frame->layoutRefreshes, before + 1);
    Bar()->DockOn(platform::kDockBarLeft);
    frame->GetMainWindow()->resize(820, 600);
    Pump();
    EXPECT_EQ(frame->layoutRefreshes, before + 1);
    Bar()->FloatAt(QRect(10, 10, 300, 60), QRect(0, 0, 1600, 1200));
    Pump();
    EXPECT_EQ(frame->layoutRefreshes, before + 2);
}

TEST_F(FrameToolbarTest, CommandsChangeTheViewTree)
{
    VQ_REQUIRE_TESTDATA();
    ASSERT_TRUE(frame->CreateMyToolbar(1));
    AViewer* viewer = ShowSmallMr();
    ASSERT_NE(viewer, nullptr);
    viewer->study->Modality = "MG";  // the CAD commands serve mammograms
    ASSERT_TRUE(frame->IsActiveTreeStruct());
    AWindow* window = frame->GetSelectedWindow();
    ASSERT_NE(window, nullptr);

    EXPECT_TRUE(frame->RunCommand(36015));  // 4/pg
    EXPECT_EQ(window->cellsPerPage, 4);
    EXPECT_TRUE(frame->RunCommand(36010));
    EXPECT_FLOAT_EQ(window->zoom, 2.0f);
    frame->UpdateToolbar();
    EXPECT_TRUE(Tools()->ActionOf(36010)->isChecked());
    EXPECT_FALSE(Tools()->ActionOf(36008)->isChecked());
    EXPECT_TRUE(frame->RunCommand(36008));
    EXPECT_LT(window->zoom, 0.1f);
    frame->UpdateToolbar();
    EXPECT_TRUE(Tools()->ActionOf(36008)->isChecked());

    // Sharpen small twice: level 1, then none.
    frame->RunCommand(36118);
    EXPECT_EQ(window->sharpenLevel, 1);
    frame->UpdateToolbar();
    EXPECT_TRUE(Tools()->ActionOf(36118)->isChecked());
    frame->RunCommand(36118);
    EXPECT_EQ(window->sharpenLevel, 0);
    // Big twice: level 4, then none; edge always removes the sharpening.
    frame->RunCommand(36121);
    EXPECT_EQ(window->sharpenLevel, 4);
    frame->UpdateToolbar();
    EXPECT_TRUE(Tools()->ActionOf(36118)->isEnabled());
    EXPECT_FALSE(Tools()->ActionOf(36118)->isChecked());
    EXPECT_TRUE(frame->Router().Update(36122).Checked().value_or(false));
    frame->RunCommand(36121);
    EXPECT_EQ(window->sharpenLevel, 0);
    frame->RunCommand(36118);
    frame->RunCommand(36122);
    EXPECT_EQ(window->sharpenLevel, 0);

    // CAD shapes go to the viewer and the settings; the markings flag only to the viewer.
    settings.ProfileChanged = false;
    frame->RunCommand(35621);
    EXPECT_EQ(viewer->cadDensityShape, 2);
    EXPECT_EQ(settings.CADMarkingOptions.densityShape, 2);
    frame->RunCommand(35624);
    EXPECT_EQ(viewer->cadCalcificationShape, 1);
    EXPECT_EQ(settings.CADMarkingOptions.calcificationShape, 1);
    EXPECT_TRUE(settings.ProfileChanged);
    // Outlines need the markings shown; the markings flag is the viewer's only.
    EXPECT_FALSE(frame->RunCommand(35631));
    const bool shownBefore = settings.CADMarkingOptions.shownByDefault;
    frame->RunCommand(36123);
    EXPECT_TRUE(viewer->cadMarkingsShown);
    EXPECT_EQ(settings.CADMarkingOptions.shownByDefault, shownBefore);
    frame->RunCommand(35631);
    EXPECT_TRUE(viewer->cadOutlines);
    EXPECT_TRUE(settings.CADMarkingOptions.outlines);
    EXPECT_EQ(owner.Count(Rwm("RWM_COPY_CADMARK_OPT_TO_OTHER_VIEWERS_WITH_SAME_STUDY_MSG")), 4);

    // Passed to the monitor frame as its own menu commands (invert in the image light box).
    owner.viewMode = 3;
    owner.messages.clear();
    frame->RunCommand(36108);
    frame->RunCommand(36104);
    ASSERT_EQ(owner.Count(WM_COMMAND), 2);
    EXPECT_EQ(owner.Of(WM_COMMAND)[0].wParam, 34113u);
    EXPECT_EQ(owner.Of(WM_COMMAND)[1].wParam, 32800u);
}

TEST_F(FrameToolbarTest, EachImageCommandChangesWhatTheWindowShows)
{
    VQ_REQUIRE_TESTDATA();
    // Each case on MR_small.dcm shown anew at 4 images a page (2 x 2) and half size, after the
    // case's own preparation; then the window's zoom, format and the image's orientation code.
    struct Case {
        int id;
        int before;  // a command run first (0: none)
        float zoom;
        int type, columns, rows, perPage;
        int orientation;  // 1 mirrored, 2 upside down, 4 a quarter turn first
    };
    const Case cases[] = {
        {36004, 0, 0.5f, 5, 2, 2, 4, 2},  {36005, 0, 0.5f, 5, 2, 2, 4, 1},     {36006, 0, 0.5f, 5, 2, 2, 4, 7},
        {36007, 0, 0.5f, 5, 2, 2, 4, 4},  {36109, 0, 0.5f, 5, 2, 2, 4, 4},     {36008, 0, 0.0f, 5, 2, 2, 4, 0},
        {36009, 0, 1.0f, 5, 2, 2, 4, 0},  {36010, 0, 2.0f, 5, 2, 2, 4, 0},     {36101, 0, 3.0f, 5, 2, 2, 4, 0},
        {36011, 0, 4.0f, 5, 2, 2, 4, 0},  {36012, 36009, 0.5f, 5, 2, 2, 4, 0}, {36013, 0, 0.5f, 2, 1, 1, 1, 0},
        {36111, 0, 0.5f, 2, 1, 1, 1, 0},  {36014, 0, 0.5f, 5, 2, 1, 2, 0},     {36015, 36013, 0.5f, 5, 2, 2, 4, 0},
        {36016, 0, 0.5f, 5, 3, 2, 6, 0},  {36017, 0, 0.5f, 5, 3, 3, 9, 0},     {36018, 0, 0.5f, 5, 4, 3, 12, 0},
        {36019, 0, 0.5f, 5, 4, 4, 16, 0}, {36020, 0, 0.5f, 5, 5, 4, 20, 0},    {36024, 0, 0.5f, 5, 2, 1, 2, 0},
        {36025, 0, 0.5f, 5, 1, 2, 2, 0},  {36021, 0, 0.5f, 14, 1, 1, 1, 0},    {36049, 36004, 0.0f, 2, 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        ASSERT_NE(ShowSmallMr(), nullptr);
        ASSERT_TRUE(frame->IsActiveTreeStruct());
        for (int id : {36015, 36012, c.before})
            if (id != 0)
                ASSERT_TRUE(frame->RunCommand(id)) << c.id;
        ASSERT_TRUE(frame->RunCommand(c.id));
        Pump();
        ASSERT_TRUE(frame->IsActiveTreeStruct()) << c.id;
        const AWindow* window = frame->GetSelectedWindow();
        const AImage* image = window->GetActiveImagearea()->GetImage();
        EXPECT_NEAR(window->zoom, c.zoom, 1e-4f) << c.id;
        EXPECT_EQ(window->layoutType, c.type) << c.id;
        EXPECT_EQ(window->columns, c.columns) << c.id;
        EXPECT_EQ(window->rows, c.rows) << c.id;
        EXPECT_EQ(window->cellsPerPage, c.perPage) << c.id;
        EXPECT_EQ(image->orientationCode, c.orientation) << c.id;
    }

    // The monitor frame's own menu commands, sent, and the cine posted (in the image light box).
    owner.viewMode = 3;
    struct OwnerCase {
        int id;
        platform::WPARAM command;
        bool posted;
    };
    for (const OwnerCase c :
         {OwnerCase{36102, 34113, false}, OwnerCase{36108, 34113, false}, OwnerCase{36033, 33885, false},
          OwnerCase{36107, 33885, false}, OwnerCase{36103, 34168, false}, OwnerCase{36104, 32800, false},
          OwnerCase{36105, 34176, false}, OwnerCase{36100, 32816, false}, OwnerCase{36115, 34093, true}}) {
        owner.messages.clear();
        ASSERT_TRUE(frame->RunCommand(c.id)) << c.id;
        EXPECT_EQ(owner.Count(WM_COMMAND), c.posted ? 0 : 1) << c.id;
        Pump();
        ASSERT_EQ(owner.Count(WM_COMMAND), 1) << c.id;
        EXPECT_EQ(owner.Of(WM_COMMAND)[0].wParam, c.command) << c.id;
    }
}

TEST_F(FrameToolbarTest, NextStudyShowsTheStudiesOneAtATimeInTurn)
{
    VQ_REQUIRE_TESTDATA();
    // A second study of the same patient: a copy of MR_small.dcm with new study, series and
    // instance UIDs, made here with dcmodify.
    const fs::path copy = dir / "second.dcm";
    fs::copy_file(vqtest::TestDataDir() / "MR_small.dcm", copy);
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
    int exitCode = -1;
    vqtest::RunAndCapture({"dcmodify", "-q", "-nb", "-gst", "-gse", "-gin", copy.string()}, &exitCode);
    ASSERT_EQ(exitCode, 0);
    trees_.push_back(std::make_unique<FileTree>());
    trees_.back()->Add(vqtest::TestDataDir() / "MR_small.dcm");
    APatient* patient = trees_.back()->Add(copy);
    ASSERT_EQ(patient->studies.size(), 2u);
    frame->ResetImageData();
    ASSERT_NE(frame->RefreshAcivePatient(patient, patient->studies[0].get(), nullptr, false, false), nullptr);
    ASSERT_NE(frame->RefreshAcivePatient(patient, patient->studies[1].get(), nullptr, false, false), nullptr);
    frame->RenderActivePatient("");
    Pump();
    AScreen* screen = frame->GetFirstScreen();
    ASSERT_EQ(screen->GetViewerCount(), 2);
    ASSERT_TRUE(frame->IsActiveTreeStruct());
    frame->UpdateToolbar();
    // Both studies shown: the first press shows the selected one alone, the next ones step on
    // and come round again.
    const int first = screen->selectedViewerIndex;
    ASSERT_TRUE(frame->RunCommand(36000));
    EXPECT_EQ(screen->layoutType, 2);
    EXPECT_EQ(screen->pageStart, first);
    for (int step = 1; step <= 2; ++step) {
        ASSERT_TRUE(frame->RunCommand(36000));
        EXPECT_EQ(screen->pageStart, (first + step) % 2) << step;
        EXPECT_EQ(frame->GetSelectedViewer(), screen->viewers[static_cast<std::size_t>(screen->pageStart)].get());
    }
}

TEST_F(FrameToolbarTest, NextAndPreviousSeriesStepTheActiveWindowAndLandOnAPage)
{
    VQ_REQUIRE_TESTDATA();
    ASSERT_TRUE(frame->CreateMyToolbar(1));
    // One study of two series of three images each: the six encodings of MR_small.dcm, split.
    trees_.push_back(std::make_unique<FileTree>());
    APatient* patient = nullptr;
    for (const char* name : {"MR_small.dcm", "MR_small_RLE.dcm", "MR_small_bigendian.dcm", "MR_small_implicit.dcm",
                             "MR_small_jp2klossless.dcm", "MR_small_jpeg_ls_lossless.dcm"})
        patient = trees_.back()->Add(vqtest::TestDataDir() / name);
    ASSERT_NE(patient, nullptr);
    AStudy* study = patient->studies.front().get();
    ASSERT_EQ(study->series.size(), 1u);
    ASeries* first = study->series.front().get();
    ASSERT_EQ(first->images.size(), 6u);
    ASeries* second = study->AddSeries(std::make_unique<ASeries>());
    second->SeriesInstanceUID = first->SeriesInstanceUID + ".2";
    for (std::size_t i = 3; i < 6; ++i) {
        first->images[i]->parentSeries = second;
        second->images.push_back(std::move(first->images[i]));
    }
    first->images.resize(3);
    frame->ResetImageData();
    ASSERT_NE(frame->RefreshAcivePatient(patient, study, nullptr, false, false), nullptr);
    frame->RenderActivePatient("");
    Pump();
    Allscreens* tree = frame->GetTree();
    ASSERT_TRUE(frame->IsActiveTreeStruct());
    std::vector<std::pair<AWindow*, int>> seen;
    for (int step = 0; step < 4; ++step) {
        AWindow* before = tree->activeWindow;
        frame->RunCommand(step % 2 == 0 ? 36001 : 36114);
        Pump();
        AWindow* after = tree->activeWindow;
        ASSERT_NE(after, nullptr);
        if (after == before)
            continue;
        if (step % 2 == 0) {
            EXPECT_EQ(after->firstVisible, 0) << step;
        } else if (after->cellsPerPage > 0) {
            const int images = static_cast<int>(after->series->images.size());
            int last = images / after->cellsPerPage;
            if (images % after->cellsPerPage == 0)
                --last;
            EXPECT_EQ(after->firstVisible, std::max(0, last) * after->cellsPerPage) << step;
        }
        seen.emplace_back(after, after->firstVisible);
    }
    EXPECT_FALSE(seen.empty());
}

TEST_F(FrameToolbarTest, PostedSeriesCommandsReachTheFrameAndLandOnTheFirstAndLastPage)
{
    VQ_REQUIRE_TESTDATA();
    // One study of two series: MR_small.dcm, and twenty copies of it made here with dcmodify as
    // one series (each copy with its own SOP instance UID).
    const fs::path folder = dir / "series";
    fs::create_directories(folder);
    std::vector<std::string> arguments = {"dcmodify", "-q", "-nb",
                                          "-gin",     "-m", "(0020,000e)=1.2.826.0.1.3680043.9.7777.20"};
    for (int i = 0; i < 20; ++i) {
        const fs::path copy = folder / ("img" + std::to_string(100 + i) + ".dcm");
        fs::copy_file(vqtest::TestDataDir() / "MR_small.dcm", copy);
        fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
        arguments.push_back(copy.string());
    }
    int exitCode = -1;
    vqtest::RunAndCapture(arguments, &exitCode);
    ASSERT_EQ(exitCode, 0);
    trees_.push_back(std::make_unique<FileTree>());
    APatient* patient = trees_.back()->Add(vqtest::TestDataDir() / "MR_small.dcm");
    trees_.back()->AddFolder(folder);
    ASSERT_NE(patient, nullptr);
    AStudy* study = patient->studies.front().get();
    ASSERT_EQ(study->series.size(), 2u);
    ASSERT_EQ(study->series[1]->images.size(), 20u);
    frame->ResetImageData();
    ASSERT_NE(frame->RefreshAcivePatient(patient, study, nullptr, false, false), nullptr);
    frame->RenderActivePatient("");
    Pump();
    Allscreens* tree = frame->GetTree();
    ASSERT_TRUE(frame->RunCommand(36015));  // selects the first series' window
    // The view tree posts the series commands to the frame's window; they run from the queue.
    const auto step = [&](int id) {
        FormatParams params = tree->params;
        AWindow* before = tree->activeWindow;
        tree->ImageTool(id, &params);
        EXPECT_EQ(tree->activeWindow, before) << id;  // not yet: the command is queued
        Pump();
        return tree->activeWindow;
    };
    const auto toPage = [&](int page) {
        FormatParams params = tree->params;
        params.imageIndex = page * tree->activeWindow->cellsPerPage;
        tree->ImageTool(102, &params);
    };
    // The first step shows the viewer's series one at a time; the next goes back from the first
    // series to the last one, at one image a page.
    AWindow* first = tree->activeWindow;
    ASSERT_EQ(step(36114), first);
    AWindow* many = step(36114);
    ASSERT_NE(many, nullptr);
    ASSERT_EQ(many->series->SeriesInstanceUID, "1.2.826.0.1.3680043.9.7777.20");
    EXPECT_EQ(many->cellsPerPage, 1);
    EXPECT_EQ(many->firstVisible, 19);
    struct Case {
        int format;
        int perPage;
        int lastFirstVisible;  // 20 images: 4 a page end with page 4, 9 a page with page 2
    };
    for (const Case c : {Case{36015, 4, 16}, Case{36017, 9, 18}}) {
        ASSERT_TRUE(frame->RunCommand(c.format));
        ASSERT_EQ(many->cellsPerPage, c.perPage);
        toPage(1);
        ASSERT_EQ(many->firstVisible, c.perPage);
        EXPECT_NE(step(36001), many);
        EXPECT_EQ(step(36001), many);
        EXPECT_EQ(many->firstVisible, 0) << c.perPage;  // the next series starts at its first page
        toPage(1);
        EXPECT_NE(step(36114), many);
        EXPECT_EQ(step(36114), many);
        EXPECT_EQ(many->firstVisible, c.lastFirstVisible) << c.perPage;
    }

    // Page back and forward from the last page of nine.
    ASSERT_TRUE(frame->RunCommand(36003));
    EXPECT_EQ(many->firstVisible, 9);
    ASSERT_TRUE(frame->RunCommand(36002));
    EXPECT_EQ(many->firstVisible, 18);

    // A command sent to the frame's window runs at once; without an active chain it is dropped.
    EXPECT_EQ(platform::SendMessage(frame->GetWindowHandle(), WM_COMMAND, 36010, 0), 0);
    EXPECT_FLOAT_EQ(many->zoom, 2.0f);
    frame->ResetImageData();
    ASSERT_FALSE(frame->IsActiveTreeStruct());
    owner.messages.clear();
    platform::SendMessage(frame->GetWindowHandle(), WM_COMMAND, 36104, 0);  // would tell the monitor
    EXPECT_EQ(owner.Count(WM_COMMAND), 0);
}

TEST_F(FrameToolbarTest, APlayingCineDisablesTheImageButtonsAndTheHoldTextFollowsTheStudy)
{
    VQ_REQUIRE_TESTDATA();
    ASSERT_TRUE(frame->CreateMyToolbar(1));
    AViewer* viewer = ShowSmallMr();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(frame->IsActiveTreeStruct());
    AWindow* window = frame->GetSelectedWindow();
    ASSERT_NE(window, nullptr);
    const int ids[] = {36109, 36010, 36008, 36118};
    struct Case {
        int cineState;
        bool enabled;
    };
    for (const Case c : {Case{1, false}, Case{2, true}, Case{0, true}}) {
        window->cineState = c.cineState;
        frame->UpdateToolbar();
        for (int id : ids)
            EXPECT_EQ(Tools()->ActionOf(id)->isEnabled(), c.enabled) << id << " cine " << c.cineState;
        EXPECT_TRUE(Tools()->ActionOf(36124)->isEnabled() == false);  // no server for the study
    }

    // "Hold" while disabled or not held, "Unhold" for a held study of a server that holds studies.
    const platform::UINT server = Rwm("RWM_GET_STUDY_SERVER_MSG");
    settings.AllowPlacingStudyHold = true;
    struct HoldCase {
        const char* held;
        bool server;
        bool holds;  // the server announced "HoldUnholdStudy"
        const char* text;
    };
    for (const HoldCase c : {HoldCase{"", true, true, "Hold"}, HoldCase{"1", true, true, "Unhold"},
                             HoldCase{"1", false, false, "Hold"}, HoldCase{"1", true, false, "Hold"}}) {
        viewer->study->Held = c.held;
        if (c.server) {
            auto* record = new ServerInfo;
            record->features.HoldUnholdStudy = c.holds;
            owner.script[server] = {reinterpret_cast<platform::LRESULT>(record)};
        }
        const platform::ui::CmdUI ui = frame->Router().Update(36052);
        ASSERT_TRUE(ui.Text().has_value());
        EXPECT_EQ(*ui.Text(), c.text) << c.held << c.server << c.holds;
        EXPECT_EQ(ui.Enabled().value_or(false), c.server && c.holds);
    }
}

TEST_F(FrameToolbarTest, UpdateRulesFollowTheStateTheyRead)
{
    VQ_REQUIRE_TESTDATA();
    AViewer* viewer = ShowSmallMr();
    ASSERT_NE(viewer, nullptr);
    AStudy* study = viewer->study;
    ASSERT_TRUE(frame->IsActiveTreeStruct());
    AWindow* window = frame->GetSelectedWindow();
    ASSERT_NE(window, nullptr);
    AImage* image = window->GetActiveImagearea()->GetImage();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(frame->GetSelectedImagearea()->GetImage(), image);
    ASeries* series = image->parentSeries;
    ASSERT_NE(series, nullptr);
    const platform::UINT serverMessage = Rwm("RWM_GET_STUDY_SERVER_MSG");
    // The monitor answers the server question with this record (features as given).
    ServerFeatures features;
    bool answers = false;
    const auto reset = [&] {
        owner.viewMode = 3;  // the image light box
        owner.dicomDir = false;
        owner.downloadState = 2;
        study->Comparison.clear();
        study->Reports = "true";
        series->InvertState = series->SigmoidState = 0;
        image->isinvertcontrast = 0;
        image->voiFunction = 0;
        image->winlevMin = 100;
        image->winlevMax = 400;
        image->sampsperpix = 1;
        image->bitsallocated = 16;
        settings.AllowUrgentFindingsManagement = settings.InitialDiagnosisMgmt = true;
        features = ServerFeatures{};
        features.UrgentFindingsForStudy = features.DiscordanceForStudy = true;
        answers = true;
        frame->annotationEditMode = false;
        frame->currentDrawingTool = 1;
    };
    struct Case {
        const char* what;
        int id;
        std::function<void()> change;
        bool enabled;
        int check;  // -1: the rule leaves the check mark alone
    };
    const Case cases[] = {
        {"auto in the light box", 36103, [&] {}, true, -1},
        {"auto in view mode 7", 36103, [&] { owner.viewMode = 7; }, true, -1},
        {"auto outside the light box", 36103, [&] { owner.viewMode = 5; }, false, -1},
        {"invert off", 36104, [&] {}, true, 0},
        {"invert on", 36104, [&] { series->InvertState = 1; }, true, 1},
        {"invert as MONOCHROME1", 36104, [&] { series->InvertState = 2, image->isinvertcontrast = 1; }, true, 1},
        {"invert as MONOCHROME2", 36104, [&] { series->InvertState = 2; }, true, 0},
        {"invert outside the light box", 36104, [&] { owner.viewMode = 0; }, false, -1},
        {"sigmoid on", 36105, [&] { series->SigmoidState = 1; }, true, 1},
        {"sigmoid as the image says", 36105, [&] { series->SigmoidState = 2, image->voiFunction = 1; }, true, 1},
        {"sigmoid off", 36105, [&] { image->voiFunction = 1; }, true, 0},
        {"recommended at width 8", 36107, [&] { image->winlevMax = image->winlevMin + 8; }, true, -1},
        {"recommended at width 7", 36107, [&] { image->winlevMax = image->winlevMin + 7; }, false, -1},
        {"read when downloaded", 36030, [&] {}, true, -1},
        {"read while downloading", 36030, [&] { owner.downloadState = 1; }, false, -1},
        {"read compared", 36030, [&] { study->Comparison = "1\n2"; }, false, -1},
        {"read in DICOMDIR mode", 36030, [&] { owner.dicomDir = true; }, false, -1},
        {"urgent findings", 36050, [&] {}, true, -1},
        {"urgent findings not allowed", 36050, [&] { settings.AllowUrgentFindingsManagement = false; }, false, -1},
        {"urgent findings not served", 36050, [&] { features.UrgentFindingsForStudy = false; }, false, -1},
        {"urgent findings without server", 36050, [&] { answers = false; }, false, -1},
        {"discordance", 36051, [&] {}, true, -1},
        {"discordance not allowed", 36051, [&] { settings.InitialDiagnosisMgmt = false; }, false, -1},
        {"discordance not served", 36051, [&] { features.DiscordanceForStudy = false; }, false, -1},
        {"discordance compared", 36051, [&] { study->Comparison = "1"; }, false, -1},
        {"sharpen grey", 36118, [&] {}, true, 0},
        {"sharpen colour of 8 bits", 36121, [&] { image->sampsperpix = 3, image->bitsallocated = 8; }, true, 0},
        {"sharpen colour of 16 bits", 36122, [&] { image->sampsperpix = 3; }, false, 0},
        {"select tool outside edit mode", 36066, [&] {}, false, 1},
        {"select tool", 36066, [&] { frame->annotationEditMode = true; }, true, 1},
        {"ellipse tool not chosen", 36053, [&] { frame->annotationEditMode = true; }, true, 0},
        {"ellipse tool chosen", 36053, [&] { frame->annotationEditMode = true, frame->currentDrawingTool = 19; }, true,
         1},
        {"ruler tool chosen", 36075, [&] { frame->annotationEditMode = true, frame->currentDrawingTool = 9; }, true, 1},
        {"report with its text", 36124, [&] { study->Reports = "true"; }, true, -1},
        {"report of a study without reports", 36124, [&] { study->Reports = "false"; }, false, -1},
        {"a tool without a check mark", 36063, [&] { frame->annotationEditMode = true; }, true, -1},
        {"the same outside edit mode", 36065, [&] {}, false, -1},
    };
    for (const Case& c : cases) {
        reset();
        c.change();
        if (answers) {
            auto record = std::make_unique<ServerInfo>();
            record->features = features;
            owner.script[serverMessage] = {reinterpret_cast<platform::LRESULT>(record.release())};
        }
        const platform::ui::CmdUI ui = frame->Router().Update(static_cast<platform::UINT>(c.id));
        EXPECT_EQ(ui.Enabled().value_or(true), c.enabled) << c.what;
        if (c.check < 0)
            EXPECT_FALSE(ui.Checked().has_value()) << c.what;
        else
            EXPECT_EQ(ui.Checked(), std::optional<bool>(c.check == 1)) << c.what;
        // A record the rule did not ask for is freed here.
        for (platform::LRESULT left : owner.script[serverMessage])
            delete reinterpret_cast<ServerInfo*>(left);
        owner.script[serverMessage].clear();
    }

    // The study-format button checks while a study format exists, and clears when disabled.
    ASSERT_TRUE(StudyFormats().empty());
    EXPECT_EQ(frame->Router().Update(36113).Checked(), std::optional<bool>(false));
    ASSERT_TRUE(frame->RunCommand(36001));  // shows the study's series one at a time: a study format
    ASSERT_FALSE(StudyFormats().empty());
    EXPECT_EQ(frame->Router().Update(36113).Checked(), std::optional<bool>(true));
    // Without a chain the button is disabled and unchecked while another study's format exists.
    frame->ResetImageData();
    ASSERT_TRUE(StudyFormats().empty());
    SyncViewerSet other;
    StudyFormats().push_back(&other);
    const platform::ui::CmdUI off = frame->Router().Update(36113);
    StudyFormats().clear();
    EXPECT_FALSE(off.Enabled().value_or(true));
    EXPECT_EQ(off.Checked(), std::optional<bool>(false));
}

TEST_F(FrameToolbarTest, WithoutAnActiveChainTheChainCommandsAreDisabledAndDoNothing)
{
    ASSERT_TRUE(frame->CreateMyToolbar(1));
    ASSERT_FALSE(frame->IsActiveTreeStruct());
    frame->UpdateToolbar();
    for (int id : {36124, 36109, 36010, 36008, 36118})
        EXPECT_FALSE(Tools()->ActionOf(id)->isEnabled()) << id;
    // The custom action's empty handler keeps its button enabled.
    EXPECT_TRUE(Tools()->ActionOf(34998)->isEnabled());
    EXPECT_FALSE(frame->RunCommand(36118));
    EXPECT_FALSE(frame->RunCommand(36001));
    EXPECT_TRUE(frame->RunCommand(34998));
    EXPECT_EQ(owner.messages.size(), 0u);
}

TEST_F(FrameToolbarTest, ReportNeedsTheStudysServerAndTellsTheMonitorItComesFromTheFrame)
{
    VQ_REQUIRE_TESTDATA();
    ASSERT_TRUE(frame->CreateMyToolbar(1));
    AViewer* viewer = ShowSmallMr();
    ASSERT_NE(viewer, nullptr);
    const platform::UINT server = Rwm("RWM_GET_STUDY_SERVER_MSG");
    owner.fallback[server] = 0;
    frame->UpdateToolbar();
    EXPECT_FALSE(Tools()->ActionOf(36124)->isEnabled());
    // The monitor answers with a new record each time; the frame frees it (LeakSanitizer).
    owner.script[server] = {reinterpret_cast<platform::LRESULT>(new ServerInfo),
                            reinterpret_cast<platform::LRESULT>(new ServerInfo)};
    frame->UpdateToolbar();
    EXPECT_TRUE(Tools()->ActionOf(36124)->isEnabled());
    Tools()->ActionOf(36124)->trigger();
    const auto reports = owner.Of(Rwm("RWM_SHOW_REPORT_MSG"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].wParam, 372u);
    EXPECT_EQ(reports[0].lParam, reinterpret_cast<platform::LPARAM>(viewer->study));
    owner.script[server].clear();
}

TEST_F(FrameToolbarTest, RightClickOpensTheButtonsDropDownAndCloseButtonMenusClosesIt)
{
    ASSERT_TRUE(frame->CreateMyToolbar(1));
    Pump();
    auto menu = std::make_unique<QMenu>();
    menu->addAction("Rotate 90");
    Tools()->SetDropDownMenu(36109, std::move(menu));
    QToolButton* rotate = Tools()->ButtonOf(36109);
    frame->OnToolbarContextMenu(rotate->mapToGlobal(rotate->rect().center()));
    Pump();
    EXPECT_TRUE(Tools()->IsDropDownOpen(36109));
    frame->GetMyToolbar()->CloseButtonMenus(-1);
    Pump();
    EXPECT_FALSE(Tools()->IsDropDownOpen(36109));
    // A button without a drop-down opens nothing.
    QToolButton* mag = Tools()->ButtonOf(36010);
    frame->OnToolbarContextMenu(mag->mapToGlobal(mag->rect().center()));
    EXPECT_FALSE(Tools()->IsDropDownOpen(36109));
}

}  // namespace
