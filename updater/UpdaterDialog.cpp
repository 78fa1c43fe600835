/*
 * Shows a small fixed window and runs the given work on one thread, started by the first show
 * event. When the work ends, the thread stores the result and queues a call to the GUI thread,
 * which sets finished_ and closes the dialog; Run then joins the thread and returns the result.
 * started_ and finished_ are touched only on the GUI thread, while result_ crosses threads and is
 * atomic.
 */
#include "updater/UpdaterDialog.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace updater {
namespace {

constexpr int kWidthUnits = 183;
constexpr int kHeightUnits = 44;
constexpr int kTextX = 53, kTextY = 18, kTextWidth = 77, kTextHeight = 8;
constexpr int kFontPointSize = 9;

// Dialog units of the dialog's font: a quarter of the average letter width, an eighth
// of the line height.
QRect DialogUnits(const QFontMetrics& metrics, int x, int y, int width, int height)
{
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The string has 52 letters, so letters / 26 is twice the average width; adding 1 before
    // halving rounds it: 390 / 26 = 15 gives 8.
    const int baseX = (letters / 26 + 1) / 2;
    const int baseY = metrics.height();
    return QRect(x * baseX / 4, y * baseY / 8, width * baseX / 4, height * baseY / 8);
}

}  // namespace

UpdaterDialog::UpdaterDialog(std::function<bool()> work, QWidget* parent) : QDialog(parent), work_(std::move(work))
{
    // A caption bar without system menu and close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(QStringLiteral("Updater"));
    QFont dialogFont = font();
    dialogFont.setPointSize(kFontPointSize);
    setFont(dialogFont);

    const QFontMetrics metrics(dialogFont);
    setFixedSize(DialogUnits(metrics, 0, 0, kWidthUnits, kHeightUnits).size());
    auto* text = new QLabel(QStringLiteral("Update is in progress..."), this);
    text->setObjectName(QStringLiteral("progressText"));
    text->setGeometry(DialogUnits(metrics, kTextX, kTextY, kTextWidth, kTextHeight));
    // Widens the label when the font needs more room than the unit width gives, so the text is not
    // clipped.
    text->setMinimumWidth(text->sizeHint().width());

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

UpdaterDialog::~UpdaterDialog()
{
    if (worker_.joinable())
        worker_.join();
}

bool UpdaterDialog::Run()
{
    exec();
    if (worker_.joinable())
        worker_.join();
    return result_;
}

void UpdaterDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once, and assigning to a thread that is still joinable would
    // end the program.
    if (!started_) {
        started_ = true;
        OnInitDialog();
    }
}

void UpdaterDialog::OnInitDialog()
{
    worker_ = std::thread([this] {
        bool result = false;
        try {
            result = work_();
        } catch (...) {
            // An exception that left the thread function would call std::terminate, so it becomes
            // a failed result.
            result = false;
        }
        result_ = result;
        // The dialog outlives the worker (Run and the destructor join it first).
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Set before done, so that a close event raised while the dialog closes is let
                // through.
                finished_ = true;
                done(QDialog::Accepted);
            },
            Qt::QueuedConnection);
    });
}

void UpdaterDialog::closeEvent(QCloseEvent* event)
{
    if (finished_)
        QDialog::closeEvent(event);
    else
        event->ignore();
}

void UpdaterDialog::reject()
{
    // Escape does not end the update.
    if (finished_)
        QDialog::reject();
}

}  // namespace updater
