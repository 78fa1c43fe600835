// The question whether a newly requested study replaces the one on screen: its four values and
// the answer of each button.

#include "app/OpenStudyInUrlModeDlg.h"

#include "platform/Notice.h"
#include "platform/ui/ModalScript.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(OpenStudyInUrlModeDlgTest, ShowsBothStudiesAndAnswersByButton)
{
    struct Case {
        const char* button;
        int result;
    };
    for (const Case c : {Case{"Yes, open new study", platform::IDOK},
                         Case{"No, continue viewing current study", platform::IDCANCEL}}) {
        platform::ui::ScriptedDialogAnswerer answerer;
        std::vector<std::string> values;
        answerer.Answer(COpenStudyInUrlModeDlg::IDD, [&](platform::ui::Dialog& dialog) {
            // The labels are read in id order and must match the constructor's arguments after the
            // parent: 1556 shows PID-1, 1557 ACC-1, 1558 PID-2 and 1559 ACC-2. They are collected
            // before the click, while the dialog is still open.
            for (const int id : {1556, 1557, 1558, 1559})
                values.push_back(qobject_cast<QLabel*>(dialog.Item(id))->text().toStdString());
            // Captions are compared whole, so each row checks the wording as well as the result.
            // Yes must end in IDOK and No in IDCANCEL, with the same four values shown both times.
            for (QPushButton* button : dialog.findChildren<QPushButton*>())
                if (button->text().toStdString() == c.button)
                    button->click();
        });
        COpenStudyInUrlModeDlg dialog(nullptr, "PID-1", "ACC-1", "PID-2", "ACC-2");
        EXPECT_EQ(dialog.DoModal(), c.result) << c.button;
        EXPECT_EQ(values, (std::vector<std::string>{"PID-1", "ACC-1", "PID-2", "ACC-2"}));
        EXPECT_EQ(dialog.windowTitle().toStdString(), "VOST Quil");
    }
}

}  // namespace
