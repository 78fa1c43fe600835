#include "platform/ui/DockableBar.h"

#include "platform/ui/ShownText.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QPainter>
#include <QToolBar>

#include <algorithm>

namespace platform {

namespace {

Qt::DockWidgetArea AreaOfSide(int side)
{
    switch (side) {
    case kDockBarLeft: return Qt::LeftDockWidgetArea;
    case kDockBarRight: return Qt::RightDockWidgetArea;
    case kDockBarBottom: return Qt::BottomDockWidgetArea;
    default: return Qt::TopDockWidgetArea;
    }
}

int SideOfArea(Qt::DockWidgetArea area)
{
    switch (area) {
    case Qt::LeftDockWidgetArea: return kDockBarLeft;
    case Qt::RightDockWidgetArea: return kDockBarRight;
    case Qt::BottomDockWidgetArea: return kDockBarBottom;
    case Qt::TopDockWidgetArea: return kDockBarTop;
    default: return 0;
    }
}

}  // namespace

// In place of the dock widget's title bar: a slim grip while docked (a title would be clipped on a
// vertical bar), the bar's title while it floats. Mouse presses go on to the dock widget, which
// drags, docks and floats the bar by it.
class DockableBar::Grip : public QWidget {
public:
    explicit Grip(DockableBar* bar) : QWidget(bar), bar_(bar) {}

    QSize sizeHint() const override
    {
        if (!bar_->isFloating())
            return {kThickness, kThickness};
        const QFontMetrics metrics = fontMetrics();
        return {metrics.horizontalAdvance(bar_->windowTitle()) + 8, metrics.height() + 4};
    }
    QSize minimumSizeHint() const override
    {
        return bar_->isFloating() ? QSize(8, fontMetrics().height() + 4) : QSize(kThickness, kThickness);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (bar_->isFloating()) {
            painter.fillRect(rect(), palette().color(QPalette::Highlight));
            painter.setPen(palette().color(QPalette::HighlightedText));
            painter.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                             fontMetrics().elidedText(bar_->windowTitle(), Qt::ElideRight, width() - 8));
            return;
        }
        painter.setPen(palette().color(QPalette::Mid));
        if (height() > width()) {
            for (int x : {2, 5})
                painter.drawLine(x, 3, x, height() - 4);
        } else {
            for (int y : {2, 5})
                painter.drawLine(3, y, width() - 4, y);
        }
    }

private:
    static constexpr int kThickness = 8;
    DockableBar* bar_;
};

DockableBar::DockableBar(const std::string& title, QMainWindow* frame)
    : QDockWidget(ShownText(title), frame), frame_(frame)
{
    setObjectName(windowTitle());
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    toggleViewAction()->setVisible(false);
    setTitleBarWidget(new Grip(this));
    frame_->setContextMenuPolicy(Qt::PreventContextMenu);
    frame_->addDockWidget(Qt::TopDockWidgetArea, this);
    lastSide_ = DockedSide();
    FollowOrientation();
    connect(this, &QDockWidget::dockLocationChanged, this, [this](Qt::DockWidgetArea) {
        FollowOrientation();
        NotePlacement();
    });
    connect(this, &QDockWidget::topLevelChanged, this, [this](bool) {
        FollowOrientation();
        NotePlacement();
    });
}

QMainWindow* DockableBar::CreateDockHost(QWidget* parent, QWidget* central)
{
    auto* host = new QMainWindow(parent);
    host->setWindowFlags(Qt::Widget);  // QMainWindow makes itself a window; this one is a child
    host->setContextMenuPolicy(Qt::PreventContextMenu);
    if (central != nullptr)
        host->setCentralWidget(central);
    return host;
}

void DockableBar::SetBarWidget(QWidget* widget)
{
    setWidget(widget);
    FollowOrientation();
}

int DockableBar::DockedSide() const
{
    if (isFloating())
        return 0;
    return SideOfArea(frame_->dockWidgetArea(const_cast<DockableBar*>(this)));
}

DockBarPosition DockableBar::CurrentPosition() const
{
    DockBarPosition position;
    position.floating = isFloating();
    position.fullscreenCoords = fullscreenCoords_;
    if (position.floating) {
        position.side = lastSide_ != 0 ? lastSide_ : kDockBarTop;
        position.coords = frameGeometry().topLeft();
    } else {
        const int side = DockedSide();
        position.side = side != 0 ? side : kDockBarTop;
        position.coords = mapToGlobal(QPoint(0, 0));
    }
    return position;
}

void DockableBar::ApplyPosition(const DockBarPosition& position, const QRect& parent)
{
    fullscreenCoords_ = position.fullscreenCoords;
    if (!position.floating) {
        DockOn(position.side);
        return;
    }
    // The side stays known while floating: the bar docks there again when the frame gets too small.
    lastSide_ = position.side;
    const QRect inside = parent.isEmpty() ? frame_->window()->frameGeometry() : parent;
    if (!isFloating())
        setFloating(true);  // a floating bar's size holds its title: take it from there
    FloatAt(QRect(position.coords, sizeHint()), inside);
}

void DockableBar::FloatAt(const QRect& rect, const QRect& parent)
{
    if (!isFloating())
        setFloating(true);
    show();
    // The rule places the floating window with its frame; Qt moves a window by its frame too.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QRect placed = KeepInsideParent(QRect(rect.topLeft(), rect.size() + frame), parent);
    resize(rect.size());
    move(placed.topLeft());
}

void DockableBar::FloatInFullScreen(const QRect& owner)
{
    if (!isFloating())
        setFloating(true);
    if (auto* bar = qobject_cast<QToolBar*>(widget()))
        bar->setOrientation(Qt::Horizontal);
    show();
    // Let the new grip and orientation settle first: a pending layout would size the window again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QSize frame = frameGeometry().size() - geometry().size();
    resize(std::max(1, owner.width() - frame.width()), sizeHint().height());
    move(FullscreenBarOrigin(fullscreenCoords_, owner));
}

bool DockableBar::NoteFullscreenPosition()
{
    if (!isFloating())
        return false;
    fullscreenCoords_ = frameGeometry().topLeft();
    return true;
}

void DockableBar::DockOn(int side)
{
    const Qt::DockWidgetArea area = AreaOfSide(side);
    if (isFloating() || frame_->dockWidgetArea(this) != area) {
        if (isFloating())
            setFloating(false);
        frame_->addDockWidget(area, this,
                              side == kDockBarLeft || side == kDockBarRight ? Qt::Vertical : Qt::Horizontal);
    }
    show();
    FollowOrientation();
    NotePlacement();
}

void DockableBar::FollowOrientation()
{
    const int side = DockedSide();
    const bool atASide = side == kDockBarLeft || side == kDockBarRight;
    // Docked at the top or bottom the grip stands at the bar's left end, at a side above it.
    const bool verticalGrip = !isFloating() && !atASide;
    if (features().testFlag(QDockWidget::DockWidgetVerticalTitleBar) != verticalGrip)
        setFeatures(features() ^ QDockWidget::DockWidgetVerticalTitleBar);
    if (titleBarWidget() != nullptr)
        titleBarWidget()->updateGeometry();
    if (auto* bar = qobject_cast<QToolBar*>(widget()))
        bar->setOrientation(atASide ? Qt::Vertical : Qt::Horizontal);
}

void DockableBar::NotePlacement()
{
    const bool floating = isFloating();
    const int side = floating ? lastSide_ : DockedSide();
    if (floating == lastFloating_ && side == lastSide_)
        return;
    lastFloating_ = floating;
    lastSide_ = side;
    emit PlacementChanged();
}

}  // namespace platform
