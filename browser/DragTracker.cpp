/*
 * Runs a drag as a blocking loop: a small icon window follows the mouse until a drop or a cancel,
 * and the outcome stays in the tracker's fields for the caller. Both Track overloads end in
 * RunLoop, which stores the source, clears old results, grabs mouse and keyboard and installs
 * TrackFilter on the application. The filter passes mouse positions to UpdateDropState, which asks
 * the source window for the frames under the point and sets dropKind, with OwnFrameState and
 * OtherFrameState deciding the finer cases. The icon window reads dropKind through a pointer, so a
 * repaint is enough to show a new state.
 */
#include "browser/DragTracker.h"

#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/CompareMode.h"
#include "foundation/Log.h"
#include "imageframe/ImageFrame.h"
#include "platform/ui/TranslucentPopup.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

platform::UINT HitTestMessage()
{
    return platform::RegisterMessage("RWM_MONITOR_HIT_TEST_MSG");
}

// The tracker window: the icon of the state on the key colour.
class TrackerWindow : public platform::TranslucentPopup {
public:
    // Keeps the pointer, not the value, so the state must outlive the window; RunLoop passes the
    // tracker's own dropKind.
    TrackerWindow(QWidget* owner, const int* state)
        : platform::TranslucentPopup(owner, CDragTracker::KeyColour(), CDragTracker::kAlpha, true), state_(state)
    {
        setFixedSize(CDragTracker::kSize, CDragTracker::kSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void PaintPopup(QPainter& painter) override { painter.drawImage(0, 0, CDragTracker::StateIcon(*state_)); }

private:
    const int* state_;
};

// Ends the loop on a drop or a cancel; the captured mouse and key events go nowhere else.
class TrackFilter : public QObject {
public:
    TrackFilter(CDragTracker& tracker, QWidget* window, QEventLoop& loop)
        : tracker_(tracker), window_(window), loop_(loop)
    {}
    // Stays false after Escape or a lost grab. True says only that the drag ended with a button,
    // not that the place accepts a drop; dropKind tells that.
    bool dropped = false;

protected:
    // Installed on the application, so it sees the events of every widget. Mouse and key events
    // are swallowed by returning true; all others pass, which keeps painting and timers going
    // during the drag.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        const bool mouse = type == QEvent::MouseMove || type == QEvent::MouseButtonPress ||
                           type == QEvent::MouseButtonRelease || type == QEvent::MouseButtonDblClick;
        const bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease;
        if (!mouse && !key)
            return QObject::eventFilter(watched, event);
        // Before exec there is no running loop to end, hence the first test.
        if (loop_.isRunning() && QWidget::mouseGrabber() != window_) {
            // Another window took the mouse: the drag is over.
            loop_.exit(0);
            return true;
        }
        if (key) {
            if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
                loop_.exit(0);
            return true;
        }
        auto* mouseEvent = static_cast<QMouseEvent*>(event);
        // Letting go of the left button ends the drag, and so does pressing the right one; both
        // count as a drop.
        const bool ends = (type == QEvent::MouseButtonRelease && mouseEvent->button() == Qt::LeftButton) ||
                          (type == QEvent::MouseButtonPress && mouseEvent->button() == Qt::RightButton);
        if (type == QEvent::MouseMove || ends) {
            const QPoint point = mouseEvent->globalPosition().toPoint();
            window_->move(point - QPoint(CDragTracker::kOffset, CDragTracker::kOffset));
            window_->show();
            bool changed = false;
            // Also done for the ending event, so that the result belongs to the point of release
            // even if no move came before it.
            tracker_.UpdateDropState(point.x(), point.y(), changed);
            if (changed)
                window_->repaint();
            // Comes after the state update: once the loop exits, the caller reads the fields just
            // set.
            if (ends) {
                dropped = true;
                loop_.exit(0);
            }
        }
        return true;
    }

private:
    CDragTracker& tracker_;
    QWidget* window_;
    QEventLoop& loop_;
};

}  // namespace

const QColor& CDragTracker::KeyColour()
{
    // Almost white, yet different from the pure white the icons paint with, so their white parts
    // aren't taken for the background.
    static const QColor colour(253, 254, 255);
    return colour;
}

CDragTracker::CDragTracker()
{
    Reset();
}

CDragTracker::~CDragTracker()
{
    Reset();
}

void CDragTracker::Reset()
{
    // Clears what the last point or drag found, including the frame array owned here. It leaves
    // dropKind and the source fields alone; RunLoop sets those itself.
    frames_.reset();
    targetFrames.clear();
    dropWindow = nullptr;
    dropViewer = nullptr;
    dropIndex = -1;
    syncSet_ = nullptr;
    lastPoint_ = QPoint();
}

QWidget* CDragTracker::Window() const
{
    // Null except while RunLoop has its icon window open.
    return window_.get();
}

