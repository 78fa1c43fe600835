// The option pages made by class name in a real options sheet driven through the modal script
// hook: OK applies every shown page as Apply does, and a refusing page keeps the sheet open.

#include "browser/EditGeneralOptions.h"
#include "browser/OptionPageFactory.h"
#include "platform/ui/ModalScript.h"
#include "platform/ui/PropertyPage.h"
#include "platform/ui/PropertySheet.h"
#include "tests/config/UserProfileFixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>

namespace {

class OptionPageFactoryTest : public vqtest::UserProfileTest {};

constexpr int kOptionsSheetId = 9001;

TEST_F(OptionPageFactoryTest, PagesByClassNameApplyOnOkAndOnApply)
{
    EXPECT_EQ(CreateOptionPage("CNoSuchPage"), nullptr);
    Data().HaventSeenSeriesWarning = false;
    Data().LargeImagesDownloadingWarning = -1;
    platform::ui::ScriptedDialogAnswerer answerer;
    bool applyEnabled = false;
    answerer.Answer(kOptionsSheetId, [&](platform::ui::Dialog& dialog) {
        auto& sheet = static_cast<platform::ui::PropertySheet&>(dialog);
        platform::ui::PropertyPage* general = sheet.Page(0);
        qobject_cast<QAbstractButton*>(general->Item(EditGeneralOptions::IDC_WARN_LARGE))->click();
        qobject_cast<QLineEdit*>(general->Item(EditGeneralOptions::IDC_WARN_SIZE))->setText("1.5");
        applyEnabled = sheet.Item(platform::ui::ID_APPLY_NOW)->isEnabled();
        // The refused size keeps the sheet open on the page.
        dialog.PressButton(platform::IDOK);
        EXPECT_TRUE(dialog.IsOpen());
        qobject_cast<QLineEdit*>(general->Item(EditGeneralOptions::IDC_WARN_SIZE))->setText("64");
        qobject_cast<QAbstractButton*>(general->Item(EditGeneralOptions::IDC_HAVENT_SEEN))->click();
        dialog.PressButton(platform::IDOK);
    });
    platform::ui::PropertySheet sheet(kOptionsSheetId, "Options");
    for (const std::string& name : OptionPageClassNames()) {
        std::unique_ptr<platform::ui::PropertyPage> page = CreateOptionPage(name);
        ASSERT_NE(page, nullptr) << name;
        sheet.AddPage(std::move(page));
    }
    EXPECT_EQ(sheet.PageCount(), 3);
    ASSERT_EQ(sheet.DoModal(), platform::IDOK);
    EXPECT_TRUE(applyEnabled);
    EXPECT_EQ(Data().LargeImagesDownloadingWarning, 64);
    EXPECT_TRUE(Data().HaventSeenSeriesWarning);
    EXPECT_TRUE(Data().ProfileChanged);
    ASSERT_TRUE(WriteProfile());
    EXPECT_EQ(Key("GUI", "LargeImagesDownloadingWarning"), "64");
}

}  // namespace
