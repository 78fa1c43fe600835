// The "General" page against a real settings object and the user profile the configuration
// writes: show, change, Apply, and the profile file then holds the keys; exactly the listed
// controls enable Apply; the warning-size table in any locale; the auto-close box in CD mode.

#include "browser/EditGeneralOptions.h"
#include "foundation/StringUtils.h"
#include "tests/common/Screenshot.h"
#include "tests/config/UserProfileFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QLineEdit>
#include <QSpinBox>

#include <clocale>
#include <string>

namespace {

using GO = EditGeneralOptions;

// Runs the "General" page over the settings object and profile supplied by the fixture's base
// class. A page is built, OnSetActive loads the settings into its controls, the test works the
// controls, and OnApply checks them and stores them back. The profile file is written only by the
// separate WriteProfile call. Because a page takes its values when it is activated, settings must
// be changed before that, and cases that need a clean modified state build a new page.
class EditGeneralOptionsTest : public vqtest::UserProfileTest {
protected:
    EditGeneralOptionsTest()
    {
        // Every setting the page shows gets a fixed start value, so a click in a test has a known
        // result whatever the defaults are.
        Data().HaventSeenSeriesWarning = false;
        // A warning size of -1 means the warning is off; a positive number means on, with that
        // size.
        Data().LargeImagesDownloadingWarning = -1;
        Data().ApplyAutoLink = true;
        Data().AutoCloseStudies = false;
        Data().AutoHideStudyList = true;
        Data().DefaultMagGlassValue = 2;
        Data().MultiframeAdvancedScroll = true;
        Data().SequentialSeriesNumbering = false;
        Data().AdvancedUSSorting = false;
    }
    // These helpers return null when the id belongs to another kind of control, so each must be
    // given an id of its own kind.
    static QAbstractButton* Button(GO& page, int id) { return qobject_cast<QAbstractButton*>(page.Item(id)); }
    static QLineEdit* Box(GO& page, int id) { return qobject_cast<QLineEdit*>(page.Item(id)); }
    static QSpinBox* Spin(GO& page) { return qobject_cast<QSpinBox*>(page.Item(GO::IDC_MAG_SPIN)); }
};

TEST_F(EditGeneralOptionsTest, ShowChangeApplyWritesTheSettingsAndTheProfile)
{
    GO page;
    ASSERT_TRUE(page.OnSetActive());
    EXPECT_EQ(page.Title().toStdString(), "General");
    EXPECT_FALSE(Button(page, GO::IDC_HAVENT_SEEN)->isChecked());
    EXPECT_FALSE(Button(page, GO::IDC_WARN_LARGE)->isChecked());
    // With the warning off there is no stored size to show, so the box offers 10 and stays locked
    // until the warning is ticked.
    EXPECT_EQ(Box(page, GO::IDC_WARN_SIZE)->text().toStdString(), "10");
    EXPECT_FALSE(Box(page, GO::IDC_WARN_SIZE)->isEnabled());
    EXPECT_EQ(Box(page, GO::IDC_MAG_VALUE)->text().toStdString(), "2");
    EXPECT_TRUE(Box(page, GO::IDC_MAG_VALUE)->isReadOnly());
    EXPECT_FALSE(page.IsModified());
    page.resize(page.minimumSize());
    vqtest::SaveScreenshot("edit-general-options", page);
    // The read-only number box is painted in the window colour, as an edit is.
    const QRect box = Box(page, GO::IDC_MAG_VALUE)->geometry();
    // The page is rendered to an image because the fill colour can be proved only by a painted
    // pixel, here one near the box's right edge at mid height.
    const QImage image = page.grab().toImage();
    EXPECT_EQ(image.pixelColor(box.right() - 4, box.center().y()),
              QApplication::palette().color(QPalette::Active, QPalette::Base));

    Button(page, GO::IDC_HAVENT_SEEN)->click();
    Button(page, GO::IDC_WARN_LARGE)->click();
    EXPECT_TRUE(Box(page, GO::IDC_WARN_SIZE)->isEnabled());
    Box(page, GO::IDC_WARN_SIZE)->setText("250");
    Button(page, GO::IDC_AUTO_LINK)->click();
    Button(page, GO::IDC_AUTO_CLOSE)->click();
    Button(page, GO::IDC_AUTO_HIDE)->click();
    Spin(page)->stepBy(3);
    EXPECT_EQ(Box(page, GO::IDC_MAG_VALUE)->text().toStdString(), "5");
    Spin(page)->stepBy(10);
    // The spin stops at its upper limit: 5 plus 10 steps would be 15, but the value becomes 8.
    EXPECT_EQ(Box(page, GO::IDC_MAG_VALUE)->text().toStdString(), "8");
    Button(page, GO::IDC_ADVANCED_SCROLL)->click();
    Button(page, GO::IDC_SEQUENTIAL_NUMBERS)->click();
    Button(page, GO::IDC_US_FIRST)->click();
    ASSERT_TRUE(page.OnApply());

    EXPECT_TRUE(Data().ProfileChanged);
    // Apply changes only the settings and raises ProfileChanged; this call brings them into the
    // file that Key reads.
    ASSERT_TRUE(WriteProfile());
    EXPECT_EQ(Key("GUI", "LargeImagesDownloadingWarning"), "250");
    EXPECT_EQ(Key("GUI", "DefaultMagGlassValue"), "8");
    // Each expected value is the opposite of the one set in the constructor, since each box was
    // clicked exactly once.
    for (const auto& [section, key, value] : {std::tuple{"GUI", "HaventSeenSeriesWarning", true},
                                              {"LINKAGE", "ApplyAutoLink", false},
                                              {"GUI", "AutoCloseStudies", true},
                                              {"GUI", "AutoHideStudyList", false},
                                              {"GUI", "MultiframeAdvancedScroll", false},
                                              {"GUI", "SequentialSeriesNumbering", true},
                                              {"GUI", "AdvancedUSSorting", true}})
        EXPECT_EQ(Key(section, key), BoolToString(value)) << key;
}

TEST_F(EditGeneralOptionsTest, ExactlyTheListedControlsEnableApply)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing; one
        // that captured a variable would not convert.
        void (*use)(GO& page);
        bool modifies;
    };
    // The rows marked false pin down controls that leave the page unmodified. The four boxes among
    // them are still stored when Apply runs, as the previous test shows.
    const Case cases[] = {
        {"1062", [](GO& p) { Button(p, GO::IDC_HAVENT_SEEN)->click(); }, true},
        {"1071", [](GO& p) { Button(p, GO::IDC_WARN_LARGE)->click(); }, true},
        {"1402", [](GO& p) { Button(p, GO::IDC_AUTO_LINK)->click(); }, true},
        {"1108", [](GO& p) { Button(p, GO::IDC_AUTO_CLOSE)->click(); }, true},
        {"spin", [](GO& p) { Spin(p)->stepBy(1); }, true},
        {"1469", [](GO& p) { Button(p, GO::IDC_AUTO_HIDE)->click(); }, false},
        {"1623", [](GO& p) { Button(p, GO::IDC_ADVANCED_SCROLL)->click(); }, false},
        {"1642", [](GO& p) { Button(p, GO::IDC_SEQUENTIAL_NUMBERS)->click(); }, false},
        {"1656", [](GO& p) { Button(p, GO::IDC_US_FIRST)->click(); }, false},
        {"typing", [](GO& p) { Box(p, GO::IDC_WARN_SIZE)->setText("77"); }, false},
    };
    for (const Case& c : cases) {
        // A new page for each case, because a modification left over from the previous case would
        // hide a control that does nothing.
        GO page;
        page.OnSetActive();
        c.use(page);
        EXPECT_EQ(page.IsModified(), c.modifies) << c.what;
    }
}

