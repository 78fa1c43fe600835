// The text entry of the text and label tools: its caption per tool, OK only with text, the
// given text selected at start, lines returned CR-LF separated, and Cancel.

#include "imageframe/TextLabelDlg.h"
#include "platform/ui/ModalScript.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTextCursor>

namespace {

QPlainTextEdit* LabelEdit(platform::ui::Dialog& dialog)
{
    return static_cast<QPlainTextEdit*>(dialog.Item(CTextLabelDlg::kEditId));
}

TEST(TextLabelDlgTest, CaptionOkStateAndTheEnteredText)
{
    platform::ui::ScriptedDialogAnswerer answers;
    struct Case {
        int tool;
        const char* caption;
    };
    for (const Case& c : {Case{12, "Draw Text"}, Case{18, "Draw Text Label"}}) {
        SCOPED_TRACE(c.tool);
        answers.Answer(CTextLabelDlg::kTemplateId, [&](platform::ui::Dialog& dialog) {
            EXPECT_EQ(dialog.windowTitle().toStdString(), c.caption);
            EXPECT_FALSE(dialog.Item(1)->isEnabled());  // empty: OK is off
            dialog.PressButton(1);                      // and pressing it does not end the dialog
            EXPECT_TRUE(dialog.IsOpen());
            LabelEdit(dialog)->setPlainText("first\nsecond");
            EXPECT_TRUE(dialog.Item(1)->isEnabled());
            LabelEdit(dialog)->clear();
            EXPECT_FALSE(dialog.Item(1)->isEnabled());
            LabelEdit(dialog)->setPlainText("first\nsecond");
            dialog.PressButton(1);
        });
        CTextLabelDlg dialog(c.tool, "", QFont());
        EXPECT_EQ(dialog.DoModal(), 1);
        EXPECT_EQ(dialog.GetText(), "first\r\nsecond");
    }

    // A given text starts in the edit, all selected, and OK is on; Cancel keeps it unchanged.
    answers.Answer(CTextLabelDlg::kTemplateId, [](platform::ui::Dialog& dialog) {
        QPlainTextEdit* edit = LabelEdit(dialog);
        EXPECT_EQ(edit->toPlainText().toStdString(), "a\nb");
        EXPECT_EQ(edit->textCursor().selectedText().size(), 3);
        EXPECT_TRUE(dialog.Item(1)->isEnabled());
        edit->setPlainText("changed");
        dialog.PressButton(2);
    });
    CTextLabelDlg dialog(12, "a\r\nb", QFont());
    EXPECT_EQ(dialog.DoModal(), 2);
    EXPECT_EQ(dialog.GetText(), "a\r\nb");
    EXPECT_EQ(answers.Shown(), (std::vector<int>{288, 288, 288}));
}

}  // namespace
