// The patient filter dialog driven through the modal script hook: the boxes show the flags,
// "Done" is locked, and OK rebuilds the flags from the four boxes only.

#include "browser/EditFilterOptions.h"

#include "config/AppState.h"
#include "platform/Notice.h"
#include "platform/ui/ModalScript.h"
#include "tests/common/Screenshot.h"

#include <QCheckBox>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using F = CEditFilterOptions;

}  // namespace

// Checks how the patient filter dialog turns a flag word into four check boxes and back. Each case
// sets m_filterFlags, queues a lambda that reads and clicks the boxes while DoModal runs, and then
// compares the rebuilt flags. The remote box's caption depends on the global gIsOnline, which
// therefore has to be set before the dialog opens.
TEST(EditFilterOptionsTest, TheBoxesShowAndRebuildTheFlags)
{
    platform::ui::ScriptedDialogAnswerer answers;
    struct Case {
        const char* name;
        int flags;
        std::string shown;  // the four boxes, 1 ticked
        std::vector<std::pair<int, bool>> clicks;
        int result;
    };
    // Bit 0x100 goes in with every case and never comes out: 0x10F with four ticked boxes gives
    // 0x0F, and 0x100 with only the third box ticked gives 0x04.
    const Case cases[] = {
        {"the default keeps its state bits only", 0x10F, "1111", {}, 0x0F},
        {"all unticked gives 0",
         0x10F,
         "1111",
         {{F::kRemote, false}, {F::kLocal, false}, {F::kViewed, false}, {F::kDone, false}},
         0},
        {"one box ticked", 0x100, "0000", {{F::kViewed, true}}, 0x04},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEditFilterOptions dialog;
        dialog.m_filterFlags = c.flags;
        answers.Answer(F::IDD, [&](platform::ui::Dialog& d) {
            std::string shown;
            for (const int id : {F::kRemote, F::kLocal, F::kViewed, F::kDone})
                shown += qobject_cast<QCheckBox*>(d.Item(id))->isChecked() ? "1" : "0";
            EXPECT_EQ(shown, c.shown);
            vqtest::SaveScreenshot("patient-filter", d);
            EXPECT_FALSE(d.Item(F::kDone)->isEnabled());
            // A disabled box refuses only user input; setChecked still works on it, which is how
            // the second case unticks "Done" and reaches 0.
            for (const auto& [id, on] : c.clicks)
                qobject_cast<QCheckBox*>(d.Item(id))->setChecked(on);
            d.PressButton(platform::IDOK);
        });
        ASSERT_EQ(dialog.DoModal(), platform::IDOK);
        EXPECT_EQ(dialog.m_filterFlags, c.result);
    }
}

TEST(EditFilterOptionsTest, TheRemoteBoxNamesTheOnLineState)
{
    platform::ui::ScriptedDialogAnswerer answers;
    for (const bool online : {true, false}) {
        gIsOnline = online;
        CEditFilterOptions dialog;
        std::string text;
        answers.Answer(F::IDD, [&](platform::ui::Dialog& d) {
            text = qobject_cast<QCheckBox*>(d.Item(F::kRemote))->text().toStdString();
        });
        // The lambda only reads the caption and presses nothing, and DoModal then ends as a
        // cancel.
        EXPECT_EQ(dialog.DoModal(), platform::IDCANCEL);
        EXPECT_EQ(text, online ? "Remote" : "Local/Remote");
    }
    // The flag is global, so it is put back for the tests that run after this one.
    gIsOnline = false;
}
