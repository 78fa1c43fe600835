/*
 * Presses simulated keys and checks when a key runs a command and when it is left for typing.
 * KeyFrame joins the parts: a key goes to the focused widget, the table maps it to an id, the
 * router runs the frame's handler, and the handler adds a line to `ran`. The tests move the focus,
 * press keys and compare `ran`, so the window must be active and the focus settled before each
 * press.
 */
#include "platform/ui/AcceleratorTable.h"

#include "platform/ui/CommandRouter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <string>
#include <vector>

using namespace platform;
using namespace platform::ui;

namespace {

constexpr UINT kKeyNextImage = 32822;
constexpr UINT kKeyInvert = 32800;
constexpr UINT kKeyFullScreen = 34120;

// A frame with an image view that takes the focus and the places where a user types.
struct KeyFrame {
    // Declared first and so destroyed last: the router and the table, which hold on to this
    // window's keys and commands, go before it. Its destructor then deletes the child widgets, so
    // the raw pointers below need no delete.
    QWidget window;
    QWidget* imageView = new QWidget(&window);
    QLineEdit* lineEdit = new QLineEdit(&window);
    QTextEdit* textEdit = new QTextEdit(&window);
    QPlainTextEdit* plainEdit = new QPlainTextEdit(&window);
    QComboBox* editableCombo = new QComboBox(&window);
    QComboBox* listCombo = new QComboBox(&window);
    QSpinBox* spinBox = new QSpinBox(&window);
    CommandTarget frame;
    CommandRouter router{&window, &frame};
    AcceleratorTable keys{&window,
                          router,
                          {{QKeyCombination(Qt::Key_Space), kKeyNextImage},
                           {QKeyCombination(Qt::Key_I), kKeyInvert},
                           {QKeyCombination(Qt::ControlModifier, Qt::Key_F), kKeyFullScreen}}};
    std::vector<std::string> ran;

    KeyFrame()
    {
        auto* layout = new QVBoxLayout(&window);
        imageView->setFocusPolicy(Qt::StrongFocus);
        imageView->setMinimumSize(64, 64);
        editableCombo->setEditable(true);
        listCombo->addItems({"one", "two"});
        for (QWidget* w : std::initializer_list<QWidget*>{imageView, lineEdit, textEdit, plainEdit, editableCombo,
                                                          listCombo, spinBox})
            layout->addWidget(w);
        for (UINT id : {kKeyNextImage, kKeyInvert, kKeyFullScreen}) {
            frame.OnCommand(
                id, [this, id] { ran.push_back(std::to_string(id) + (router.FromKeyboard() ? " key" : " click")); });
        }
        window.show();
        QApplication::setActiveWindow(&window);
    }

    void Focus(QWidget* w)
    {
        w->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    }
};

}  // namespace

TEST(AcceleratorTable, KeysCommandInViewsAndTypeInEditors)
{
    KeyFrame f;
    struct Case {
        const char* where;
        QWidget* focus;
        bool commands;  // the table's keys run commands here
    };
    const std::vector<Case> cases = {
        {"image view", f.imageView, true},
        {"line edit", f.lineEdit, false},
        {"text edit", f.textEdit, false},
        {"plain text edit", f.plainEdit, false},
        {"editable combo box", f.editableCombo, false},
        {"drop-down list", f.listCombo, true},
        {"spin box", f.spinBox, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        f.Focus(c.focus);
        // A composite widget may give the focus to an inner child, so an ancestor of the focus
        // widget is accepted too.
        ASSERT_EQ(QApplication::focusWidget() == c.focus || c.focus->isAncestorOf(QApplication::focusWidget()), true);
        // One KeyFrame serves all rows, so the record of the previous row has to go; the editors
        // keep their text, but each is typed into by a single row.
        f.ran.clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_I);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_K);  // in no table
        if (c.commands)
            EXPECT_EQ(f.ran, (std::vector<std::string>{"32800 key", "32822 key", "34120 key"}));
        else
            EXPECT_TRUE(f.ran.empty());
    }
    EXPECT_EQ(f.lineEdit->text(), "i k");
    EXPECT_EQ(f.plainEdit->toPlainText(), "i k");
    EXPECT_EQ(f.editableCombo->currentText(), "i k");

    // The same command from a click is no keyboard command.
    f.ran.clear();
    f.router.Action(kKeyInvert)->trigger();
    EXPECT_EQ(f.ran, (std::vector<std::string>{"32800 click"}));
    EXPECT_FALSE(f.router.FromKeyboard());
}

TEST(AcceleratorTable, TakesTheKeyBeforeAShortcutAndOnlyForItsOwnWindow)
{
    KeyFrame f;
    int shortcutFired = 0;
    // Bound to the same key and window as the table's kKeyInvert entry, so the counter shows which
    // of the two gets the key.
    QShortcut shortcut(QKeySequence(Qt::Key_I), &f.window);
    QObject::connect(&shortcut, &QShortcut::activated, [&] { ++shortcutFired; });
    f.Focus(f.imageView);
    QTest::keyClick(f.imageView, Qt::Key_I);
    EXPECT_EQ(f.ran, (std::vector<std::string>{"32800 key"}));
    EXPECT_EQ(shortcutFired, 0);

    // A key of another window is not the frame's.
    QWidget other;
    auto* view = new QWidget(&other);
    view->setFocusPolicy(Qt::StrongFocus);
    other.show();
    QApplication::setActiveWindow(&other);
    view->setFocus();
    QApplication::processEvents();
    f.ran.clear();
    QTest::keyClick(view, Qt::Key_I);
    EXPECT_TRUE(f.ran.empty());

    // A command that its update handler has disabled is dropped; the key is still taken.
    f.frame.OnUpdateCommandUI(kKeyNextImage, [](CmdUI& ui) { ui.Enable(!ui.IsCommandCheck()); });
    EXPECT_EQ(f.keys.CommandFor(QKeyCombination(Qt::Key_Space)), kKeyNextImage);
    QApplication::setActiveWindow(&f.window);
    f.Focus(f.imageView);
    QTest::keyClick(f.imageView, Qt::Key_Space);
    EXPECT_TRUE(f.ran.empty());
}
