/*
 * Steps a number that lives as text in the buddy edit. Button clicks, the Up and Down keys and the
 * wheel end in Step, which reads the number through Pos, clamps the result and writes it back
 * through SetPos. last_ is the number to start from when the text gives none, and the number
 * itself while there is no buddy.
 */
#include "platform/ui/UpDown.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace platform {

UpDown::UpDown(const std::string& accessibleName, QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this))
{
    setAccessibleName(QString::fromStdString(accessibleName));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton* button : {up_, down_}) {
        button->setAutoRepeat(true);
        // A click on an arrow leaves the focus in the edit.
        button->setFocusPolicy(Qt::NoFocus);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        layout->addWidget(button);
    }
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    up_->setAccessibleName(QString::fromStdString(accessibleName + " up"));
    down_->setAccessibleName(QString::fromStdString(accessibleName + " down"));
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

void UpDown::SetBuddy(QLineEdit* buddy)
{
    if (buddy_ != nullptr)
        buddy_->removeEventFilter(this);
    buddy_ = buddy;
    if (buddy_ != nullptr) {
        buddy_->installEventFilter(this);
        if (const auto value = Pos())
            last_ = *value;
    }
}

void UpDown::SetRange(int minimum, int maximum)
{
    // Swapped bounds are put in order, as std::clamp needs. The buddy's text is not rewritten: a
    // number now outside the range makes Pos return none.
    minimum_ = std::min(minimum, maximum);
    maximum_ = std::max(minimum, maximum);
    last_ = std::clamp(last_, minimum_, maximum_);
}

void UpDown::SetPos(int value)
{
    last_ = std::clamp(value, minimum_, maximum_);
    if (buddy_ != nullptr)
        buddy_->setText(QString::number(last_));
}

std::optional<int> UpDown::Pos() const
{
    if (buddy_ == nullptr)
        return last_;
    bool ok = false;
    const int value = buddy_->text().trimmed().toInt(&ok);
    if (!ok || value < minimum_ || value > maximum_)
        return std::nullopt;
    return value;
}

void UpDown::Step(int steps)
{
    // With the text "abc" and last_ at 7, a step of 1 writes 8.
    const int from = Pos().value_or(last_);
    // Widened so that a step from the largest int cannot overflow before the clamp.
    const long long wanted = static_cast<long long>(from) + steps;
    const int to = static_cast<int>(std::clamp<long long>(wanted, minimum_, maximum_));
    // Worked out before SetPos, which makes the text valid. At 100 of 100 a step up changes
    // nothing and is not reported, but replacing bad text counts as a change.
    const bool changed = !Pos() || to != from;
    SetPos(to);
    if (changed && onChanged_)
        onChanged_(to);
}

bool UpDown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == buddy_ && isEnabled()) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                Step(key == Qt::Key_Up ? 1 : -1);
                // The event ends here, so the edit does not act on it as well.
                return true;
            }
        } else if (event->type() == QEvent::Wheel) {
            // One step per event, however far the wheel turned; a purely sideways turn gives 0 and
            // passes on.
            const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
            if (delta != 0) {
                Step(delta > 0 ? 1 : -1);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace platform
