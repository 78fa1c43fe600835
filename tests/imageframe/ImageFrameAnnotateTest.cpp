// Annotation edit mode on a frame showing MR_small.dcm under the scripted monitor: the floating
// markup bar at its remembered point, the layout saved and restored, the update rules of the
// bar's buttons, undo, redo and the deletions with their undo steps, the target following the
// navigation commands, key-object notes and the font command with its dialog (answered by a
// script) re-making only the changed fonts.

#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "imageframe/AddKONoteDlg.h"
#include "imageframe/FontSizeDialog.h"
#include "platform/Profile.h"
#include "platform/ui/CommandToolBar.h"
#include "platform/ui/DockableBar.h"
#include "platform/ui/ModalScript.h"
#include "tests/imageframe/AnnotateTestSupport.h"
#include "tests/imageframe/DrawingTestSupport.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QToolButton>

#include <cstdlib>

namespace {

using vqframe::Pump;
namespace fs = std::filesystem;

class AnnotateTest : public vqannot::AnnotateFixture {};

TEST_F(AnnotateTest, TheBarFloatsAtItsPointAndLeavingRestoresTheLayout)
{
    VQ_REQUIRE_TESTDATA();
    settings.MaximizeImageWhenDrawingMarkups = true;
    ASSERT_TRUE(Show({vqtest::TestDataDir() / "MR_small.dcm",
                      Modified("MR_small.dcm", {"-m", "(0008,0018)=1.2.826.0.1.3680043.9.7149.1.3"})}));
    AWindow* window = frame->GetSelectedWindow();
    ASSERT_TRUE(frame->GetTree()->SetSeriesFormat({5, 2, 2, 0, true}));
    ASSERT_EQ(window->cellsPerPage, 4);

    ASSERT_TRUE(frame->RunCommand(36099));
    Pump();
    ASSERT_TRUE(frame->annotationEditMode);
    ASSERT_NE(frame->annotationTarget, nullptr);
    EXPECT_EQ(window->layoutType, 2);  // one image while marks are drawn
    EXPECT_EQ(frame->currentDrawingTool, 6);
    platform::DockableBar* bar = frame->GetAnnotationsToolbar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->isFloating());
    EXPECT_EQ(bar->allowedAreas(), Qt::NoDockWidgetArea);
    EXPECT_FALSE(bar->features().testFlag(QDockWidget::DockWidgetClosable));
    EXPECT_TRUE(bar->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(bar->frameGeometry().topLeft(),
              frame->ClientToScreen(QPoint(frame->annotationTarget->x, frame->annotationTarget->y)));
    QToolButton* exit = frame->GetAnnotationsTools()->ButtonOf(36099);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->text().toStdString(), " Exit Markup ");
    EXPECT_EQ(exit->size(), QSize(125, 25));
    // Shown with one ampersand.
    EXPECT_EQ(frame->GetAnnotationsTools()->ButtonOf(36058)->text().toStdString(), " Arrow && Text ");
    if (const char* pictures = std::getenv("VQ_TEST_PICTURES"))
        bar->grab().save(QString::fromStdString(std::string(pictures) + "/AnnotationsToolbar.png"));

