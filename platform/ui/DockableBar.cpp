#include "platform/ui/DockableBar.h"

#include "platform/ui/ShownText.h"

#include <QMainWindow>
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

DockableBar::DockableBar(const std::string& title, QMainWindow* frame)
    : QDockWidget(ShownText(title), frame), frame_(frame)
{
    setObjectName(windowTitle());
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    toggleViewAction()->setVisible(false);
    frame_->setContextMenuPolicy(Qt::PreventContextMenu);
    frame_->addDockWidget(Qt::TopDockWidgetArea, this);
    lastSide_ = DockedSide();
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
    auto* bar = qobject_cast<QToolBar*>(widget());
    if (bar == nullptr)
        return;
    const int side = DockedSide();
    bar->setOrientation(side == kDockBarLeft || side == kDockBarRight ? Qt::Vertical : Qt::Horizontal);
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
