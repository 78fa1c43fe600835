/*
 * Turns mouse and key events on a label into calls of one handler, which may be unset; a click
 * needs a left press and a left release, both on the label.
 */
#include "platform/ui/LinkLabel.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace platform {

LinkLabel::LinkLabel(const std::string& caption, QWidget* parent) : QLabel(QString::fromStdString(caption), parent)
{
    setAccessibleName(text());
    // Markup in a caption is shown as typed.
    setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
    setPalette(palette);
}

void LinkLabel::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void LinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Dragging off the label before letting go cancels the click.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before the handler runs, so no press is pending if the handler processes further
    // events.
    pressed_ = false;
    event->accept();
    if (click && onClicked_)
        onClicked_();
}

void LinkLabel::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        event->accept();
        if (onClicked_)
            onClicked_();
        return;
    }
    QLabel::keyPressEvent(event);
}

}  // namespace platform
