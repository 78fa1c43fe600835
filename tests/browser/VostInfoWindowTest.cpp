// The information note: fitted to its text, kept inside its owner, closed by a click but not by
// a selection drag, replaced by a second note.

#include "browser/VostInfoWindow.h"

#include "platform/ui/RichTextView.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPointer>
#include <QTest>
#include <QTextCursor>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// An owner of 400 x 300 that is really shown, with its events handled, so that positions and sizes
// are real ones. The note is declared after the owner and is therefore destroyed before it.
class InfoWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        owner.resize(400, 300);
        owner.show();
        QApplication::processEvents();
    }

    QWidget owner;
    CVostInfoWindow note;
};

const std::string kLong =
    "{\\rtf1 Information downloading... The series is being fetched from the archive and its images will "
    "appear in the list as they arrive.\\par Image file not found.}";

TEST_F(InfoWindowTest, AOneWordNoteIsOnlyALittleWiderThanTheWord)
{
    note.Show(&owner, QPoint(20, 20), "Downloading", true);
    QWidget* window = note.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget(), &owner);
    // Measured in the control's own font, so the limits below hold whatever font the machine
    // supplies.
    const int word = QFontMetrics(note.TextControl()->document()->defaultFont()).horizontalAdvance("Downloading");
    // The 10 pixels are the 5 pixel inset on both sides.
    EXPECT_GE(window->width(), word + 10);
    EXPECT_LE(window->width(), word + 40);
    // One line tall, at the point plus 5.
    EXPECT_LT(window->height(), 40);
    EXPECT_EQ(window->pos(), QPoint(25, 25));
    // The text control stands 5 pixels in, on the note's yellow.
    EXPECT_EQ(note.TextControl()->pos(), QPoint(5, 5));
    const QImage image = window->grab().toImage();
    // Pixel (1, 1) lies in the 5 pixel border outside the text control, so it shows the colour of
    // the note itself.
    EXPECT_EQ(image.pixelColor(1, 1), CVostInfoWindow::Background());
}

TEST_F(InfoWindowTest, ANoteIsKeptInsideItsOwner)
{
    struct Case {
        const char* name;
        QPoint point;
        int ownerWidth;
        int ownerHeight;
    };
    const Case cases[] = {
        {"near the right edge", {380, 20}, 400, 300},
        {"near the bottom right corner", {390, 290}, 400, 300},
        {"larger than the owner", {50, 50}, 60, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        owner.resize(c.ownerWidth, c.ownerHeight);
        // The new owner size has to be in force before Show, which fits and places the note by it.
        QApplication::processEvents();
        note.Show(&owner, c.point, kLong, true);
        const QRect rect = note.Window()->geometry();
        EXPECT_TRUE(owner.rect().contains(rect.topLeft()));
        // The right and bottom edges can be held only when the note fits. A larger one may stick
        // out there, but its top left corner stays inside.
        if (rect.width() <= c.ownerWidth)
            EXPECT_LE(rect.right(), owner.rect().right());
        if (rect.height() <= c.ownerHeight)
            EXPECT_LE(rect.bottom(), owner.rect().bottom());
        if (std::string(c.name) == "larger than the owner") {
            EXPECT_GT(rect.width(), c.ownerWidth);
            // A note too large for its owner is moved to the corner and no further; it does not
            // get a negative position.
            EXPECT_EQ(rect.topLeft(), QPoint(0, 0));
        }
    }
    // The fitted width is the narrowest with the height the text has at half the width limit.
    owner.resize(400, 300);
    note.Show(&owner, QPoint(0, 0), kLong, true);
    const int width = note.NeededSize().width();
    const int height = note.NeededSize().height();
    EXPECT_LE(height, note.TextControl()->NeededHeight(400));
    // With 8 pixels less the text needs more height, so the width found is close to the smallest
    // that will do.
    EXPECT_GT(note.TextControl()->NeededHeight(width - 8), height);
}

TEST_F(InfoWindowTest, ADragSelectsAndAClickCloses)
{
    note.Show(&owner, QPoint(10, 10), kLong, true);
    // The guarded pointer becomes null when the window is destroyed, so the test can ask about it
    // after it is gone.
    QPointer<QWidget> window = note.Window();
    // The mouse events go to the viewport, the widget that receives them in a scroll area.
    QWidget* text = note.TextControl()->viewport();
    QTest::mousePress(text, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(text, QPoint(60, 6));
    QTest::mouseRelease(text, Qt::LeftButton, {}, QPoint(60, 6));
    QApplication::processEvents();
    // processEvents leaves deleteLater requests alone when called like this, so they are delivered
    // by hand. Without it, the window would still be there even if the drag had wrongly closed it.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(window);
    EXPECT_TRUE(note.TextControl()->textCursor().hasSelection());

    // A press and release at one point, without the movement of the drag above, is what closes the
    // note.
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(20, 6));
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
    EXPECT_EQ(note.Window(), nullptr);
    note.UpdateText("nothing to update");  // no note: nothing happens
}

TEST_F(InfoWindowTest, ASecondNoteReplacesTheFirstAndUpdateTextKeepsThePlace)
{
    note.Show(&owner, QPoint(10, 10), "first", true);
    QPointer<QWidget> first = note.Window();
    note.Show(&owner, QPoint(100, 50), kLong, true);
    // No events are handled in between: the first window is already gone when the second Show
    // returns.
    EXPECT_FALSE(first);
    EXPECT_EQ(owner.findChildren<platform::RichTextView*>().size(), 1);
    const QPoint where = note.Window()->pos();
    const int tall = note.Window()->height();
    // The shorter text makes the note lower, while its top left corner stays where Show put it.
    note.UpdateText("short");
    EXPECT_EQ(note.Window()->pos(), where);
    EXPECT_LT(note.Window()->height(), tall);

    // A popup note stays on the screen that holds its point.
    note.Show(&owner, QPoint(5000, 5000), kLong, false);
    ASSERT_NE(note.Window(), nullptr);
    // With false as the last argument the note is a window of its own, so the owner's edges no
    // longer limit it.
    EXPECT_TRUE(note.Window()->isWindow());
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_TRUE(screen.contains(note.Window()->geometry()));
}

}  // namespace