bool CDragTracker::Track(CImageFrameHost* frame, platform::WindowHandle monitorFrame, int kind,
                         const QPoint* pressPoint)
{
    // The image frame's view holds the grab the mouse tool took before the drag.
    auto* imageFrame = dynamic_cast<CImageFrame*>(frame);
    // Stays null when the frame isn't a CImageFrame; RunLoop then refuses the drag if any widget
    // holds the mouse.
    QWidget* parent = imageFrame != nullptr ? imageFrame->GetView() : nullptr;
    const bool dropped = RunLoop(parent, monitorFrame, nullptr, kind, imageFrame, pressPoint);
    targetFrames.clear();
    if (dropped && frames_) {
        // Links without an image frame are left out, so the list can be empty although the drop is
        // reported as true.
        for (FrameLink* link : *frames_)
            if (link != nullptr && link->GetImageFrame() != nullptr)
                targetFrames.push_back(link->GetImageFrame());
    }
    return dropped;
}

bool CDragTracker::Track(QWidget* parent, FrameLink* source, int kind, const QPoint*)
{
    // The press point isn't used, and no image frame is passed, so sourceWindow_ and sourceViewer_
    // stay null. A null source gives a null handle, for which no hit test is sent and the state
    // stays 0.
    return RunLoop(parent, source != nullptr ? source->GetWindowHandle() : platform::WindowHandle::Null, source, kind,
                   nullptr, nullptr);
}

// Finds the window and viewer under the press point, needed only by kinds 2 and 3. It reads kind_,
// so the source must be set first, as RunLoop does. The frame itself is kept for every kind,
// because UpdateDropState uses it to recognise the source.
void CDragTracker::SetImageSource(CImageFrame* frame, const QPoint* pressPoint)
{
    sourceImageFrame_ = frame;
    sourceWindow_ = nullptr;
    sourceViewer_ = nullptr;
    if (frame == nullptr || pressPoint == nullptr || (kind_ != 2 && kind_ != 3))
        return;
    AMouse& mouse = frame->Mouse();
    mouse.PointAt(pressPoint->x(), pressPoint->y());
    sourceWindow_ = mouse.Pointed().window;
    sourceViewer_ = mouse.Pointed().viewer;
}

bool CDragTracker::RunLoop(QWidget* parent, platform::WindowHandle sourceHandle, FrameLink* source, int kind,
                           CImageFrame* imageFrame, const QPoint* pressPoint)
{
    SetSource(sourceHandle, source, kind);
    // Done before the grab check, so a refused drag doesn't leave the previous drag's targets
    // behind.
    Reset();
    dropKind = 0;
    // The grab of the widget that started the drag is ours to take over; any other refuses it.
    if (QWidget* grabber = QWidget::mouseGrabber(); grabber != nullptr && grabber != parent)
        return false;
    // The mouse tool's pointed chain at the press is the drag's source; the tracker's own
    // lookups below change that chain, and the tool keeps its own copy from the press.
    SetImageSource(imageFrame, pressPoint);
    try {
        window_ = std::make_unique<TrackerWindow>(parent, &dropKind);
        window_->move(0, 0);
        window_->show();
        window_->grabMouse();
        window_->grabKeyboard();
        QEventLoop loop;
        // Holds references to the tracker and the loop and a raw pointer to the window, so it must
        // be off the application before the window goes. If an exception leaves this block, the
        // filter's destruction takes it off as well.
        TrackFilter filter(*this, window_.get(), loop);
        qApp->installEventFilter(&filter);
        // Without the grab the loop isn't entered, and the result is false, as for a cancel.
        if (QWidget::mouseGrabber() == window_.get())
            loop.exec();
        qApp->removeEventFilter(&filter);
        // Both grabs are given back while the window still exists; only then is it destroyed.
        window_->releaseKeyboard();
        window_->releaseMouse();
        window_.reset();
        // The source pointers refer to objects the tracker doesn't own, so they aren't kept past
        // the drag. dropKind and the drop fields remain as the answer.
        source_ = nullptr;
        sourceWindow_ = nullptr;
        sourceViewer_ = nullptr;
        return filter.dropped;
    } catch (const std::exception& e) {
        window_.reset();
        sourceWindow_ = nullptr;
        sourceViewer_ = nullptr;
        LogWrite(1, false, __FILE__, __LINE__, "Exception in CVostImageTracker::Track: %s\n", e.what());
        return false;
    }
}

