#include "platform/Notice.h"
#include "platform/ui/Dialog.h"
#include "tests/common/Screenshot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPalette>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <functional>
#include <thread>

using namespace platform;
using namespace platform::ui;

namespace {

using Kind = DialogControlKind;

constexpr int kAsk = 900;

DialogTemplate AskTemplate()
{
    return {kAsk,
            160,
            50,
            {{IDC_STATIC, Kind::Label, 7, 7, 146, 8, "Delete the study from the cache?"},
             {IDOK, Kind::Button, 40, 28, 50, 14, "OK", false, false, ControlStyle::DefaultButton},
             {IDCANCEL, Kind::Button, 96, 28, 50, 14, "Cancel"}},
            "Delete",
            "MS Sans Serif"};
}

// Runs the event loop until `done` holds or `timeoutMs` passed.
bool SpinUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

bool Exposed(QWidget& widget)
{
    return widget.windowHandle() != nullptr && widget.windowHandle()->isExposed();
}

// A click of the X server's own pointer (the XTEST extension, through xdotool) at a point of the
// screen: it reaches the window the way a person's click does, through Qt's modality rules.
bool ClickOnScreen(const QPoint& point)
{
    // The server takes the motion and the click in order: no wait for the pointer is needed.
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                   QStringLiteral("click"), QStringLiteral("1")});
    return xdotool.waitForFinished(5000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

QPoint CentreOnScreen(QWidget& widget)
{
    return widget.mapToGlobal(widget.rect().center());
}

class Frame : public QWidget {
public:
    Frame(const QRect& geometry, const QColor& colour)
    {
        setWindowFlag(Qt::FramelessWindowHint);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, colour);
        setPalette(p);
        setGeometry(geometry);
        button = new QPushButton(QStringLiteral("Next study"), this);
        button->setGeometry(20, 20, 120, 30);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    }
    QPushButton* button;
    int clicks = 0;
};

}  // namespace

TEST(RealWindows, AWorkersModalDialogIsAnsweredByAClickAndBlocksEveryOtherFrame)
{
    Frame frameA(QRect(0, 0, 600, 400), QColor(40, 60, 90));
    Frame frameB(QRect(660, 0, 500, 400), QColor(90, 60, 40));
    frameA.show();
    frameB.show();
    ASSERT_TRUE(SpinUntil([&] { return Exposed(frameA) && Exposed(frameB); }));

    // Once the dialog is up: a click on the other frame does nothing, a click on OK ends it.
    int clicksWhileModal = -1;
    bool clickedOk = false;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !Exposed(*dialog) || clickedOk)
            return;
        driver.stop();
        SpinUntil([] { return false; }, 200);  // let it paint for the screenshot
        vqtest::SaveScreenScreenshot("worker-modal-dialog");
        ASSERT_TRUE(ClickOnScreen(CentreOnScreen(*frameB.button)));
        SpinUntil([] { return false; }, 300);
        clicksWhileModal = frameB.clicks;
        auto* ok = GetDlgItemAs<QPushButton>(*dialog, IDOK);
        ASSERT_NE(ok, nullptr);
        clickedOk = ClickOnScreen(CentreOnScreen(*ok));
    });
    driver.start(50);

    std::atomic<int> result{0};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        result = RunModalOnGuiThread([&] {
            Dialog dialog(AskTemplate(), &frameA, {96, {}});
            return dialog.DoModal();
        });
        done = true;
    });
    // The GUI thread's own event loop, as the program's.
    const bool finished = SpinUntil([&] { return done.load(); }, 20000);
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_TRUE(clickedOk);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(clicksWhileModal, 0);

    // The same click reaches the frame once no dialog is up.
    ASSERT_TRUE(ClickOnScreen(CentreOnScreen(*frameB.button)));
    EXPECT_TRUE(SpinUntil([&] { return frameB.clicks == 1; }));
}

TEST(RealWindows, TheScreenShowsEveryTopLevelWindowAtItsPlace)
{
    Frame left(QRect(0, 0, 400, 300), QColor(200, 30, 30));
    Frame right(QRect(500, 100, 400, 300), QColor(30, 160, 60));
    left.show();
    right.show();
    ASSERT_TRUE(SpinUntil([&] { return Exposed(left) && Exposed(right); }));
    SpinUntil([] { return false; }, 200);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QImage shot = screen->grabWindow(0).toImage();
    vqtest::SaveScreenshot("two-frames", QPixmap::fromImage(shot));
    // With Qt's scaling off, a pixel of the screen is a pixel of the window.
    EXPECT_EQ(left.devicePixelRatio(), 1.0);
    EXPECT_EQ(shot.pixelColor(300, 250), QColor(200, 30, 30));
    EXPECT_EQ(shot.pixelColor(800, 350), QColor(30, 160, 60));
    EXPECT_EQ(shot.pixelColor(450, 350), shot.pixelColor(1200, 900));  // the root window between them
    EXPECT_FALSE(vqtest::ArtefactsDir().empty());
    EXPECT_TRUE(std::filesystem::exists(vqtest::ArtefactsDir() / "two-frames.png"));
}