TEST_F(EditGeneralOptionsTest, WarningSizesOutsideWholePositiveNumbersAreRefused)
{
    // The decimal point is a point whatever the locale says.
    const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    struct Case {
        const char* text;
        const char* message;  // null: accepted
        int stored;
    };
    // Two refusals are told apart. Text that is not wholly a number, such as "12x" or an empty
    // box, gives kInvalidSize. A number that is fractional, below 1 or above the int range gives
    // kSizeNotPositive, so 2147483647 passes and 3000000000 does not. "40.0" counts as whole and
    // is stored as 40, and blanks around a number are ignored.
    const Case cases[] = {{"12.5", GO::kSizeNotPositive, 0}, {"0", GO::kSizeNotPositive, 0},
                          {"-3", GO::kSizeNotPositive, 0},   {"abc", GO::kInvalidSize, 0},
                          {"", GO::kInvalidSize, 0},         {"3000000000", GO::kSizeNotPositive, 0},
                          {"12x", GO::kInvalidSize, 0},      {"40.0", nullptr, 40},
                          {" 300 ", nullptr, 300},           {"2147483647", nullptr, 2147483647}};
    for (const Case& c : cases) {
        // A positive start value makes the page open with the warning ticked, so the size is
        // really checked. It also differs from every accepted value, so a refused case can prove
        // that nothing was stored.
        Data().LargeImagesDownloadingWarning = 5;
        Data().ProfileChanged = false;
        GO page;
        page.OnSetActive();
        Box(page, GO::IDC_WARN_SIZE)->setText(c.text);
        // Recorded message boxes add up over the cases, so the count taken here lets the check
        // below see only those raised by this Apply.
        const std::size_t before = BoxesSince(0).size();
        // OnApply reports a refusal by returning false, and both the setting and ProfileChanged
        // must then be untouched.
        EXPECT_EQ(page.OnApply(), c.message == nullptr) << c.text;
        const auto boxes = BoxesSince(before);
        if (c.message != nullptr) {
            ASSERT_EQ(boxes.size(), 1u) << c.text;
            EXPECT_EQ(boxes[0].text, c.message) << c.text;
            EXPECT_EQ(boxes[0].caption, "Error");
            EXPECT_EQ(boxes[0].style, platform::MB_OK | platform::MB_ICONERROR);
            EXPECT_EQ(Data().LargeImagesDownloadingWarning, 5) << c.text;
            EXPECT_FALSE(Data().ProfileChanged) << c.text;
        } else {
            EXPECT_TRUE(boxes.empty()) << c.text;
            EXPECT_EQ(Data().LargeImagesDownloadingWarning, c.stored) << c.text;
        }
    }
    // Unticked, the text does not matter.
    GO page;
    // The last case left 2147483647 in the settings, so this page opens with the warning ticked
    // and the single click below unticks it.
    page.OnSetActive();
    Box(page, GO::IDC_WARN_SIZE)->setText("abc");
    Button(page, GO::IDC_WARN_LARGE)->click();
    EXPECT_FALSE(Button(page, GO::IDC_WARN_LARGE)->isChecked());
    EXPECT_TRUE(page.OnApply());
    // Switching the warning off stores -1 and skips the check of the size text, so "abc" raises no
    // refusal.
    EXPECT_EQ(Data().LargeImagesDownloadingWarning, -1);
    // The numeric locale belongs to the whole process, so it is put back for later tests. When the
    // German locale is not installed, setlocale changed nothing and there is nothing to undo.
    if (german)
        std::setlocale(LC_NUMERIC, "C");
}

TEST_F(EditGeneralOptionsTest, AutoCloseIsHiddenInCDMode)
{
    for (const bool cd : {false, true}) {
        Data().CDMode = cd;
        GO page;
        page.OnSetActive();
        // The page is never shown, so isVisible would be false in both modes; isHidden tells
        // whether the box itself was hidden.
        EXPECT_EQ(page.Item(GO::IDC_AUTO_CLOSE)->isHidden(), cd);
    }
}

}  // namespace