// Works out everything anew for one screen point. changed reports only a different dropKind; the
// target window or index may change while it stays false.
void CDragTracker::UpdateDropState(int x, int y, bool& changed)
{
    lastPoint_ = QPoint(x, y);
    frames_.reset();
    // The answer is a new array released into the result; the tracker takes it at once.
    if (sourceHandle_ != platform::WindowHandle::Null) {
        // The send returns only with the answer, so the address of a local is good for its whole
        // use.
        QPoint point = lastPoint_;
        frames_.reset(reinterpret_cast<CFrameWndArray*>(
            platform::SendMessage(sourceHandle_, HitTestMessage(), 0, reinterpret_cast<platform::LPARAM>(&point))));
    }
    const int previous = dropKind;
    // Cleared before any decision, so a target from an earlier point can't survive into a place
    // that has none.
    dropKind = 0;
    dropWindow = nullptr;
    dropViewer = nullptr;
    dropIndex = -1;
    syncSet_ = nullptr;
    if (frames_ && !frames_->empty()) {
        // The plain drop state for any frame that was hit. With several frames it stays 1; only a
        // single one is looked at more closely below.
        dropKind = 1;
        if (frames_->size() == 1) {
            FrameLink* target = frames_->front();
            CImageFrame* targetImage = target != nullptr ? target->GetImageFrame() : nullptr;
            // With a source link the two links are compared directly. Otherwise the target counts
            // as the source's own if it has the same window handle or the same image frame.
            const bool own =
                source_ != nullptr
                    ? target == source_
                    : target != nullptr && (target->GetWindowHandle() == sourceHandle_ ||
                                            (sourceImageFrame_ != nullptr && targetImage == sourceImageFrame_));
            // Tested first, so a foreign frame in export mode gives 2, or 0 while it shows export
            // content, whatever the drag's kind.
            if (target != nullptr && target->IsCDExportMode() && !own) {
                dropKind = target->ShowsExportContent() ? 0 : 2;
            } else if ((kind_ == 2 || kind_ == 3) && own) {
                CImageFrame* frame = targetImage != nullptr ? targetImage : sourceImageFrame_;
                dropKind = frame != nullptr ? OwnFrameState(*frame, lastPoint_) : 0;
            } else if (kind_ == 4 && own) {
                // A drag of kind 4 can't be dropped on the frame it came from.
                dropKind = 0;
            } else if (kind_ == 2 && !own && sourceWindow_ != nullptr && targetImage != nullptr) {
                // Passes the current state, 1, as the one to keep when the two windows share no
                // sync set.
                dropKind = OtherFrameState(*targetImage, lastPoint_, dropKind);
            }
        }
    }
    changed = dropKind != previous;
}

namespace {

// Within three border units of the right (bottom) edge, the edge included.
bool TrackerInEdgeZone(int coordinate, int start, int length, int borderUnit)
{
    // With start 100, length 200 and border unit 4 the edge is 300, and the zone covers 288 to
    // 300, both included.
    const int edge = start + length;
    return edge - 3 * borderUnit <= coordinate && coordinate <= edge;
}

// The state over a window or viewer of the drag's own kind: in place (3), the right (5) or the
// bottom (6) edge zone; over the dragged item itself only its bottom zone counts.
int TrackerInPlaceState(bool isSource, bool compared, bool inRight, bool inBottom)
{
    // The right zone is asked before the bottom one, so the corner where they overlap gives 5. A
    // compared item has no edge zones and gives 3 throughout.
    if (!isSource)
        return compared ? 3 : inRight ? 5 : inBottom ? 6 : 3;
    // An item can't be swapped with itself, so everything but its bottom zone is 0, and a compared
    // one gives 0 there too.
    return !compared && inBottom ? 6 : 0;
}

}  // namespace

// Decides a drop inside the source's frame, for kind 2 by the pointed window and for kind 3 by the
// pointed viewer. It moves the frame's pointed chain to the given point as a side effect.
int CDragTracker::OwnFrameState(CImageFrame& frame, const QPoint& screenPoint)
{
    QWidget* view = frame.GetView();
    if (view == nullptr)
        return 0;
    // The view tree is laid out in the frame window's client coordinates; the view sits below its bars.
    const QPoint point = view->mapFromGlobal(screenPoint) + view->pos();
    AMouse& mouse = frame.Mouse();
    mouse.PointAt(point.x(), point.y());
    const AMouse::PointedChain& pointed = mouse.Pointed();
    const Allscreens* tree = frame.GetTree();
    const bool compared = pointed.screen != nullptr && pointed.window != nullptr && tree != nullptr &&
                          tree->IsCompareModeActive() && pointed.window->comparePosition >= 0;
    if (kind_ == 2) {
        AWindow* window = pointed.window;
        // A window can be dropped only within the viewer it was dragged from, and not where that
        // viewer's layoutType is 2.
        if (window == nullptr || sourceViewer_ == nullptr || window->viewer != sourceViewer_ ||
            sourceViewer_->layoutType == 2)
            return 0;
        const int state =
            TrackerInPlaceState(window == sourceWindow_, compared,
                                TrackerInEdgeZone(point.x(), window->x, window->width, window->borderWidth),
                                TrackerInEdgeZone(point.y(), window->y, window->height, window->borderWidth));
        // The target is recorded only for an accepted state; for 0 the fields keep the cleared
        // values from UpdateDropState. Here dropIndex counts windows.
        if (state != 0) {
            dropWindow = window;
            dropViewer = window->viewer;
            dropIndex = pointed.windowIndex;
        }
        return state;
    }
    AViewer* viewer = pointed.viewer;
    if (viewer == nullptr || pointed.screen == nullptr || pointed.screen->layoutType == 2)
        return 0;
    const int state =
        TrackerInPlaceState(viewer == sourceViewer_, compared,
                            TrackerInEdgeZone(point.x(), viewer->outerX, viewer->outerWidth, viewer->borderWidth),
                            TrackerInEdgeZone(point.y(), viewer->outerY, viewer->outerHeight, viewer->borderWidth));
    if (state != 0) {
        dropViewer = viewer;
        // For a viewer drag dropIndex counts viewers, and dropWindow stays null; the reader has to
        // know the kind.
        dropIndex = pointed.viewerIndex;
    }
    return state;
}

