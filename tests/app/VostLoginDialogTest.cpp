/*
 * Drives the login dialog through its child widgets and reads the outcome from widget state,
 * grabbed pixels and recorded notice boxes. The dialog gets its servers and mode flags first, then
 * OnInitDialog sets up the controls, and only then is it shown, with events processed before
 * visible results are checked. The login work is a callback given to the constructor, and its
 * return value decides whether the dialog closes. Tests that need logos or an INI file point the
 * global INI folder at a temporary directory, and the link test replaces the program's URL opener;
 * both are cleared again afterwards.
 */
#include "app/VostLoginDialog.h"
#include "config/VostViewIni.h"
#include "platform/Notice.h"
#include "platform/Shell.h"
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
#include <algorithm>
#include <filesystem>

namespace {

// Fields not set here keep the defaults of ServerInfo; a test that needs a cloud entry changes the
// returned copy.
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
        // Has to be set before OnInitDialog; without it the list is read from the INI folder
        // instead of the servers added here.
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
        // Gives null when no child has this type and object name, and callers use the result
        // unchecked, so renaming a widget crashes the test rather than failing it neatly.
        return dialog.findChild<T*>(name);
    }
    CVostLoginDialog dialog;
};

QColor CentreColour(QWidget* widget, const QImage& shot, QWidget* top)
{
    // Only the column comes from the centre. The row lies 3 pixels below the widget's top edge,
    // where the sample is less likely to hit a letter than in the middle.
    const QPoint centre = widget->mapTo(top, widget->rect().center());
    return shot.pixelColor(centre.x(), widget->mapTo(top, QPoint(0, 3)).y());
}

}  // namespace

TEST(VostLoginDialog, ShowsTheLoginPageInItsColours)
{
    // An empty callback is enough because this test presses no button.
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
    // The page's background right of the login box (no logo there); the left side is the picture.
    EXPECT_EQ(shot.pixelColor(790, 100), QColor("#E8E9EA"));
    // Compared with the picture itself, not a fixed colour, so another built-in picture needs no
    // change here.
    EXPECT_EQ(shot.pixelColor(5, 5), CVostLoginDialog::DefaultLeftPicture().toImage().pixelColor(5, 5));
    QLabel* header = shown.Child<QLabel>("login_header");
    EXPECT_EQ(header->text().toStdString(), "Welcome to VOST Quil!");
    EXPECT_EQ(CentreColour(header, shot, &dialog), QColor("#85B8D6"));

    // A status shows its text below the box: dark letters where the page was plain.
    QLabel* progress = shown.Child<QLabel>("login_progress");
    // Measured while the label is still hidden and used for both grabs, so the two counts cover
    // the same rectangle. The mapping is needed because the grab uses the dialog's coordinates.
    const QRect area(progress->mapTo(&dialog, QPoint(0, 0)), progress->size());
    // Dark means a lightness below 100 on Qt's scale of 0 to 255. The loops include the last row
    // and column because QRect's bottom() and right() lie inside the rectangle.
    const auto darkPixels = [&](const QImage& image) {
        int dark = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                dark += image.pixelColor(x, y).lightness() < 100 ? 1 : 0;
        return dark;
    };
    // The zero baseline shows that dark pixels found in the second grab come from the status text.
    EXPECT_EQ(darkPixels(shot), 0);
    dialog.ShowStatus("Getting server features...");
    const QImage withStatus = dialog.grab().toImage();
    // A low bound instead of an exact count, since the number of dark pixels depends on the font
    // in use.
    EXPECT_GT(darkPixels(withStatus), 20);
    EXPECT_EQ(withStatus.pixelColor(790, 100), QColor("#E8E9EA"));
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
    // Differs from both Qt results, Rejected (0) and Accepted (1), so it can share the column with
    // them.
    constexpr int kOpen = -1;
    // Makes a press action for the named button. The inner lambda copies the pointer, which stays
    // valid because the names are string literals.
    const auto click = [](const char* button) {
        return [button](ShownDialog& shown) { shown.Child<QPushButton>(button)->click(); };
    };
    // Going off line lasts only if the attempt succeeds: "failed Work Off Line" ends with the
    // on-line choice back at true, "Work Off Line" with false. Cancel also leaves it false,
    // without an attempt. An empty user name stops the login before the callback, hence 0
    // attempts.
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
        // Declared before the dialog, like the variables the callback captures by reference, so
        // all of them outlive it.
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
            // The key event is delivered before keyClick returns, so a dialog that is still
            // visible has ignored Escape.
            escapeIgnored = dialog.isVisible();
            // close() returns false when the widget refuses the close event; the second half makes
            // sure the window did not vanish anyway.
            closeIgnored = !dialog.close() && dialog.isVisible();
            // True closes the dialog as accepted; false leaves it open for another try.
            return c.success;
        });
        shown.Child<QLineEdit>("login_username")->setText(c.userName);
        shown.Child<QLineEdit>("login_password")->setText("secret");
        c.press(shown);
        EXPECT_EQ(attempts, c.attempts);
        EXPECT_EQ(shown.dialog.m_bOnline, c.online);
        if (c.result != kOpen)
            EXPECT_EQ(shown.dialog.result(), c.result);
        // These values are set only inside the callback, so they mean nothing for the cases that
        // never reach it.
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
            // The refused empty name is the one open case that brings up a box; the others ran the
            // attempt and end with the lower-cased name in the field and the focus on the
            // password.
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

