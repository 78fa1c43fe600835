// The "Show Options" page against a real settings object and the written profile: every box and
// number shown and applied, the spins limited to 1..100, and which controls enable Apply.

#include "browser/EditShowOptionsDlg.h"
#include "foundation/StringUtils.h"
#include "tests/common/Screenshot.h"
#include "tests/config/UserProfileFixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QSpinBox>

#include <string>

namespace {

using SO = EditShowOptionsDlg;

// Exercises the "Show Options" page in the order a user would: settings are prepared, OnSetActive
// fills the controls, clicks and spin steps change them, and OnApply stores them. The first test
// then follows the values into the written profile and back through a new log-in. The second one
// uses a new page per control to find out which of them mark the page as modified. The static
// helpers look up a control by id and cast it to its kind, so an id of another kind gives null.
class EditShowOptionsDlgTest : public vqtest::UserProfileTest {
protected:
    static QAbstractButton* Button(SO& page, int id) { return qobject_cast<QAbstractButton*>(page.Item(id)); }
    static QSpinBox* Spin(SO& page, int id) { return qobject_cast<QSpinBox*>(page.Item(id)); }
    static std::string BoxText(SO& page, int id)
    {
        return qobject_cast<QLineEdit*>(page.Item(id))->text().toStdString();
    }
};

TEST_F(EditShowOptionsDlgTest, ShowChangeApplyWritesTheSettingsAndTheProfile)
{
    Data().PSMarkupsOn = true;
    Data().OverlaysOn = true;
    Data().KeyNotesOn = false;
    // The start values sit close to the limits so that the steps below run past them: 3 minus 10
    // stops at 1, and 99 plus 5 stops at 100.
    Data().LineWidth = 3;
    Data().ArrowSize = 99;
    Data().CADMarkingOptions.shownByDefault = false;
    SO page;
    ASSERT_TRUE(page.OnSetActive());
    EXPECT_EQ(page.Title().toStdString(), "Show Options");
    EXPECT_TRUE(Button(page, SO::IDC_PRESENTATION_STATES)->isChecked());
    EXPECT_FALSE(Button(page, SO::IDC_KEY_NOTES)->isChecked());
    EXPECT_EQ(BoxText(page, SO::IDC_LINE_WIDTH), "3");
    page.resize(page.minimumSize());
    vqtest::SaveScreenshot("edit-show-options", page);

    Button(page, SO::IDC_PRESENTATION_STATES)->click();
    Button(page, SO::IDC_KEY_NOTES)->click();
    Button(page, SO::IDC_BIGGER_ARROW)->click();
    Button(page, SO::IDC_CAD_MARKINGS)->click();
    Spin(page, SO::IDC_LINE_WIDTH_SPIN)->stepBy(-10);
    Spin(page, SO::IDC_ARROW_SIZE_SPIN)->stepBy(5);
    EXPECT_EQ(BoxText(page, SO::IDC_LINE_WIDTH), "1");
    EXPECT_EQ(BoxText(page, SO::IDC_ARROW_SIZE), "100");
    // No start value is set for the outline width, so the profile check further down compares with
    // the stored setting instead of a literal.
    Spin(page, SO::IDC_OUTLINE_WIDTH_SPIN)->stepBy(2);
    ASSERT_TRUE(page.OnApply());
    EXPECT_TRUE(Data().ProfileChanged);
    // The CAD box has to reach the settings through Apply even though clicking it alone does not
    // mark the page as modified.
    EXPECT_TRUE(Data().CADMarkingOptions.shownByDefault);

    ASSERT_TRUE(WriteProfile());
    EXPECT_EQ(Key("PSMARKUPS", "On"), BoolToString(false));
    EXPECT_EQ(Key("KEYNOTES", "On"), BoolToString(true));
    EXPECT_EQ(Key("OVERLAYS", "On"), BoolToString(true));
    EXPECT_EQ(Key("PSMARKUPS", "LineWidth"), "1");
    EXPECT_EQ(Key("PSMARKUPS", "ArrowSize"), "100");
    EXPECT_EQ(Key("PSMARKUPS", "OutlineWidth"), std::to_string(Data().OutlineWidth.load()));
    EXPECT_EQ(Key("PSMARKUPS", "MakeArrowBiggerWithLineGrowth"), BoolToString(true));
    // A fresh log-in reads the CAD default back from the profile.
    LogIn();
    // Reading the file after the new log-in proves that the values come from the profile and not
    // from what Apply left in memory.
    ASSERT_TRUE(ReadProfile());
    EXPECT_TRUE(Data().CADMarkingOptions.shownByDefault);
    EXPECT_FALSE(Data().PSMarkupsOn);
}

TEST_F(EditShowOptionsDlgTest, TheBoxesAndSpinsEnableApplyButNotTheCadBox)
{
    const int modifying[] = {SO::IDC_PRESENTATION_STATES, SO::IDC_OVERLAYS,     SO::IDC_KEY_NOTES,
                             SO::IDC_IMAGE_LABELS,        SO::IDC_STATUS_ICONS, SO::IDC_SCOUT_LINES,
                             SO::IDC_ZOOM_SLIDER,         SO::IDC_BIGGER_ARROW};
    for (const int id : modifying) {
        // Each control gets its own page, since one that is already modified would pass for every
        // control after it.
        SO page;
        page.OnSetActive();
        Button(page, id)->click();
        EXPECT_TRUE(page.IsModified()) << id;
    }
    for (const int spin :
         {SO::IDC_LINE_WIDTH_SPIN, SO::IDC_SELECTED_WIDTH_SPIN, SO::IDC_OUTLINE_WIDTH_SPIN, SO::IDC_ARROW_SIZE_SPIN}) {
        SO page;
        page.OnSetActive();
        // One step up changes the value only while it is below 100; a setting already at the limit
        // would leave the page unmodified.
        Spin(page, spin)->stepBy(1);
        EXPECT_TRUE(page.IsModified()) << spin;
        EXPECT_EQ(Spin(page, spin)->minimum(), 1);
        EXPECT_EQ(Spin(page, spin)->maximum(), 100);
    }
    SO page;
    page.OnSetActive();
    Button(page, SO::IDC_CAD_MARKINGS)->click();
    // Only the CAD box was touched on this page, so the result cannot come from another control.
    EXPECT_FALSE(page.IsModified());
}

}  // namespace
