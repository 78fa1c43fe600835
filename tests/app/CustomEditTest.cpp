// The quick-search edit: the release of Enter reaches the owner's message window as a key-up
// with VK_RETURN and the rebuilt key parameter; other keys stay in the edit.

#include "app/CustomEdit.h"

#include "platform/Window.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct KeyUp {
    platform::WPARAM wParam;
    platform::LPARAM lParam;
};

TEST(CustomEditTest, EnterReachesTheOwnerOtherKeysStayInTheEdit)
{
    QWidget toolbar;
    platform::MessageWindow owner(&toolbar);
    std::vector<KeyUp> received;
    owner.OnMessage(CCustomEdit::kWmKeyUp, [&](platform::WPARAM w, platform::LPARAM l) -> platform::LRESULT {
        received.push_back({w, l});
        return 0;
    });
    CCustomEdit edit("Quick search", &owner, &toolbar);
    toolbar.show();
    edit.setFocus();

    struct Case {
        Qt::Key key;
        bool reachesOwner;
        const char* text;
    };
    for (const Case c : {Case{Qt::Key_A, false, "a"}, Case{Qt::Key_Return, true, "a"}, Case{Qt::Key_Enter, true, "a"},
                         Case{Qt::Key_B, false, "ab"}}) {
        received.clear();
        QTest::keyClick(&edit, c.key);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(edit.text().toStdString(), c.text) << c.key;
        ASSERT_EQ(received.size(), c.reachesOwner ? 1u : 0u) << c.key;
        if (c.reachesOwner) {
            EXPECT_EQ(received[0].wParam, CCustomEdit::kVkReturn);
            EXPECT_EQ(received[0].lParam & 0xFFFF, 1);     // one press
            EXPECT_EQ((received[0].lParam >> 30) & 3, 3);  // was down, now up
        }
    }
    EXPECT_EQ(CCustomEdit::KeyUpParam(0x1C, 1), static_cast<platform::LPARAM>(0xC01C0001u));
}

}  // namespace