namespace {

// The folder where the main INI was found, for one test.
struct LoginIniFolder {
    // The destructor clears the global and does not bring back an earlier value, so two of these
    // must not overlap. Copying is disabled because the end of a copy would clear the folder while
    // the original is still in use.
    explicit LoginIniFolder(const std::string& folder) { gIniFolder = folder; }
    ~LoginIniFolder() { gIniFolder = std::string(); }
    LoginIniFolder(const LoginIniFolder&) = delete;
    LoginIniFolder& operator=(const LoginIniFolder&) = delete;
};

QColor LoginLogoColour(const QLabel* label)
{
    // A label without a picture gives an invalid QColor, which equals the QColor() the tables use
    // for "no picture".
    const QPixmap pixmap = label->pixmap();
    return pixmap.isNull() ? QColor() : pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2);
}

// Without a format Qt chooses one from the file's suffix. A failed ASSERT leaves only this helper,
// so the calling test goes on without the file.
void WriteLoginLogo(const std::filesystem::path& file, const char* colour, const char* format = nullptr)
{
    QImage image(40, 30, QImage::Format_RGB32);
    // One plain colour lets the centre pixel tell which file was loaded, whatever size the picture
    // is scaled to.
    image.fill(QColor(colour));
    ASSERT_TRUE(image.save(QString::fromStdString(file.string()), format));
}

// The first link's address in a label's rich text, as the label hands it to the dialog.
QString LoginLinkAddress(const QLabel* label)
{
    const QString text = label->text();
    // The 6 skips the characters of href=" itself. The label must hold a link: without one indexOf
    // gives -1 and the cut would start at 5.
    const int start = text.indexOf("href=\"") + 6;
    QString escaped = text.mid(start, text.indexOf('"', start) - start);
    // The ampersand has to come last. Replaced first, "&amp;lt;" would become "&lt;" and then "<",
    // although the escaped text was "&lt;".
    return escaped.replace("&lt;", "<")
        .replace("&gt;", ">")
        .replace("&quot;", "\"")
        .replace("&#39;", "'")
        .replace("&amp;", "&");
}

}  // namespace

