// The study-list filter dialog driven through the modal script hook: each of the four boxes
// shows and sets its bit, and OK rebuilds the flags as the default plus the ticked bits.

#include "browser/EditFilterStudyListOptions.h"
#include "platform/DialogTemplate.h"
#include "platform/Notice.h"
#include "platform/ui/ModalScript.h"
#include "tests/common/Screenshot.h"

#include <QCheckBox>

#include <gtest/gtest.h>

namespace {

using FS = CEditFilterStudyListOptions;

TEST(EditFilterStudyListOptions, BoxesShowTheirBitsAndOkRebuildsFromTheDefault)
{
    struct Box {
        int id;
        int bit;
    };
    const Box boxes[] = {
        {FS::IDC_WITH_ORDERS, 0x10}, {FS::IDC_WITH_REPORTS, 0x20}, {FS::IDC_HELD, 0x40}, {FS::IDC_URGENT, 0x80}};
    platform::ui::ScriptedDialogAnswerer answerer;
    for (int in = 0; in < 16; ++in) {
        const int flags = 0x0A | (in << 4);  // the low bits are not this dialog's and are not kept
        const int out = (~in) & 0xF;
        int shown = 0;
        answerer.Answer(FS::IDD, [&](platform::ui::Dialog& dialog) {
            for (const Box& box : boxes) {
                auto* check = platform::GetDlgItemAs<QCheckBox>(dialog, box.id);
                shown |= check->isChecked() ? box.bit : 0;
                check->setChecked(((out << 4) & box.bit) != 0);
            }
            if (in == 5)
                vqtest::SaveScreenshot("edit-filter-study-list-options", dialog);
            dialog.PressButton(platform::IDOK);
        });
        FS dialog;
        dialog.m_nFilter = flags;
        ASSERT_EQ(dialog.DoModal(), platform::IDOK);
        EXPECT_EQ(shown, in << 4) << in;
        EXPECT_EQ(dialog.m_nFilter, 271 | (out << 4)) << in;
    }
    EXPECT_EQ(FS().m_nFilter, 271);
}

}  // namespace
