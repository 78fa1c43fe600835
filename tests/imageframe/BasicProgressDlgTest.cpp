// The progress dialog on the offscreen platform: the delayed start that ends in time never shows
// a window, the direct start does; Cancel ends the window, tells the owner once and the flag
// stays until the next start; the reset-only start makes no window; a description that grows
// in a subclass enlarges the dialog at the next refresh and moves the bar and the button down.

#include "imageframe/BasicProgressDlg.h"
#include "platform/Window.h"
#include "platform/ui/Monitors.h"
#include "tests/common/Screenshot.h"

#include <QEvent>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

namespace vqtest {
namespace {

// Counts every time the dialog is shown.
class ProgressShowCounter : public QObject {
public:
    int shows = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            ++shows;
        return QObject::eventFilter(watched, event);
    }
};

TEST(BasicProgressDlg, DelayedStartFinishedInTimeNeverShowsAndADirectStartDoes)
{
    CBasicProgressDlg dialog;
    ProgressShowCounter counter;
    dialog.installEventFilter(&counter);
    dialog.m_strCaption = "Copying";
    dialog.Start(nullptr, 10, true);
    EXPECT_TRUE(dialog.WindowExists());
    QTest::qWait(200);
    for (int i = 0; i < 10; ++i) {
        bool done = false;
        dialog.StepAndCheckDone(done);
        EXPECT_EQ(done, i == 9);
    }
    dialog.DestroyWindowIfAlive();
    QTest::qWait(600);
    EXPECT_EQ(counter.shows, 0);
    EXPECT_FALSE(dialog.isVisible());

    dialog.m_strDescription = "Copying 3 studies to the disc";
    dialog.Start(nullptr, 3, false);
    dialog.OffsetPos(1);
    EXPECT_TRUE(dialog.isVisible());
    SaveScreenshot("basic-progress-dlg", dialog);
    EXPECT_EQ(counter.shows, 1);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Copying");
    EXPECT_EQ(dialog.width(), platform::DialogUnitsToPixels(platform::DialogBaseUnits("MS Sans Serif", 8),
                                                            platform::ui::ProgramDpi(), QRect(0, 0, 231, 61))
                                  .width());
    dialog.DestroyWindowIfAlive();
}

TEST(BasicProgressDlg, CancelEndsTheWindowTellsTheOwnerOnceAndStaysCancelledUntilStart)
{
    platform::MessageWindow owner;
    const platform::UINT cancelMessage = platform::RegisterMessage("RWM_TEST_PROGRESS_CANCELLED");
    int received = 0;
    owner.OnMessage(cancelMessage, [&received](platform::WPARAM w, platform::LPARAM l) {
        EXPECT_EQ(w, 0u);
        EXPECT_EQ(l, 0);
        ++received;
        return platform::LRESULT{0};
    });
    CBasicProgressDlg dialog;
    dialog.m_nCancelMessage = cancelMessage;
    dialog.Start(&owner, 5, false);
    ASSERT_TRUE(dialog.isVisible());
    dialog.PressButton(CBasicProgressDlg::IDC_CANCEL_BUTTON);
    EXPECT_FALSE(dialog.WindowExists());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(dialog.IsCancelled());
    EXPECT_EQ(received, 1);
    dialog.OffsetPos(2);
    EXPECT_TRUE(dialog.IsCancelled());
    EXPECT_EQ(dialog.GetPos(), 2);

    // The reset-only start clears the flag and makes no window.
    dialog.Start(&owner, 7, false, true);
    EXPECT_FALSE(dialog.IsCancelled());
    EXPECT_EQ(dialog.GetPos(), 0);
    EXPECT_EQ(dialog.GetMax(), 7);
    EXPECT_FALSE(dialog.WindowExists());
    QTest::qWait(50);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(received, 1);

    // A second run on the same object.
    dialog.Start(&owner, 7, false);
    EXPECT_TRUE(dialog.isVisible());
    dialog.DestroyWindowIfAlive();
    EXPECT_EQ(received, 1);
}

class GrowingProgressDlg : public CBasicProgressDlg {
protected:
    void UpdateText() override
    {
        m_strDescription += " and a good deal more text, so that the line has to wrap more than once inside the "
                            "dialog's description box";
    }
};

TEST(BasicProgressDlg, AGrowingDescriptionEnlargesTheDialogAtTheNextSecond)
{
    GrowingProgressDlg dialog;
    dialog.m_strDescription = "Loading";
    dialog.Start(nullptr, 4, false);
    const int height = dialog.height();
    const int bar = dialog.Item(CBasicProgressDlg::IDC_PROGRESS)->y();
    const int button = dialog.Item(CBasicProgressDlg::IDC_CANCEL_BUTTON)->y();
    QTest::qWait(500);
    EXPECT_EQ(dialog.height(), height);
    QTest::qWait(800);
    const int grown = dialog.height() - height;
    EXPECT_GT(grown, 0);
    EXPECT_EQ(dialog.Item(CBasicProgressDlg::IDC_PROGRESS)->y(), bar + grown);
    EXPECT_EQ(dialog.Item(CBasicProgressDlg::IDC_CANCEL_BUTTON)->y(), button + grown);
    dialog.DestroyWindowIfAlive();
}

}  // namespace
}  // namespace vqtest