TEST(VostLoginDialog, LogosTheSignUpLinkAndTheListFollowTheChosenEntry)
{
    vqtest::TempDir folder;
    // Declared after the temporary directory, so the global is cleared before the directory object
    // is destroyed.
    const LoginIniFolder iniFolder(folder.str());
    const std::filesystem::path servers = folder / "servers";
    std::filesystem::create_directories(servers);
    WriteLoginLogo(servers / "South.png", "#FF0000");
    // Neither ".jpeg" nor an upper-case extension is taken.
    WriteLoginLogo(servers / "North.jpeg", "#00FF00", "JPEG");
    WriteLoginLogo(servers / "North.PNG", "#00FF00", "PNG");
    std::vector<std::string> opened;
    // Records the address instead of opening it, and returns true as a successful opener would.
    platform::SetShellOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });

    CVostLoginDialog dialog({});
    dialog.m_bListsGiven = true;
    dialog.AddServer(Server("North", false));
    dialog.AddServer(Server("South", false));
    ServerInfo cloud = Server("Cloud", false);
    cloud.cloudService = true;
    // The "&" makes the escaped and the plain address differ, so the checks below can tell which
    // one reaches the label and which one the opener.
    cloud.signupUrl = "https://example.org/join?a=1&b=2";
    dialog.AddServer(cloud);
    ServerInfo evil = Server("Evil", false);
    evil.cloudService = true;
    // The label shows this address like any other, but activating it must not reach the opener.
    evil.signupUrl = "javascript:alert(1)";
    dialog.AddServer(evil);
    // No logo file is named after the set; its row expects red, the logo of its member South.
    ServerSet pair;
    pair.nickname = "Pair";
    pair.servers = {"South", "North"};
    dialog.AddServerSet(pair);
    // Before the window exists a status changes nothing.
    dialog.ShowStatus("Connecting to server...");
    dialog.OnInitDialog();
    dialog.show();
    QApplication::processEvents();
    auto* list = dialog.findChild<QComboBox*>("server_name");
    auto* left = dialog.findChild<QLabel*>("logo_left");
    auto* right = dialog.findChild<QLabel*>("logo_right");
    auto* signUp = dialog.findChild<QLabel*>("signup_url");
    // The status given before OnInitDialog left no trace: the label is hidden and still has its
    // initial text.
    EXPECT_FALSE(dialog.findChild<QLabel*>("login_progress")->isVisible());
    EXPECT_EQ(dialog.findChild<QLabel*>("login_progress")->text(), "Login progress");
    // No default entry: the first is chosen.
    EXPECT_EQ(list->currentText(), "North");
    // The left side shows the program's own picture.
    EXPECT_EQ(left->pixmap().toImage(), CVostLoginDialog::DefaultLeftPicture().toImage());

    const struct {
        const char* entry;
        bool defaultRight;  // a "DefaultLogoImageR" file exists
        QColor right;       // invalid: no picture
        const char* signUp;
    } cases[] = {
        {"South", false, QColor("#FF0000"), ""},
        {"North", false, QColor(), ""},
        {"North", true, QColor("#0000FF"), ""},
        {"Pair", false, QColor("#FF0000"), ""},
        {"Cloud", false, QColor(), "https://example.org/join?a=1&amp;b=2"},
        {"Evil", false, QColor(), "javascript:alert(1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + (c.defaultRight ? " with the default" : ""));
        // Clears what an earlier row wrote; a missing file is no error for remove(). The last row
        // leaves no default file, which the FindLogo checks after the loop rely on when they
        // expect an empty path.
        std::filesystem::remove(servers / "DefaultLogoImageR.png");
        if (c.defaultRight)
            WriteLoginLogo(servers / "DefaultLogoImageR.png", "#0000FF");
        // Two rows in a row choose "North". Without the detour over -1 the second choice would
        // change nothing in the list, no update would follow, and the new default picture would
        // not appear.
        list->setCurrentIndex(-1);
        list->setCurrentText(c.entry);
        QApplication::processEvents();
        EXPECT_EQ(LoginLogoColour(right), c.right);
        if (c.right.isValid())
            EXPECT_EQ(right->pixmap().size(), QSize(600, 600));
        const std::string text = signUp->text().toStdString();
        if (*c.signUp == '\0') {
            EXPECT_TRUE(text.empty()) << text;
            continue;
        }
        // The address, HTML-escaped, as the link and as its text.
        EXPECT_EQ(text, std::string("Not already a Calvetro Cloud users? Sign up for a free account:<br><a href=\"") +
                            c.signUp + "\">" + c.signUp + "</a>");
        // With this off, QLabel emits linkActivated instead of opening the address itself, so the
        // dialog decides what is opened.
        EXPECT_FALSE(signUp->openExternalLinks());
        opened.clear();
        // Stands in for a click on the link, passing the address unescaped: "a=1&amp;b=2" in the
        // text becomes "a=1&b=2".
        emit signUp->linkActivated(LoginLinkAddress(signUp));
        // Only the web address leaves the program.
        if (std::string(c.signUp).rfind("https:", 0) == 0)
            EXPECT_EQ(opened, std::vector<std::string>{"https://example.org/join?a=1&b=2"});
        else
            EXPECT_TRUE(opened.empty());
    }
    // A nickname that could leave the folder finds only the default name's file.
    EXPECT_EQ(CVostLoginDialog::FindLogo("DefaultLogoImageR", "../servers/South"), "");
    EXPECT_EQ(CVostLoginDialog::FindLogo("DefaultLogoImageR", "South"), (servers / "South.png").string());
    // The escape ends before "t", which is no hex digit, so the nickname holds the control
    // character 1. It is not used for a file name, and with no default file the result is empty.
    EXPECT_EQ(CVostLoginDialog::FindLogo("DefaultLogoImageR", "Sou\x01th"), "");

    // A left picture of the folder replaces the program's, at 200 x 600.
    WriteLoginLogo(servers / "DefaultLogoImageL.png", "#FFFF00");
    // The picture was written after the last choice in the list, so the logos have to be reloaded
    // explicitly.
    dialog.UpdateLogos();
    EXPECT_EQ(left->pixmap().size(), QSize(200, 600));
    EXPECT_EQ(LoginLogoColour(left), QColor("#FFFF00"));
    const QImage shot = dialog.grab().toImage();
    if (const char* keep = std::getenv("VQ_SCREENSHOT_DIR"))
        shot.save(QString::fromLocal8Bit(keep) + "/login-dialog-logos.png");
    // Drops the callback before the vector it refers to goes out of scope.
    platform::SetShellOpener({});
}

