// The frame's keys pressed on a real X server (the XTEST extension, through xdotool), as a
// person presses them: each key of the table reaches its command with the focus in the image
// frame, and a key without modifier typed into the search field types text there.

#include "browser/SearchToolBar.h"
#include "frames/FrameKeys.h"
#include "platform/ui/CommandRouter.h"
#include "platform/ui/EnterKeyEdit.h"
#include "tests/frames/FrameTestSupport.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using platform::UINT;
using vqbaseframe::FrameEnvironment;
using vqbaseframe::PumpFrames;

// A view target that takes every command first and records it with where it came from, so
// that each key's command is seen whatever the frame's state.
struct XkeysRecorder {
    explicit XkeysRecorder(platform::ui::CommandRouter& router)
    {
        target.OnUpdateCommandUIRange(1, 65535, [](platform::ui::CmdUI& ui) { ui.Enable(true); });
        target.OnCommandRangeEx(1, 65535, [this, &router](UINT id) {
            ids.push_back(id);
            fromKeyboard.push_back(router.FromKeyboard());
            return true;
        });
    }
    platform::ui::CommandTarget target;
    std::vector<UINT> ids;
    std::vector<bool> fromKeyboard;
};

bool XkeysSpinUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        PumpFrames();
    return done();
}

bool XkeysTool(const QStringList& arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    return xdotool.waitForFinished(5000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// The X key name xdotool sends for a key of the table.
std::string XkeysName(QKeyCombination key)
{
    std::string name;
    if (key.keyboardModifiers().testFlag(Qt::ControlModifier))
        name += "ctrl+";
    if (key.keyboardModifiers().testFlag(Qt::AltModifier))
        name += "alt+";
    if (key.keyboardModifiers().testFlag(Qt::ShiftModifier))
        name += "shift+";
    const Qt::Key code = key.key();
    if (code >= Qt::Key_F1 && code <= Qt::Key_F12)
        return name + "F" + std::to_string(code - Qt::Key_F1 + 1);
    if (code >= Qt::Key_A && code <= Qt::Key_Z)
        return name + static_cast<char>('a' + (code - Qt::Key_A));
    if (code >= Qt::Key_0 && code <= Qt::Key_9)
        return name + static_cast<char>('0' + (code - Qt::Key_0));
    switch (code) {
    case Qt::Key_Left: return name + "Left";
    case Qt::Key_Right: return name + "Right";
    case Qt::Key_PageUp: return name + "Prior";
    case Qt::Key_PageDown: return name + "Next";
    case Qt::Key_Space: return name + "space";
    default: return {};
    }
}

bool XkeysPress(const std::string& name)
{
    return XkeysTool({QStringLiteral("key"), QString::fromStdString(name)});
}

// The X input focus on the frame's window and Qt's focus on `widget` inside it.
bool XkeysFocus(CBaseFrame& frame, QWidget& widget)
{
    frame.raise();
    frame.activateWindow();
    if (!XkeysTool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(frame.winId())}))
        return false;
    XkeysSpinUntil([&frame] { return frame.isActiveWindow(); }, 3000);
    widget.setFocus(Qt::OtherFocusReason);
    return XkeysSpinUntil([&widget] { return widget.hasFocus(); }, 3000);
}

}  // namespace

TEST(FrameKeysOnX, EveryKeyOfTheTableReachesItsCommandWithTheFocusInTheImageFrame)
{
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    frame->SetViewMode(4);
    frame->ArrangeViews();
    ASSERT_TRUE(XkeysSpinUntil(
        [frame] { return frame->windowHandle() != nullptr && frame->windowHandle()->isExposed(); }, 5000));
    ASSERT_NE(frame->GetImageFrame(), nullptr);
    QWidget* view = frame->GetImageFrame()->GetView();
    ASSERT_NE(view, nullptr);
    view->setFocusPolicy(Qt::StrongFocus);
    XkeysRecorder recorder(*frame->GetCommandRouter());
    frame->GetCommandRouter()->SetActiveView(&recorder.target);
    ASSERT_TRUE(XkeysFocus(*frame, *view)) << "the image frame did not get the focus";
    for (const auto* table : {&FrameKeyTable(), &ImageFrameKeyTable()})
        for (const platform::ui::Accelerator& entry : *table) {
            const std::string name = XkeysName(entry.key);
            SCOPED_TRACE(name);
            ASSERT_FALSE(name.empty());
            recorder.ids.clear();
            recorder.fromKeyboard.clear();
            ASSERT_TRUE(XkeysPress(name));
            XkeysSpinUntil([&recorder] { return !recorder.ids.empty(); }, 3000);
            PumpFrames();
            EXPECT_EQ(recorder.ids, std::vector<UINT>{entry.id});
            EXPECT_EQ(recorder.fromKeyboard, std::vector<bool>{true});
            // A command that moved the focus (none should) would hide the next keys' results.
            EXPECT_TRUE(view->hasFocus());
        }
    frame->GetCommandRouter()->SetActiveView(nullptr);
}

TEST(FrameKeysOnX, APlainKeyTypedIntoTheSearchFieldTypesText)
{
    FrameEnvironment env;
    CBaseFrame* frame = env.Make(0, 800, 600);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(XkeysSpinUntil(
        [frame] { return frame->windowHandle() != nullptr && frame->windowHandle()->isExposed(); }, 5000));
    QLineEdit* field = frame->GetSearchToolBar()->Field(CSearchToolBar::IDC_PATIENT_NAME);
    ASSERT_NE(field, nullptr);
    XkeysRecorder recorder(*frame->GetCommandRouter());
    frame->GetCommandRouter()->SetActiveView(&recorder.target);
    ASSERT_TRUE(XkeysFocus(*frame, *field)) << "the search field did not get the focus";
    // The plain keys of the image frame's table: letters, and a space between.
    for (const char* key : {"s", "a", "space", "r", "shift+s"})
        ASSERT_TRUE(XkeysPress(key));
    XkeysSpinUntil([field] { return field->text().size() >= 5; }, 3000);
    PumpFrames();
    EXPECT_EQ(field->text().toStdString(), "sa rS");
    EXPECT_TRUE(recorder.ids.empty());
    frame->GetCommandRouter()->SetActiveView(nullptr);
}
