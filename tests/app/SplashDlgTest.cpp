// The frames' notice box: the text control sized to the text in the dialog's font and never
// above its first height, the OK button as asked, hiding after the display time, and one window
// reused for the next notice.

#include "app/SplashDlg.h"

#include "tests/common/Screenshot.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace {

// A line of words about `factor` times the text control's width in its font.
std::string LineOfWidth(const CSplashDlg& splash, double factor)
{
    const QFontMetrics metrics(splash.TextControl()->font());
    std::string line;
    while (metrics.horizontalAdvance(QString::fromStdString(line)) < factor * splash.TextControl()->width())
        line += "word ";
    return line;
}

TEST(SplashDlgTest, TextAreaFollowsTheLinesUpToTheFirstHeight)
{
    CSplashDlg splash;
    ASSERT_TRUE(splash.CreateSplash(nullptr));
    EXPECT_EQ(splash.m_strCaption, "Splash Dialog");
    EXPECT_EQ(splash.m_strText, "No Message Set");
    EXPECT_EQ(splash.m_nDisplayTime, 2000u);
    const int firstHeight = splash.TextControl()->height();
    const std::string wide = LineOfWidth(splash, 1.5);
    const int lineHeight = QFontMetrics(splash.TextControl()->font()).height();

    struct Case {
        std::string text;
        int lines;
        bool showOk;
    };
    const Case cases[] = {
        {"one\ntwo\nthree\n" + wide, 5, false},
        {"a single line", 1, true},
        {std::string(40, '\n') + "many", 41, true},
    };
    for (const Case& c : cases) {
        splash.m_strCaption = "Notice";
        splash.m_strText = c.text;
        splash.m_bShowOK = c.showOk;
        splash.ShowMessage();
        const QRect text = splash.TextControl()->geometry();
        EXPECT_EQ(text.height(), std::min(c.lines * lineHeight, firstHeight) + 6) << c.lines;
        EXPECT_LE(text.height(), firstHeight + 6);
        EXPECT_LE(text.bottom(), splash.OkButton()->y() - 8 + 3);
        EXPECT_EQ(splash.OkButton()->isVisible(), c.showOk);
        EXPECT_EQ(splash.windowTitle().toStdString(), "Notice");
        if (c.lines == 5)
            vqtest::SaveScreenshot("splash-five-lines", splash);
    }
    EXPECT_EQ(splash.FirstTextHeight(), firstHeight);
}

TEST(SplashDlgTest, HidesAfterItsTimeAndIsReused)
{
    CSplashDlg splash;
    ASSERT_TRUE(splash.CreateSplash(nullptr));
    splash.m_nDisplayTime = 100;
    splash.m_strText = "first notice";
    splash.ShowMessage();
    EXPECT_TRUE(splash.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !splash.isVisible(); }, 5000));
    const QWidget* window = &splash;
    splash.m_strText = "second notice";
    splash.m_nDisplayTime = 60000;
    splash.ShowMessage();
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.TextControl()->text().toStdString(), "second notice");
    // OK hides it; the object stays for the next notice.
    splash.OkButton()->click();
    EXPECT_FALSE(splash.isVisible());
    splash.ShowMessage();
    splash.reject();
    EXPECT_FALSE(splash.isVisible());
    EXPECT_EQ(window, &splash);
    EXPECT_NE(splash.TextControl(), nullptr);
}

}  // namespace
