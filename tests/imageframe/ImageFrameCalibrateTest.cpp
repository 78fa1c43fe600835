// Calibration through the frame's command on a length measurement of MR_small.dcm: the spacing
// and unit stored and the measurement computed again, a line of length 0 and a protected
// ultrasound region (a copy of OBXXXX1A.dcm whose first region's flags were set with DCMTK's
// dcmodify, made here) refused with a box and nothing changed, and the true-size purpose
// changing the calibrated true-size zoom.

#include "config/DataFromINI.h"
#include "display/AImagearea.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "imageframe/ImageCalibrate.h"
#include "platform/Notice.h"
#include "platform/ui/ModalScript.h"
#include "tests/imageframe/AnnotateTestSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

namespace {

// Runs calibration on a drawn line and checks what it leaves in the image, the mark holder and the
// cell's zoom. The tests show an image, add a line, select it, queue dialog answers built by
// Answer, then start the calibration. The line must be selected and the answerers alive before
// that start. Refusals are checked by comparing counts and spacing taken beforehand with the state
// afterwards.
class FrameCalibrateTest : public vqannot::AnnotateFixture {
protected:
    // The returned script runs when the dialog opens, so the text behind value must outlive this
    // call; the callers pass string literals.
    static platform::ui::ModalScript Answer(int unit, const char* value, bool trueSize = false)
    {
        return [unit, value, trueSize](platform::ui::Dialog& dialog) {
            if (trueSize)
                platform::GetDlgItemAs<QRadioButton>(dialog, CImageCalibrate::IDC_TRUE_SIZE)->click();
            // Units count from 1 and combo rows from 0, hence unit - 1. Qt's setCurrentIndex does
            // not emit activated, so the signal is sent by hand to reach handlers that wait for a
            // user's choice.
            auto* units = platform::GetDlgItemAs<QComboBox>(dialog, CImageCalibrate::IDC_UNITS);
            units->setCurrentIndex(unit - 1);
            emit units->activated(unit - 1);
            platform::GetDlgItemAs<QLineEdit>(dialog, CImageCalibrate::IDC_VALUE)->setText(value);
            dialog.PressButton(platform::IDOK);
        };
    }
    // A line's length is kept in the box of its second node, so the item must hold a polyline with
    // at least two nodes.
    double Length(GraphItem* line) const { return line->Payload<GraphPolyline>()->nodes[1]->lengthBox->value; }
};

TEST_F(FrameCalibrateTest, ALengthMeasurementSetsTheSpacing)
{
    VQ_REQUIRE_TESTDATA();
    ASSERT_TRUE(ShowSmallMr());
    ASSERT_TRUE(frame->RunCommand(36099));
    GraphItem* line = AddLine(10, 20, 50, 20);  // 40 pixels of 0.3125 mm
    Holder()->SelectItem(0);
    // Rendering fills in the length: 40 * 0.3125 = 12.5.
    frame->annotationTarget->Render(false, true, 0, true, false);
    EXPECT_NEAR(Length(line), 12.5, 1e-6);
    EXPECT_TRUE(Enabled(36064));

    platform::ui::ScriptedDialogAnswerer answerer;
    // 2 cm is 20 mm over 40 pixels, so the new spacing is 20 / 40 = 0.5 mm.
    answerer.Answer(CImageCalibrate::IDD, Answer(CMarkHolder::kCentimetres, "2"));
    const std::size_t steps = Image()->markHolders.size();
    ASSERT_TRUE(frame->RunCommand(36064));
    EXPECT_NEAR(Image()->xspacing, 0.5, 1e-9);
    EXPECT_NEAR(Image()->yspacing, 0.5, 1e-9);
    EXPECT_EQ(Holder()->lengthUnit, CMarkHolder::kCentimetres);
    // Calibration adds one mark holder. The length is therefore read below through Holder() rather
    // than through line, which was obtained before the addition. It stays in millimetres, 40 * 0.5
    // = 20, although the unit is now centimetres.
    EXPECT_EQ(Image()->markHolders.size(), steps + 1);
    // The measurement was computed again with the new spacing.
    EXPECT_NEAR(Holder()->items[0]->Payload<GraphPolyline>()->nodes[1]->lengthBox->value, 20, 1e-6);
}

TEST_F(FrameCalibrateTest, ALineOfLengthZeroIsRefused)
{
    VQ_REQUIRE_TESTDATA();
    ASSERT_TRUE(ShowSmallMr());
    ASSERT_TRUE(frame->RunCommand(36099));
    AddLine(20, 20, 20, 20);
    Holder()->SelectItem(0);
    platform::ScriptedNoticeAnswerer boxes;
    platform::ui::ScriptedDialogAnswerer answerer;
    const std::size_t steps = Image()->markHolders.size();
    const int position = Image()->markPosition;
    const int unit = Holder()->lengthUnit;
    frame->Calibrate();
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, "The line has length 0 and cannot be used for calibration.");
    EXPECT_EQ(boxes.Requests()[0].caption, "Calibration Failed");
    EXPECT_EQ(boxes.Requests()[0].style, platform::MB_OK | platform::MB_ICONERROR);
    // The refusal comes before the dialog, so no answer is queued here.
    EXPECT_TRUE(answerer.Shown().empty());
    // Compared exactly, since a refused calibration must not write the spacing at all.
    EXPECT_EQ(Image()->xspacing, 0.3125);
    EXPECT_EQ(Holder()->lengthUnit, unit);
    EXPECT_EQ(Image()->markHolders.size(), steps);
    EXPECT_EQ(Image()->markPosition, position);
}

