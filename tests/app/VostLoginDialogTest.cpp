#include "app/VostLoginDialog.h"
#include "platform/Notice.h"
#include "tests/common/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

ServerInfo Server(const char* nickname, bool isDefault)
{
    ServerInfo server;
    server.nickname = nickname;
    server.isDefault = isDefault;
    return server;
}

// A dialog with two servers, the second the default, shown on the offscreen screen.
struct ShownDialog {
    explicit ShownDialog(CVostLoginDialog::Attempt attempt) : dialog(std::move(attempt))
    {
        dialog.m_bListsGiven = true;
        dialog.AddServer(Server("North", false));
        dialog.AddServer(Server("South", true));
        dialog.OnInitDialog();
        dialog.show();
        QApplication::processEvents();
    }
    template <class T>
    T* Child(const char* name)
    {
        return dialog.findChild<T*>(name);
    }
    CVostLoginDialog dialog;
};

QColor CentreColour(QWidget* widget, const QImage& shot, QWidget* top)
{
    const QPoint centre = widget->mapTo(top, widget->rect().center());
    return shot.pixelColor(centre.x(), widget->mapTo(top, QPoint(0, 3)).y());
}

}  // namespace

TEST(VostLoginDialog, ShowsTheLoginPageInItsColours)
{
    ShownDialog shown({});
    CVostLoginDialog& dialog = shown.dialog;
    EXPECT_EQ(dialog.windowTitle().toStdString(), "VOST Quil 3.4.1 ");
    EXPECT_EQ(dialog.size(), QSize(800, 600));
    for (const char* id : {"server_name", "login_username", "login_password", "save_password_row", "save_password",
                           "button_login", "button_offline", "button_cancel", "login_header", "login_progress"})
        EXPECT_NE(dialog.findChild<QWidget*>(id), nullptr) << id;
    EXPECT_EQ(shown.Child<QComboBox>("server_name")->currentText().toStdString(), "South");
    EXPECT_FALSE(shown.Child<QWidget>("save_password_row")->isVisible());
    EXPECT_FALSE(shown.Child<QLabel>("login_progress")->isVisible());

    const QImage shot = dialog.grab().toImage();
    // Kept for people to look at when VQ_SCREENSHOT_DIR names a folder.
    if (const char* folder = std::getenv("VQ_SCREENSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(folder) + "/login-dialog.png");
    EXPECT_EQ(shot.pixelColor(5, 5), QColor("#E8E9EA"));
    QLabel* header = shown.Child<QLabel>("login_header");
    EXPECT_EQ(header->text().toStdString(), "Welcome to VOST Quil!");
    EXPECT_EQ(CentreColour(header, shot, &dialog), QColor("#85B8D6"));
}

TEST(VostLoginDialog, ButtonsRunTheAttemptAndAFailureKeepsTheValues)
{
    struct Case {
        const char* name;
        const char* userName;
        bool success;
        const std::function<void(ShownDialog&)> press;
        int attempts;
        bool online;  // the on-line choice after the press
        int result;   // the dialog's result after it; kOpen: it stays open
    };
    constexpr int kOpen = -1;
    const auto click = [](const char* button) {
        return [button](ShownDialog& shown) { shown.Child<QPushButton>(button)->click(); };
    };
    const Case cases[] = {
        {"Login", "Anna", true, click("button_login"), 1, true, QDialog::Accepted},
        {"Enter", "Anna", true, [](ShownDialog& shown) { QTest::keyClick(&shown.dialog, Qt::Key_Return); }, 1, true,
         QDialog::Accepted},
        {"failed Login", "Anna", false, click("button_login"), 1, true, kOpen},
        {"empty user", "", true, click("button_login"), 0, true, kOpen},
        {"failed Work Off Line", "Anna", false, click("button_offline"), 1, true, kOpen},
        {"Work Off Line", "Anna", true, click("button_offline"), 1, false, QDialog::Accepted},
        {"Cancel", "Anna", true, click("button_cancel"), 0, false, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ScriptedNoticeAnswerer boxes;
        int attempts = 0;
        bool escapeIgnored = false;
        bool closeIgnored = false;
        std::string seenUser;
        ShownDialog shown([&](CVostLoginDialog& dialog) {
            ++attempts;
            seenUser = dialog.GetUserName();
            dialog.ShowStatus("Connecting to server...");
            auto* progress = dialog.findChild<QLabel*>("login_progress");
            EXPECT_TRUE(progress->isVisible());
            EXPECT_EQ(progress->text().toStdString(), "Connecting to server...");
            // Escape and the close box wait while the attempt runs.
            QTest::keyClick(&dialog, Qt::Key_Escape);
            escapeIgnored = dialog.isVisible();
            closeIgnored = !dialog.close() && dialog.isVisible();
            return c.success;
        });
        shown.Child<QLineEdit>("login_username")->setText(c.userName);
        shown.Child<QLineEdit>("login_password")->setText("secret");
        c.press(shown);
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(shown.dialog.m_bOnline, c.online);
        if (c.result != kOpen)
            EXPECT_EQ(shown.dialog.result(), c.result);
        if (attempts > 0) {
            EXPECT_EQ(seenUser, "anna");  // user IDs are lower-cased before every attempt
            EXPECT_TRUE(escapeIgnored);
            EXPECT_TRUE(closeIgnored);
        }
        if (c.result == kOpen) {
            // Still open, the values kept, every control usable again, the caret in the password.
            EXPECT_TRUE(shown.dialog.isVisible());
            EXPECT_EQ(shown.Child<QLineEdit>("login_password")->text().toStdString(), "secret");
            EXPECT_TRUE(shown.Child<QPushButton>("button_login")->isEnabled());
            if (std::string(c.userName).empty()) {
                ASSERT_EQ(boxes.Requests().size(), 1u);
                EXPECT_EQ(boxes.Requests()[0].text, "User name could not be empty.");
                EXPECT_EQ(boxes.Requests()[0].caption, "Login error");
            } else {
                EXPECT_EQ(shown.Child<QLineEdit>("login_username")->text().toStdString(), "anna");
                EXPECT_EQ(shown.dialog.focusWidget(), shown.Child<QLineEdit>("login_password"));
            }
        }
    }
}
