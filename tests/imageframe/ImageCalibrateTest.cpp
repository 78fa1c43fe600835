// The calibration dialog through its layout, answered by a script, on an image of its own: the
// length in millimetres, centimetres or inches turned into the spacing of the chosen purpose,
// the values that keep OK disabled, the unit asked for, the shown value following the unit until
// the user types, and the purpose applied on OK only.

#include "imageframe/ImageCalibrate.h"
#include "imaging/AImage.h"
#include "imaging/MarkHolder.h"
#include "platform/DialogTemplate.h"
#include "platform/Notice.h"
#include "platform/ui/ModalScript.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <string>

namespace {

class ImageCalibrateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        image.xspacing = image.yspacing = image.fileXSpacing = image.fileYSpacing = 0.3;
        image.spacingSource = 1;
        image.GetCurrentMarkHolder()->lengthUnit = CMarkHolder::kMillimetres;
    }
    static void Type(platform::ui::Dialog& dialog, const std::string& text)
    {
        platform::GetDlgItemAs<QLineEdit>(dialog, CImageCalibrate::IDC_VALUE)->setText(QString::fromStdString(text));
    }
    // Unit constants start at 1 and list indexes at 0, hence the minus one. setCurrentIndex does
    // not emit activated, which Qt reserves for a choice by the user, so the signal is sent by
    // hand.
    static void ChooseUnit(platform::ui::Dialog& dialog, int unit)
    {
        auto* units = platform::GetDlgItemAs<QComboBox>(dialog, CImageCalibrate::IDC_UNITS);
        units->setCurrentIndex(unit - 1);
        emit units->activated(unit - 1);
    }
    static std::string Shown(platform::ui::Dialog& dialog)
    {
        return platform::GetDlgItemAs<QLineEdit>(dialog, CImageCalibrate::IDC_VALUE)->text().toStdString();
    }

    AImage image;
};

TEST_F(ImageCalibrateTest, StoresTheSpacingInMillimetresForEachUnit)
{
    struct Case {
        int unit;
        const char* typed;
        double spacing;
    };
    // Over 100 pixels, 50 mm gives 0.5 and 5 cm, being 50 mm, gives the same; 1 inch is 25.4 mm
    // and gives 0.254.
    const Case cases[] = {{CMarkHolder::kMillimetres, "50", 0.5},
                          {CMarkHolder::kCentimetres, "5", 0.5},
                          {CMarkHolder::kInches, "1", 0.254}};
    for (const Case& c : cases) {
        // The previous case stored its spacing and unit in the shared image, so the starting
        // values are put back first.
        SetUp();
        platform::ui::ScriptedDialogAnswerer answerer;
        answerer.Answer(CImageCalibrate::IDD, [&](platform::ui::Dialog& dialog) {
            ChooseUnit(dialog, c.unit);
            Type(dialog, c.typed);
            dialog.PressButton(platform::IDOK);
        });
        // A horizontal line of 100 pixels, now 30 mm long.
        CImageCalibrate dialog(30, CMarkHolder::kMillimetres, 100, 0, &image, false);
        ASSERT_EQ(dialog.DoModal(), platform::IDOK) << c.typed;
        EXPECT_NEAR(image.xspacing, c.spacing, 1e-9) << c.typed;
        EXPECT_NEAR(image.yspacing, c.spacing, 1e-9);
        EXPECT_NEAR(image.fileXSpacing, c.spacing, 1e-9);
        EXPECT_NEAR(image.fileYSpacing, c.spacing, 1e-9);
        // This field belongs to the true-size purpose and stays 0 when the normal spacing is
        // calibrated.
        EXPECT_EQ(image.calibratedXSpacing, 0);
        EXPECT_EQ(image.spacingSource, 1);
        EXPECT_EQ(image.GetCurrentMarkHolder()->lengthUnit, c.unit);
    }
}

TEST_F(ImageCalibrateTest, SmallNegativeAndNonNumericValuesKeepOkDisabled)
{
    // 0.05 is positive but still too small, and -50 shows that the sign is not simply dropped.
    for (const char* typed : {"0.05", "-3", "-50", "abc", "", "0"}) {
        platform::ui::ScriptedDialogAnswerer answerer;
        bool okEnabled = true;
        bool stayedOpen = false;
        answerer.Answer(CImageCalibrate::IDD, [&](platform::ui::Dialog& dialog) {
            Type(dialog, typed);
            okEnabled = dialog.Item(platform::IDOK)->isEnabled();
            // Pressing the disabled button has no effect, so the dialog is still open when the
            // script ends.
            dialog.PressButton(platform::IDOK);
            stayedOpen = dialog.IsOpen();
        });
        CImageCalibrate dialog(30, CMarkHolder::kMillimetres, 100, 0, &image, false);
        EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL) << typed;
        EXPECT_FALSE(okEnabled) << typed;
        EXPECT_TRUE(stayedOpen) << typed;
        // An exact comparison is right here: the spacing was never written, so it is the very 0.3
        // from SetUp.
        EXPECT_EQ(image.xspacing, 0.3) << typed;
    }
}