TEST_F(FrameCalibrateTest, AProtectedRegionIsRefused)
{
    VQ_REQUIRE_TESTDATA();
    // Value 2 sets bit 1 of the first region's flags, which leads to the protected refusal.
    ASSERT_TRUE(Show({Modified("OBXXXX1A.dcm", {"-m", "(0018,6011)[0].(0018,6016)=2"})}));
    ASSERT_TRUE(frame->RunCommand(36099));
    // Without a region the refusal below could not be tested.
    ASSERT_GT(Image()->GetUSRegionSequence().GetCount(), 0);
    AddLine(200, 100, 300, 100);
    Holder()->SelectItem(0);
    platform::ScriptedNoticeAnswerer boxes;
    platform::ui::ScriptedDialogAnswerer answerer;
    // Not expected to be used. If the dialog did open, 50 mm over 100 pixels would be entered and
    // the checks below would fail.
    answerer.Answer(CImageCalibrate::IDD, Answer(CMarkHolder::kMillimetres, "50"));
    const std::size_t steps = Image()->markHolders.size();
    const double spacing = Image()->xspacing;
    frame->Calibrate();
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, "Selected region is protected.");
    EXPECT_EQ(boxes.Requests()[0].caption, "Calibration Failed");
    EXPECT_TRUE(answerer.Shown().empty());
    EXPECT_EQ(Image()->xspacing, spacing);
    EXPECT_EQ(Image()->markHolders.size(), steps);
}

TEST_F(FrameCalibrateTest, TheTrueSizePurposeChangesTheTrueSizeZoom)
{
    VQ_REQUIRE_TESTDATA();
    CDataFromINI::CMonitorDimensions monitor;
    // The rectangle is 20000 pixels wide and high and reaches to both sides of the origin, so the
    // window falls on this monitor wherever it is likely to open.
    monitor.screenRect = {-10000, -10000, 10000, 10000};
    monitor.physicalWidth = 20000 * 0.25;  // 0.25 mm per monitor pixel
    monitor.physicalHeight = 20000 * 0.25;
    settings.MonitorDimensions = {monitor};
    ASSERT_TRUE(ShowSmallMr());
    ASSERT_TRUE(frame->RunCommand(36099));
    AImagearea* cell = frame->annotationTarget;
    ASSERT_TRUE(frame->GetTree()->ImageTool(36044, nullptr));
    // True size is image spacing over monitor spacing: 0.3125 / 0.25 = 1.25. Fixing this start
    // value shows that the later zoom comes from the calibration.
    ASSERT_NEAR(cell->window->zoom, 1.25, 1e-4);  // 0.3125 mm per image pixel
    GraphItem* line = AddLine(10, 20, 50, 20);
    Holder()->SelectItem(0);
    ASSERT_NE(line, nullptr);

    platform::ui::ScriptedDialogAnswerer answerer;
    answerer.Answer(CImageCalibrate::IDD, Answer(CMarkHolder::kMillimetres, "20", true));
    frame->Calibrate();
    ASSERT_EQ(answerer.Shown(), std::vector<int>{CImageCalibrate::IDD});
    EXPECT_EQ(Image()->spacingSource, 0);
    // 20 mm over 40 pixels gives 0.5, held in a field apart from xspacing; the zoom becomes 0.5 /
    // 0.25 = 2.
    EXPECT_NEAR(Image()->calibratedXSpacing, 0.5, 1e-9);
    EXPECT_NEAR(cell->GetCalibratedTrueSizeZoom(), 2.0, 1e-4);
    // Shown in true size again, now from the calibration.
    EXPECT_NEAR(cell->window->zoom, 2.0, 1e-4);
}

}  // namespace
