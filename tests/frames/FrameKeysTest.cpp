// The frame's keys: each key of the table reaches its command with the focus in the image
// frame; the plain keys type text in the search field and do nothing in the lists; the menus
// show the keys.

#include "browser/PatientFormView.h"
#include "frames/FrameKeys.h"
#include "platform/ui/CommandRouter.h"
#include "platform/ui/EnterKeyEdit.h"
#include "tests/frames/FrameTestSupport.h"

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::UINT;
using vqbaseframe::FrameEnvironment;
using vqbaseframe::PumpFrames;

// A view target that takes every command first and records it, so that each key's command is
// seen whatever the frame's state.
struct VqkeytRecorder {
    VqkeytRecorder()
    {
        target.OnUpdateCommandUIRange(1, 65535, [](platform::ui::CmdUI& ui) { ui.Enable(true); });
        target.OnCommandRangeEx(1, 65535, [this](UINT id) {
            ids.push_back(id);
            return true;
        });
    }
    platform::ui::CommandTarget target;
    std::vector<UINT> ids;
};

void VqkeytPress(QWidget* widget, QKeyCombination key)
{
    QTest::keyClick(widget, key.key(), key.keyboardModifiers());
    PumpFrames();
}

}  // namespace

TEST(FrameKeys, EveryKeyReachesItsCommandFromTheImageFrame)
{
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    frame->SetViewMode(4);
    frame->ArrangeViews();
    PumpFrames();
    ASSERT_NE(frame->GetImageFrame(), nullptr);
    QWidget* view = frame->GetImageFrame()->GetView();
    ASSERT_NE(view, nullptr);
    VqkeytRecorder recorder;
    frame->GetCommandRouter()->SetActiveView(&recorder.target);
    frame->activateWindow();
    view->setFocusPolicy(Qt::StrongFocus);
    view->setFocus();
    PumpFrames();
    for (const auto* table : {&FrameKeyTable(), &ImageFrameKeyTable()})
        for (const platform::ui::Accelerator& entry : *table) {
            SCOPED_TRACE(QKeySequence(entry.key).toString().toStdString());
            recorder.ids.clear();
            VqkeytPress(view, entry.key);
            EXPECT_EQ(recorder.ids, std::vector<UINT>{entry.id});
        }
    frame->GetCommandRouter()->SetActiveView(nullptr);
}

TEST(FrameKeys, PlainKeysTypeInTheSearchFieldAndModifiedKeysWorkInTheLists)
{
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    VqkeytRecorder recorder;
    frame->GetCommandRouter()->SetActiveView(&recorder.target);
    frame->activateWindow();
    QLineEdit* field = frame->GetSearchToolBar()->Field(CSearchToolBar::IDC_PATIENT_NAME);
    ASSERT_NE(field, nullptr);
    field->setFocus();
    PumpFrames();
    for (Qt::Key key : {Qt::Key_A, Qt::Key_R, Qt::Key_S, Qt::Key_Space})
        VqkeytPress(field, QKeyCombination(key));
    EXPECT_EQ(field->text(), "ars ");
    // Ctrl+C copies the field's text there, not the image.
    VqkeytPress(field, QKeyCombination(Qt::ControlModifier, Qt::Key_C));
    EXPECT_TRUE(recorder.ids.empty());
    // In the patient list a plain key is the list's; an F-key and Ctrl+<key> are the frame's.
    QWidget* list = frame->GetPatientView();
    ASSERT_NE(list, nullptr);
    list->setFocus();
    PumpFrames();
    VqkeytPress(list, QKeyCombination(Qt::Key_A));
    EXPECT_TRUE(recorder.ids.empty());
    VqkeytPress(list, QKeyCombination(Qt::Key_F9));
    VqkeytPress(list, QKeyCombination(Qt::ControlModifier, Qt::Key_L));
    EXPECT_EQ(recorder.ids, (std::vector<UINT>{34096, 32855}));
    frame->GetCommandRouter()->SetActiveView(nullptr);
}

TEST(FrameKeys, TheMenusShowTheKeysBesideTheirItems)
{
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    const struct {
        UINT id;
        const char* key;
    } cases[] = {{34122, "F11"},    {32853, "Ctrl+C"}, {34123, "Ctrl+Shift+W"},
                 {32795, "Ctrl+0"}, {34093, "Space"},  {35618, "Shift+S"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(frame->GetCommandRouter()->Action(c.id)->shortcut().toString().toStdString(), c.key);
        EXPECT_EQ(frame->GetImageFrame()->Router().Action(c.id)->shortcut().toString().toStdString(), c.key);
        EXPECT_EQ(FrameKeyFor(c.id), QKeySequence(QString::fromLatin1(c.key))[0]);
    }
    EXPECT_EQ(FrameKeyFor(32821), QKeyCombination());
}