TEST(VostLoginDialog, TheRowsAndButtonsFollowTheModeAndTheList)
{
    vqtest::TempDir folder;
    const LoginIniFolder iniFolder(folder.str());
    // Add-server mode turns off the list and off-line work but keeps Login, while an unreadable
    // list leaves only off-line work.
    const struct {
        const char* name;
        bool listsGiven;  // false: the list comes from a folder without an INI file
        bool allowSave;
        bool addServer;
        bool list, login, offline, saveRow;
        int boxes;
    } cases[] = {
        {"plain", true, false, false, true, true, true, false, 0},
        {"save allowed", true, true, false, true, true, true, true, 0},
        {"add-server", true, false, true, false, true, false, false, 0},
        {"unreadable list", false, false, false, false, false, true, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Created anew in each round, so the count below covers this case's boxes alone.
        platform::ScriptedNoticeAnswerer boxes;
        int attempts = 0;
        // Always failing keeps the dialog open, so the chosen entry can be checked after the
        // attempt.
        CVostLoginDialog dialog([&](CVostLoginDialog&) {
            ++attempts;
            return false;
        });
        dialog.m_bListsGiven = c.listsGiven;
        if (c.listsGiven) {
            dialog.AddServer(Server("North", false));
            dialog.AddServer(Server("South", false));
        }
        dialog.m_bAllowSavePassword = c.allowSave;
        dialog.m_bAddServerMode = c.addServer;
        dialog.OnInitDialog();
        dialog.show();
        QApplication::processEvents();
        auto* list = dialog.findChild<QComboBox*>("server_name");
        EXPECT_EQ(list->isEnabled(), c.list);
        EXPECT_EQ(dialog.findChild<QPushButton*>("button_login")->isEnabled(), c.login);
        EXPECT_EQ(dialog.findChild<QPushButton*>("button_offline")->isEnabled(), c.offline);
        EXPECT_EQ(dialog.findChild<QWidget*>("save_password_row")->isVisible(), c.saveRow);
        // The settings reader reports the missing file itself; the dialog adds its box once.
        const auto requests = boxes.Requests();
        const auto loginBoxes = std::count_if(requests.begin(), requests.end(), [](const auto& r) {
            return r.caption == "Login error" && r.text == "Unable to get Server List from INI file";
        });
        EXPECT_EQ(loginBoxes, c.boxes);
        // The rest needs a list to choose from, which neither of these modes offers.
        if (!c.listsGiven || c.addServer)
            continue;
        // A failed attempt keeps the chosen entry.
        list->setCurrentIndex(1);
        dialog.findChild<QLineEdit*>("login_username")->setText("Anna");
        dialog.findChild<QPushButton*>("button_login")->click();
        EXPECT_EQ(attempts, 1);
        // Entry 1 was picked rather than the initial entry 0, so a list reset by the failed
        // attempt would show "North" here.
        EXPECT_EQ(list->currentText(), "South");
        EXPECT_EQ(dialog.GetServer().nickname, "South");
    }
    // Two entries marked default: the later one is chosen.
    CVostLoginDialog twoDefaults({});
    twoDefaults.m_bListsGiven = true;
    twoDefaults.AddServer(Server("North", true));
    twoDefaults.AddServer(Server("South", true));
    // A plain entry at the end shows that the last default wins, not simply the last entry.
    twoDefaults.AddServer(Server("West", false));
    twoDefaults.OnInitDialog();
    EXPECT_EQ(twoDefaults.findChild<QComboBox*>("server_name")->currentText(), "South");
}