TEST_F(ImageCalibrateTest, AnUncalibratedImageAsksForTheUnit)
{
    // Has to exist before DoModal, as it answers and records the message box that OK raises while
    // the dialog is open.
    platform::ScriptedNoticeAnswerer boxes;
    platform::ui::ScriptedDialogAnswerer answerer;
    std::string shown;
    int unitIndex = 0;
    answerer.Answer(CImageCalibrate::IDD, [&](platform::ui::Dialog& dialog) {
        shown = Shown(dialog);
        unitIndex = platform::GetDlgItemAs<QComboBox>(dialog, CImageCalibrate::IDC_UNITS)->currentIndex();
        Type(dialog, "20");
        // No unit is chosen yet, so this press raises the message and leaves the dialog open for
        // the second try.
        dialog.PressButton(platform::IDOK);
        ASSERT_TRUE(dialog.IsOpen());
        ChooseUnit(dialog, CMarkHolder::kMillimetres);
        EXPECT_EQ(Shown(dialog), "20");  // typed: the number stays
        dialog.PressButton(platform::IDOK);
    });
    // A length in pixels offers no physical value to start from, so the box shows 0 and no unit is
    // selected.
    CImageCalibrate dialog(42, CMarkHolder::kPixels, 0, 40, &image, false);
    ASSERT_EQ(dialog.DoModal(), platform::IDOK);
    EXPECT_EQ(shown, "0");
    EXPECT_EQ(unitIndex, -1);
    ASSERT_EQ(boxes.Requests().size(), 1u);
    EXPECT_EQ(boxes.Requests()[0].text, "Please enter measurement units!");
    EXPECT_EQ(boxes.Requests()[0].caption, "Units not specified");
    EXPECT_EQ(boxes.Requests()[0].style, platform::MB_OK | platform::MB_ICONERROR);
    // 20 mm over the vertical extent of 40 pixels; the pixel length of 42 passed in plays no part.
    EXPECT_NEAR(image.xspacing, 0.5, 1e-9);
}

TEST_F(ImageCalibrateTest, TheUnitConvertsTheShownValueUntilTheUserTypes)
{
    platform::ui::ScriptedDialogAnswerer answerer;
    std::vector<std::string> shown;
    answerer.Answer(CImageCalibrate::IDD, [&](platform::ui::Dialog& dialog) {
        shown.push_back(Shown(dialog));
        ChooseUnit(dialog, CMarkHolder::kCentimetres);
        shown.push_back(Shown(dialog));
        ChooseUnit(dialog, CMarkHolder::kInches);
        shown.push_back(Shown(dialog));
        // From here the number is the user's own: the change to millimetres below leaves 7 as it
        // is instead of converting it from inches.
        Type(dialog, "7");
        ChooseUnit(dialog, CMarkHolder::kMillimetres);
        shown.push_back(Shown(dialog));
    });
    CImageCalibrate dialog(50.8, CMarkHolder::kMillimetres, 100, 0, &image, false);
    EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
    // 50.8 mm is 5.08 cm and exactly 2 inches, shown with two decimals.
    EXPECT_EQ(shown, (std::vector<std::string>{"50.8", "5.08", "2.00", "7"}));
}

TEST_F(ImageCalibrateTest, ThePurposeIsAppliedOnOkOnly)
{
    platform::ui::ScriptedDialogAnswerer answerer;
    bool trueSizeEnabled = false;
    answerer.Answer(CImageCalibrate::IDD, [&](platform::ui::Dialog& dialog) {
        trueSizeEnabled = dialog.Item(CImageCalibrate::IDC_TRUE_SIZE)->isEnabled();
        platform::GetDlgItemAs<QRadioButton>(dialog, CImageCalibrate::IDC_TRUE_SIZE)->click();
        dialog.PressButton(platform::IDCANCEL);
    });
    // The final true offers the true-size purpose; cancelling after choosing it must leave
    // spacingSource at 1.
    CImageCalibrate cancelled(30, CMarkHolder::kMillimetres, 100, 0, &image, true);
    EXPECT_EQ(cancelled.DoModal(), platform::IDCANCEL);
    EXPECT_TRUE(trueSizeEnabled);
    EXPECT_EQ(image.spacingSource, 1);

    answerer.Answer(CImageCalibrate::IDD, [&](platform::ui::Dialog& dialog) {
        platform::GetDlgItemAs<QRadioButton>(dialog, CImageCalibrate::IDC_TRUE_SIZE)->click();
        Type(dialog, "40");
        dialog.PressButton(platform::IDOK);
    });
    // A vertical line this time: 40 mm over 100 pixels gives 0.4, stored in the calibrated pair
    // while xspacing keeps its 0.3.
    CImageCalibrate trueSize(30, CMarkHolder::kMillimetres, 0, 100, &image, true);
    ASSERT_EQ(trueSize.DoModal(), platform::IDOK);
    EXPECT_EQ(image.spacingSource, 0);
    EXPECT_NEAR(image.calibratedXSpacing, 0.4, 1e-9);
    EXPECT_NEAR(image.calibratedYSpacing, 0.4, 1e-9);
    EXPECT_EQ(image.xspacing, 0.3);

    // Without the true-size display the choice is not offered.
    answerer.Answer(CImageCalibrate::IDD, [&](platform::ui::Dialog& dialog) {
        trueSizeEnabled = dialog.Item(CImageCalibrate::IDC_TRUE_SIZE)->isEnabled();
    });
    CImageCalibrate notOffered(30, CMarkHolder::kMillimetres, 0, 100, &image, false);
    notOffered.DoModal();
    // The flag was left true by the first dialog, so false can only have been written by this last
    // script.
    EXPECT_FALSE(trueSizeEnabled);
}

}  // namespace
