/*
 * Shows a short rich text in a small note that sizes itself to its content, either as a child of
 * its owner or as a popup. Show builds the window and its text control and passes on to
 * SetInfoText, which measures the text and places the note; UpdateText takes the same way without
 * a point, so the note keeps its place as far as the bounds allow. A click deletes the window
 * later from the event loop, outside these methods, which is why they test window_ before using
 * it.
 */
#include "browser/VostInfoWindow.h"

#include "platform/ui/Font.h"
#include "platform/ui/RichTextView.h"

#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

namespace {

constexpr int kTextControlId = 100;

// The note's font: the "MS Sans Serif" substitute at a character height of 8 pixels.
QFont NoteFont()
{
    platform::ui::FontDescription description;
    description.face = "MS Sans Serif";
    description.height = -8;
    description.weight = 400;
    return platform::ui::MakeFont(description);
}

// Remembers where the left button went down; a release within 2 pixels of it is a click and
// closes the note, anything longer is a selection drag.
class ClickCloser : public QObject {
public:
    ClickCloser(QObject* parent, QWidget* note) : QObject(parent), note_(note) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton)
                down_ = mouse->position().toPoint();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint up = mouse->position().toPoint();
            // Pressed at (40, 12), a release at (42, 10) closes the note, while one at (43, 12)
            // does not.
            if (mouse->button() == Qt::LeftButton && std::abs(up.x() - down_.x()) <= 2 &&
                std::abs(up.y() - down_.y()) <= 2) {
                // Closed after the control's own handling of the release has run.
                QPointer<QWidget> note = note_;
                // The note is also the timer's context object, so the call is dropped if the note
                // is destroyed before it runs.
                QTimer::singleShot(0, note_, [note] {
                    if (note)
                        note->deleteLater();
                });
            }
        }
        // The events are only watched and passed on, so selecting text in the control keeps
        // working.
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* note_;
    QPoint down_;
};

}  // namespace

const QColor& CVostInfoWindow::Background()
{
    static const QColor colour(255, 255, 208);
    return colour;
}

CVostInfoWindow::~CVostInfoWindow()
{
    Destroy();
}

void CVostInfoWindow::Destroy()
{
    // Deleting the window also deletes its children, the text control and the click filter, so
    // text_ is only reset and must not be deleted itself.
    delete window_.data();
    window_ = nullptr;
    text_ = nullptr;
}

void CVostInfoWindow::Show(QWidget* owner, const QPoint& point, const std::string& text, bool child)
{
    Destroy();
    child_ = child;
    owner_ = owner;
    point_ = point;
    // The point is in the owner's co-ordinates for a child and in screen co-ordinates for a popup.
    QWidget* window = child ? new QWidget(owner) : new QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Background());
    palette.setColor(QPalette::Base, Background());
    window->setPalette(palette);
    window->setGeometry(point.x(), point.y(), 10, 10);
    window_ = window;

    text_ = new platform::RichTextView("Information", window);
    text_->setObjectName(QString::number(kTextControlId));
    text_->setFrameStyle(0);
    text_->setPalette(palette);
    text_->setFont(NoteFont());
    text_->document()->setDefaultFont(NoteFont());
    // A word wider than the note breaks, so the note never gets narrower than its longest word
    // without growing taller.
    text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text_->setGeometry(0, 0, 10, 10);
    // The filter sits on the viewport because that is the widget that receives a scroll area's
    // mouse events.
    text_->viewport()->installEventFilter(new ClickCloser(text_, window));

    // Sized and placed before it is shown, so the 10 x 10 start geometry is not seen.
    SetInfoText(text, point);
    window->show();
    window->raise();
    text_->setFocus();
}

void CVostInfoWindow::UpdateText(const std::string& text)
{
    if (window_)
        SetInfoText(text, std::nullopt);
}

// Both values are kept because SetInfoText builds the note from the last width asked for. Another
// call after the search would change its size.
int CVostInfoWindow::AskNeededHeight(int width)
{
    neededWidth_ = width;
    neededHeight_ = text_->NeededHeight(width);
    return neededHeight_;
}

void CVostInfoWindow::SetInfoText(const std::string& text, const std::optional<QPoint>& point)
{
    if (!window_ || text_ == nullptr)
        return;
    text_->SetRtf(text);
    text_->document()->setDefaultFont(NoteFont());

    const QWidget* owner = owner_;
    QRect bounds;
    if (child_ && owner != nullptr) {
        bounds = owner->rect();
    } else {
        // A popup stays on the screen that holds its point.
        const QPoint at = point.value_or(window_->pos());
        const QScreen* screen = QGuiApplication::screenAt(at);
        if (screen == nullptr)
            screen = QGuiApplication::primaryScreen();
        bounds = screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
    }
    const int widthLimit = child_ && owner != nullptr ? 2 * owner->width() : bounds.width();

    // The narrowest width that is no taller than the text at half the limit.
    int lo = 0;
    int hi = widthLimit;
    std::optional<int> h0;
    // The first pass measures half the limit and sets h0. With a limit of 100 and text that grows
    // taller below 37, the widths tried are 50, 24, 37, 30, 33 and 35.
    do {
        const int mid = (lo + hi) / 2;
        const int needed = AskNeededHeight(std::max(1, mid));
        if (!h0)
            h0 = needed;
        if (needed > *h0)
            lo = mid + 1;
        else
            hi = mid - 1;
    } while (lo < hi);
    // The last width tried may have been too narrow, 35 in that example. hi + 1 is the smallest
    // width found to fit, here 37, and is measured again so that the stored size is the right one.
    if (neededHeight_ > *h0)
        AskNeededHeight(hi + 1);

    const int width = neededWidth_ + 2;
    QRect rect = window_->geometry();
    if (point) {
        rect.moveTopLeft(*point + QPoint(5, 5));
    }
    // A needed size of 100 x 20 gives a window of 112 x 30, with the text control at (5, 5)
    // reaching to the right and bottom edges.
    rect.setWidth(width + 10);
    rect.setHeight(neededHeight_ + 10);
    // The note is moved, not shrunk. Left and top are corrected after right and bottom, so a note
    // larger than the bounds still shows its beginning.
    if (rect.right() > bounds.right())
        rect.moveRight(bounds.right());
    if (rect.left() < bounds.left())
        rect.moveLeft(bounds.left());
    if (rect.bottom() > bounds.bottom())
        rect.moveBottom(bounds.bottom());
    if (rect.top() < bounds.top())
        rect.moveTop(bounds.top());
    window_->setGeometry(rect);
    text_->setGeometry(5, 5, width + 5, neededHeight_ + 5);
}