    frame->SetAnnotationsToolbarTopMost(false);
    EXPECT_FALSE(bar->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(bar->isVisible());
    frame->SetAnnotationsToolbarTopMost(true);
    EXPECT_TRUE(bar->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    // The user moves the bar; leaving and entering again shows it where it was left.
    const QPoint moved = bar->frameGeometry().topLeft() + QPoint(40, 30);
    bar->move(moved);
    Pump();
    ASSERT_TRUE(frame->RunCommand(36099));
    Pump();
    EXPECT_FALSE(frame->annotationEditMode);
    EXPECT_EQ(frame->annotationTarget, nullptr);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(window->layoutType, 5);
    EXPECT_EQ(window->columns, 2);
    EXPECT_EQ(window->rows, 2);
    EXPECT_EQ(frame->annotationsToolbarPoint, moved);
    ASSERT_TRUE(frame->RunCommand(36099));
    Pump();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->frameGeometry().topLeft(), moved);
}

TEST_F(AnnotateTest, UndoAndRedoFollowTheHistory)
{
    VQ_REQUIRE_TESTDATA();
    ASSERT_TRUE(ShowSmallMr());
    ASSERT_TRUE(frame->RunCommand(36099));
    EXPECT_FALSE(Enabled(36067));
    EXPECT_FALSE(Enabled(36068));
    EXPECT_FALSE(Enabled(36061));
    EXPECT_FALSE(Enabled(36062));

    ASSERT_NE(AddLine(10, 10, 40, 10), nullptr);
    EXPECT_TRUE(Enabled(36067));
    EXPECT_FALSE(Enabled(36068));
    EXPECT_TRUE(Enabled(36062));
    ASSERT_TRUE(frame->RunCommand(36067));
    EXPECT_EQ(Holder()->CountItems(true), 0);
    EXPECT_FALSE(Enabled(36067));
    EXPECT_TRUE(Enabled(36068));
    ASSERT_TRUE(frame->RunCommand(36068));
    EXPECT_EQ(Holder()->CountItems(true), 1);

    // Drawing after an undo drops the undone step.
    ASSERT_TRUE(frame->RunCommand(36067));
    AddLine(5, 5, 5, 40);
    EXPECT_FALSE(Enabled(36068));
    ASSERT_EQ(Holder()->CountItems(true), 1);
    EXPECT_EQ(Holder()->items[0]->Payload<GraphPolyline>()->nodes[1]->y, 40);

    // Entering again on an image with user marks starts the selection tool.
    ASSERT_TRUE(frame->RunCommand(36099));
    ASSERT_TRUE(frame->RunCommand(36099));
    EXPECT_EQ(frame->currentDrawingTool, 1);
}

TEST_F(AnnotateTest, DeletionsAreUndoSteps)
{
    VQ_REQUIRE_TESTDATA();
    ASSERT_TRUE(ShowSmallMr());
    ASSERT_TRUE(frame->RunCommand(36099));
    AddLine(10, 10, 40, 10);
    AddLine(10, 20, 40, 20, false);  // as a presentation state's mark
    AddLine(10, 30, 40, 30);
    ASSERT_EQ(Holder()->items.size(), 3u);

    EXPECT_FALSE(Enabled(36061));
    Holder()->SelectItem(0);
    EXPECT_TRUE(Enabled(36061));
    ASSERT_TRUE(frame->RunCommand(36061));
    ASSERT_EQ(Holder()->items.size(), 2u);
    EXPECT_EQ(Holder()->items[0]->Payload<GraphPolyline>()->nodes[0]->y, 20);
    EXPECT_EQ(Holder()->selectedIndex, -1);
    ASSERT_TRUE(frame->RunCommand(36067));
    EXPECT_EQ(Holder()->items.size(), 3u);

    ASSERT_TRUE(frame->RunCommand(36062));
    ASSERT_EQ(Holder()->items.size(), 1u);
    EXPECT_EQ(Holder()->items[0]->userFlag, 0);
    EXPECT_FALSE(Enabled(36062));
    ASSERT_TRUE(frame->RunCommand(36067));
    EXPECT_EQ(Holder()->items.size(), 3u);

    // Deleting with nothing selected still leaves a step, equal to its predecessor.
    Holder()->SelectItem(-1);
    const int position = Image()->markPosition;
    frame->OnDeleteItem();
    EXPECT_EQ(Image()->markPosition, position + 1);
    EXPECT_EQ(Holder()->items.size(), 3u);
}

TEST_F(AnnotateTest, TheTargetFollowsTheNavigationCommands)
{
    VQ_REQUIRE_TESTDATA();
    const fs::path secondSeries = Modified("MR_small.dcm", {"-m", "(0020,000e)=1.2.826.0.1.3680043.9.7149.1.2"});
    const fs::path secondStudy = Modified("MR_small.dcm", {"-m", "(0020,000d)=1.2.826.0.1.3680043.9.7149.2.1", "-m",
                                                           "(0020,000e)=1.2.826.0.1.3680043.9.7149.2.2"});
    const fs::path secondImage = Modified("MR_small.dcm", {"-m", "(0008,0018)=1.2.826.0.1.3680043.9.7149.1.3"});
    for (const fs::path& file : {vqtest::TestDataDir() / "MR_small.dcm", secondImage, secondSeries, secondStudy})
        patient = files.Add(file);
    ASSERT_NE(patient, nullptr);
    // Both studies side by side; the first one shown stays the selected one.
    ASSERT_EQ(patient->studies.size(), 2u);
    AStudy* first = patient->studies[0].get();
    ASSERT_NE(frame->RefreshAcivePatient(patient, first, nullptr, false, false), nullptr);
    ASSERT_NE(frame->RefreshAcivePatient(patient, patient->studies[1].get(), nullptr, false, false), nullptr);
    frame->RenderActivePatient("");
    ASSERT_TRUE(frame->IsActiveTreeStruct());
    ASSERT_TRUE(frame->GetTree()->SetSeriesFormat({2, 0, 0, 0, false}));
    ASSERT_TRUE(frame->RunCommand(36099));
    AImage* firstImage = Image();
    ASSERT_NE(firstImage, nullptr);
    EXPECT_EQ(firstImage->parentSeries->SeriesInstanceUID, first->series[0]->SeriesInstanceUID);

    ASSERT_TRUE(frame->RunCommand(36002));  // next page
    ASSERT_NE(Image(), nullptr);
    EXPECT_NE(Image(), firstImage);
    EXPECT_EQ(frame->annotationTarget, frame->GetSelectedImagearea());

    // The first press puts one series on each page, the second steps to the next.
    ASSERT_TRUE(frame->RunCommand(36001));
    ASSERT_TRUE(frame->RunCommand(36001));
    ASSERT_NE(Image(), nullptr);
    EXPECT_EQ(Image()->parentSeries->SeriesInstanceUID, "1.2.826.0.1.3680043.9.7149.1.2");
    EXPECT_EQ(frame->annotationTarget, frame->GetActiveImagearea());

    // Next study: the first press shows the selected study alone when several are shown, the
    // next steps on; the target is the active cell after each.
    for (int press = 0; press < 3 && Image()->parentSeries->SeriesInstanceUID != "1.2.826.0.1.3680043.9.7149.2.2";
         ++press) {
        ASSERT_TRUE(frame->RunCommand(36000));
        ASSERT_NE(Image(), nullptr);
        EXPECT_EQ(frame->annotationTarget, frame->GetActiveImagearea());
    }
    EXPECT_EQ(Image()->parentSeries->SeriesInstanceUID, "1.2.826.0.1.3680043.9.7149.2.2");
}

TEST_F(AnnotateTest, AKeyObjectNoteTakesTheDialogsAnswers)
{
    VQ_REQUIRE_TESTDATA();
    ASSERT_TRUE(ShowSmallMr());
    ASSERT_TRUE(frame->RunCommand(36099));
    platform::ui::ScriptedDialogAnswerer answerer;
    answerer.Press(CAddKONoteDlg::IDD, platform::IDCANCEL);
    ASSERT_TRUE(frame->RunCommand(36063));
    EXPECT_EQ(Image()->markHolders.size(), 1u);

    answerer.Answer(CAddKONoteDlg::IDD, [](platform::ui::Dialog& dialog) {
        platform::GetDlgItemAs<QComboBox>(dialog, CAddKONoteDlg::IDC_FROM)->setEditText("Technologist");
        platform::GetDlgItemAs<QPlainTextEdit>(dialog, CAddKONoteDlg::IDC_NOTE)->setPlainText("motion");
        dialog.PressButton(platform::IDOK);
    });
    ASSERT_TRUE(frame->RunCommand(36063));
    ASSERT_EQ(Holder()->items.size(), 1u);
    const GraphItem& note = *Holder()->items[0];
    EXPECT_EQ(note.type, kGraphKONote);
    EXPECT_EQ(note.userFlag, 1);
    EXPECT_TRUE(Image()->parentSeries->study->HasUnsentChanges);
    EXPECT_TRUE(Enabled(36067));
}

TEST_F(AnnotateTest, TheFontCommandRemakesOnlyTheChangedFontsAndSavesOnce)
{
    VQ_REQUIRE_TESTDATA();
    ASSERT_TRUE(ShowSmallMr());
    ASSERT_TRUE(frame->RunCommand(36099));
    const std::string profile = (dir / "profile.ini").string();
    owner.saveAnnotationFontSize = [&] {
        platform::WriteProfileString(profile, "AnnotationFontSize", "AngleFont", std::to_string(settings.AngleFont));
        platform::WriteProfileString(profile, "AnnotationFontSize", "LengthFont", std::to_string(settings.LengthFont));
        platform::WriteProfileString(profile, "AnnotationFontSize", "TextFont", std::to_string(settings.TextFont));
        platform::WriteProfileString(profile, "AnnotationFontSize", "KONotesFont",
                                     std::to_string(settings.KONotesFont));
    };
    const QFont angle = frame->angleFont;
    const QFont length = frame->lengthFont;
    const QFont ko = frame->koNotesFont;
    const int textBefore = FontLogicalHeight(&frame->labelTextFont);
    platform::ui::ScriptedDialogAnswerer answerer;
    std::string shownText;
    answerer.Answer(CFontSizeDialog::IDD, [&](platform::ui::Dialog& dialog) {
        auto* text = platform::GetDlgItemAs<QComboBox>(dialog, CFontSizeDialog::IDC_TEXT);
        shownText = text->currentText().toStdString();
        text->setEditText("30");
        dialog.PressButton(platform::IDOK);
    });
    ASSERT_TRUE(frame->RunCommand(36065));
    EXPECT_EQ(shownText, std::to_string(textBefore));
    EXPECT_EQ(frame->labelTextFont.pixelSize(), 30);
    EXPECT_EQ(frame->labelTextFont.family(), angle.family());
    EXPECT_EQ(frame->angleFont, angle);
    EXPECT_EQ(frame->lengthFont, length);
    EXPECT_EQ(frame->koNotesFont, ko);
    EXPECT_EQ(settings.TextFont.load(), 30);
    EXPECT_EQ(settings.AngleFont.load(), 0);
    EXPECT_EQ(owner.Count(vqframes::Msg("RWM_SAVE_ANNOTATION_FONT_SIZE")), 1);
    EXPECT_EQ(platform::ReadProfileInt(profile, "AnnotationFontSize", "TextFont", -1), 30);

    // OK without a change sends nothing.
    answerer.Press(CFontSizeDialog::IDD, platform::IDOK);
    ASSERT_TRUE(frame->RunCommand(36065));
    EXPECT_EQ(owner.Count(vqframes::Msg("RWM_SAVE_ANNOTATION_FONT_SIZE")), 1);
}

// The edit commands reach the frame from the keyboard while a mark is being drawn or dragged:
// the mark in progress goes first, and the rest of the mouse gesture finds nothing stale.
class AnnotateDragTest : public vqdraw::DrawingFixture {
protected:
    // The rows of the first node of each mark of the current holder.
    std::vector<int> Rows() const
    {
        std::vector<int> rows;
        for (const auto& item : Holder().items)
            rows.push_back(item->Payload<GraphPolyline>() != nullptr ? item->Payload<GraphPolyline>()->nodes[0]->y
                                                                     : -1);
        return rows;
    }
};

TEST_F(AnnotateDragTest, EditCommandsDropTheMarkInProgressFirst)
{
    struct Case {
        const char* what;
        int command;
        bool halfDrawn;
        std::vector<int> rows;  // after the command
    };
    const std::vector<Case> cases = {
        {"undo while dragging", 36067, false, {20, 40}}, {"undo while drawing", 36067, true, {20, 40}},
        {"delete while dragging", 36061, false, {20}},   {"delete while drawing", 36061, true, {20}},
        {"delete all while dragging", 36062, false, {}}, {"delete all while drawing", 36062, true, {}},
    };
    // Redo has nothing to redo: the press that began the gesture started an undo step.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        image->markHolders.erase(image->markHolders.begin() + 1, image->markHolders.end());
        image->markPosition = 0;
        Holder().Clear();
        Holder().items.clear();
        for (const int row : {20, 40}) {
            image->PushMarkHolder();
            image->RedoMarks();
            AddLine({{10, row}, {50, row}});
        }
        frame->OnSelectMode();
        cell->Render(false, true, 0, true, false);
        if (c.halfDrawn) {
            frame->OnDrawPolygonROI();
            Click(At(5, 50));
            Move(At(30, 55), false);
        } else {
            Press(At(15, 40));
            Move(At(16, 44), true);
            Move(At(17, 48), true);
            ASSERT_TRUE(frame->IsDraggingMark());
        }
        ASSERT_TRUE(frame->HasMarkInProgress());
        EXPECT_FALSE(frame->RunCommand(36068));
        ASSERT_TRUE(frame->HasMarkInProgress());
        ASSERT_TRUE(frame->RunCommand(c.command));
        EXPECT_FALSE(frame->HasMarkInProgress());
        EXPECT_EQ(Rows(), c.rows);
        // The gesture goes on over whatever holder is current now.
        Move(At(35, 58), !c.halfDrawn);
        Release(At(36, 59));
        Move(At(37, 60), false);
        vqframe::Pump();
        EXPECT_TRUE(DrawingFixture::AllFinite(Holder()));
        if (QWidget::mouseGrabber() == View())
            frame->ReleaseCapture();
    }
}

}  // namespace