// Gives 4 when the pointed window belongs to the same sync set as the dragged one. Without a set
// or view, or over a window outside the set, the passed state stands; over no window at all it is
// 0.
int CDragTracker::OtherFrameState(CImageFrame& frame, const QPoint& screenPoint, int state)
{
    SyncViewerSet* set = Allscreens::FindSyncViewerSetByWindow(sourceWindow_, nullptr);
    QWidget* view = frame.GetView();
    if (set == nullptr || view == nullptr)
        return state;
    // The view tree is laid out in the frame window's client coordinates; the view sits below its bars.
    const QPoint point = view->mapFromGlobal(screenPoint) + view->pos();
    AMouse& mouse = frame.Mouse();
    mouse.PointAt(point.x(), point.y());
    const AMouse::PointedChain& pointed = mouse.Pointed();
    if (pointed.viewer == nullptr || pointed.window == nullptr)
        return 0;
    if (set->FindWindowIndex(pointed.window) < 0)
        return state;
    // Filled in only for state 4, so a set syncSet_ goes with a target window from that same set.
    syncSet_ = set;
    dropWindow = pointed.window;
    dropViewer = pointed.viewer;
    dropIndex = pointed.windowIndex;
    return 4;
}

QImage CDragTracker::StateIcon(int state)
{
    QImage icon(kSize, kSize, QImage::Format_ARGB32);
    // Whatever the icon leaves unpainted keeps the key colour, the same one given to the icon
    // window.
    icon.fill(KeyColour());
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 1));
    switch (state) {
    case 1:  // drop here: a green disc with a white plus
        painter.setBrush(QColor(0, 160, 0));
        painter.drawEllipse(4, 4, 23, 23);
        painter.fillRect(9, 14, 14, 4, Qt::white);
        painter.fillRect(14, 9, 4, 14, Qt::white);
        break;
    case 2:  // add to an export: a disc with a hole
        painter.setBrush(QColor(200, 200, 210));
        painter.drawEllipse(3, 3, 25, 25);
        painter.setBrush(Qt::white);
        painter.drawEllipse(12, 12, 7, 7);
        break;
    // Both states share one picture, so the change from 3 to 4 repaints the window without a
    // visible difference.
    case 3:
    case 4:  // swap in place: two arrows
        painter.setBrush(QColor(0, 90, 200));
        painter.drawPolygon(QPolygon({{4, 10}, {14, 3}, {14, 17}}));
        painter.drawPolygon(QPolygon({{27, 21}, {17, 14}, {17, 28}}));
        break;
    case 5:  // the right edge zone
        painter.setBrush(Qt::white);
        painter.drawRect(3, 3, 25, 25);
        painter.fillRect(20, 4, 8, 24, QColor(0, 90, 200));
        break;
    case 6:  // the bottom edge zone
        painter.setBrush(Qt::white);
        painter.drawRect(3, 3, 25, 25);
        painter.fillRect(4, 20, 24, 8, QColor(0, 90, 200));
        break;
    default:  // no drop: a red ring with a bar
        painter.setPen(QPen(QColor(200, 0, 0), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(5, 5, 21, 21);
        painter.drawLine(9, 22, 22, 9);
        break;
    }
    return icon;
}

QImage CDragTracker::RenderWindow() const
{
    QImage image(kSize, kSize, QImage::Format_ARGB32);
    image.fill(KeyColour());
    // Draws the icon without needing the window, so it also works after the drag, when dropKind
    // still holds the last state. The temporary painter ends with this statement, before the image
    // is returned.
    QPainter(&image).drawImage(0, 0, StateIcon(dropKind));
    return image;
}
