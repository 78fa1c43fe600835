/*
 * Runs a two-page property sheet modally and drives it from a scripted callback, so edits and
 * button presses happen while DoModal is still waiting. The callback must be registered under the
 * sheet's id before DoModal is called. Checks inside it see the open dialog; those after DoModal
 * see the integers that the pages wrote back. The pages refer to integers held next to the sheet,
 * so a value travels from the line edit through the data exchange into the fixture.
 */
#include "platform/ui/PropertySheet.h"

#include "platform/Notice.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/ModalScript.h"
#include "platform/ui/PropertyPage.h"
#include "tests/common/Screenshot.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <memory>
#include <string>
#include <vector>

using namespace platform;
using namespace platform::ui;

namespace {

using Kind = DialogControlKind;

constexpr int kSheet = 720;
constexpr int IDC_WIDTH = 1201;

// A page with one integer 1..8 that refuses Apply while `refuse` is set; counts its applies.
class WidthPage : public PropertyPage {
public:
    WidthPage(int id, const char* title, int& value)
        : PropertyPage(
              {id,
               160,
               80,
               {{IDC_STATIC, Kind::Label, 4, 4, 40, 8, "Line width:"}, {IDC_WIDTH, Kind::Edit, 50, 4, 40, 12, ""}},
               title,
               "MS Sans Serif"},
              {96, {}}),
          value_(value)
    {}

    // Read on each OnApply, so a test can flip it between two presses of OK in one modal run.
    bool refuse = false;
    int applied = 0;

    bool OnApply() override
    {
        if (refuse)
            return false;
        // Counted after the refusal check, so one refused and one accepted attempt add up to 1.
        ++applied;
        return true;
    }

protected:
    // The one call serves both directions: it fills the edit from value_ and stores the typed
    // number back.
    void DoDataExchange(DataExchange& dx) override { dx.Int(IDC_WIDTH, value_, 1, 8); }

private:
    // A reference, so the integer must outlive the page.
    int& value_;
};

// The integers are declared before the sheet because members are destroyed in reverse order, and
// the pages owned by the sheet refer to them. The pointers own nothing and are valid only as long
// as the sheet.
struct Sheet {
    int first = 2;
    int second = 3;
    PropertySheet sheet{kSheet, "Options"};
    WidthPage* one = nullptr;
    WidthPage* two = nullptr;

    Sheet()
    {
        one = static_cast<WidthPage*>(&sheet.AddPage(std::make_unique<WidthPage>(801, "General", first)));
        two = static_cast<WidthPage*>(&sheet.AddPage(std::make_unique<WidthPage>(802, "Show Options", second)));
    }
};

QLineEdit* Width(PropertyPage& page)
{
    return GetDlgItemAs<QLineEdit>(page, IDC_WIDTH);
}

QPushButton* Button(Dialog& dialog, int id)
{
    return GetDlgItemAs<QPushButton>(dialog, id);
}

}  // namespace

TEST(PropertySheet, APageRefusingApplyKeepsTheSheetOpenOnIt)
{
    ScriptedNoticeAnswerer boxes;
    ScriptedDialogAnswerer dialogs;
    Sheet s;
    bool openAfterRefusal = false;
    // No page has index -1, so the later check for 1 also fails if the callback never ran.
    int activeAfterRefusal = -1;
    dialogs.Answer(kSheet, [&](Dialog& dialog) {
        auto& sheet = static_cast<PropertySheet&>(dialog);
        EXPECT_EQ(Width(*s.one)->text(), QStringLiteral("2"));
        // Page 1 has to be shown, as a page never shown is not applied. Going back to page 0 then
        // makes the sheet's jump to the refusing page visible.
        ASSERT_TRUE(sheet.SetActivePage(1));
        Width(*s.two)->setText(QStringLiteral("5"));
        ASSERT_TRUE(sheet.SetActivePage(0));
        s.two->refuse = true;
        dialog.PressButton(IDOK);
        openAfterRefusal = dialog.IsOpen();
        activeAfterRefusal = sheet.ActiveIndex();
        s.two->refuse = false;
        dialog.PressButton(IDOK);
    });
    EXPECT_EQ(s.sheet.DoModal(), IDOK);
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_EQ(activeAfterRefusal, 1);
    EXPECT_EQ(s.second, 5);
    EXPECT_EQ(s.two->applied, 1);
    EXPECT_TRUE(boxes.Requests().empty());
}

TEST(PropertySheet, ModifiedPagesEnableApplyWhichSavesWithoutClosing)
{
    ScriptedNoticeAnswerer boxes;
    ScriptedDialogAnswerer dialogs;
    Sheet s;
    // Samples taken before the edit, after SetModified and after Apply.
    std::vector<bool> applyEnabled;
    bool openAfterApply = false;
    dialogs.Answer(kSheet, [&](Dialog& dialog) {
        applyEnabled.push_back(Button(dialog, ID_APPLY_NOW)->isEnabled());
        Width(*s.one)->setText(QStringLiteral("6"));
        // WidthPage does not react to edits itself, so the test marks it as modified.
        s.one->SetModified();
        applyEnabled.push_back(Button(dialog, ID_APPLY_NOW)->isEnabled());
        vqtest::SaveScreenshot("property-sheet-modified", dialog);
        Button(dialog, ID_APPLY_NOW)->click();
        openAfterApply = dialog.IsOpen();
        applyEnabled.push_back(Button(dialog, ID_APPLY_NOW)->isEnabled());
        EXPECT_FALSE(s.one->IsModified());
        Button(dialog, IDCANCEL)->click();
    });
    EXPECT_EQ(s.sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(applyEnabled, (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(openAfterApply);
    // Cancel does not undo what Apply has already stored.
    EXPECT_EQ(s.first, 6);
    EXPECT_EQ(s.one->applied, 1);
    // The page never shown was not applied.
    EXPECT_EQ(s.two->applied, 0);
}

TEST(PropertySheet, AnInvalidFieldKeepsTheUserOnItsPage)
{
    ScriptedNoticeAnswerer boxes;
    ScriptedDialogAnswerer dialogs;
    Sheet s;
    dialogs.Answer(kSheet, [&](Dialog& dialog) {
        auto& sheet = static_cast<PropertySheet&>(dialog);
        Width(*s.one)->setText(QStringLiteral("12a"));
        // By the tab, as a click does, and by OK.
        dialog.findChild<QTabWidget*>()->setCurrentIndex(1);
        // setCurrentIndex acts on the tab widget directly, so the sheet has to bring the tab back
        // as well as keep its own index.
        EXPECT_EQ(sheet.ActiveIndex(), 0);
        EXPECT_EQ(dialog.findChild<QTabWidget*>()->currentIndex(), 0);
        dialog.PressButton(IDOK);
        EXPECT_TRUE(dialog.IsOpen());
        dialog.PressButton(IDCANCEL);
    });
    EXPECT_EQ(s.sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(s.first, 2);
    // One notice for the tab change and one for OK; Cancel adds none.
    ASSERT_EQ(boxes.Requests().size(), 2u);
    EXPECT_EQ(boxes.Requests()[0].text, "Enter an integer.");
}
