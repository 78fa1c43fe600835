/*
 * Drives the mouse tool with synthetic Qt events and keeps what it does in plain fields that a
 * test can compare. The fixture's Press, Move, Release and Wheel build an event and send it
 * synchronously to the host frame, whose handlers convert it and pass it to AMouse. The tool then
 * calls back into the same frame, which logs the call, or asks the scripted tracker where a drag
 * ended. A test therefore scripts the tracker and the host's answers before sending events, and
 * can check the results as soon as the sending call returns. The fixture also sets global state,
 * which it takes back when destroyed.
 */
#pragma once
// The mouse tool's tests: a host frame that feeds its Qt mouse events through the event
// conversion into its AMouse and records the calls the tool makes on it, a scripted drag
// tracker, a study format stand-in, and a fixture of one screen, viewer and window above a
// series of constructed images (a 2 x 2 page unless a test lays it out otherwise).

#include "display/AMouse.h"
#include "display/MouseInput.h"
#include "tests/display/ViewTestSupport.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <memory>
#include <string>
#include <vector>

namespace vqmouse {

class MouseHost : public vqview::HostFrame {
public:
    MouseHost(int width, int height) : HostFrame(width, height)
    {
        // Moves without a button reach the frame, as they do the image frame.
        setMouseTracking(true);
        // The tool reports back through this pointer, so it is set before the first event can
        // arrive.
        mouse.SetFrame(this);
    }

    // The overrides log the name and drop flags and point, so tests can check which calls came and
    // in what order, but not where.
    void LButtonDownDrawing(platform::UINT, const QPoint&) override { Record("LButtonDownDrawing"); }
    void MouseMoveDrawing(platform::UINT, const QPoint&) override { Record("MouseMoveDrawing"); }
    bool LButtonUpDrawing(platform::UINT, const QPoint&) override
    {
        Record("LButtonUpDrawing");
        return upChangesMark;
    }
    void LButtonDblClickDrawing(const QPoint&) override { Record("LButtonDblClickDrawing"); }
    void RButtonClick(const QPoint&) override { Record("RButtonClick"); }
    // Counted apart from the call log, so a long drag does not fill the log with cursor updates.
    void SetCursorOnMouseMove(const QPoint&) override { ++cursorCalls; }
    void CallPopupMenu(const QPoint&) override { Record("CallPopupMenu"); }
    // The status becomes part of the logged name, so a status of 1 is found as "LinkManual 1".
    void LinkManual(int status) override { Record("LinkManual " + std::to_string(status)); }
    void SeriesMove(CImageFrameHost* target) override
    {
        Record("SeriesMove");
        moveTarget = target;
    }
    void StudyMove(const std::vector<CImageFrameHost*>& targets) override
    {
        Record("StudyMove");
        // Keeps the first target alone; the check is needed because front() on an empty vector is
        // undefined.
        moveTarget = targets.empty() ? nullptr : targets.front();
    }
    void SwapSeriesWindows(AViewer*, AWindow* drop, AWindow* grabbed) override
    {
        Record("SwapSeriesWindows");
        // The drop window comes first and the grabbed one second, as in the parameters.
        swapped = {drop, grabbed};
    }
    void NotifyParentFrame(CImageFrameHost* target) override
    {
        Record("NotifyParentFrame");
        moveTarget = target;
    }
    // Capture is logged without grabbing the real mouse.
    void SetCapture() override { Record("SetCapture"); }
    void ReleaseCapture() override { Record("ReleaseCapture"); }
    platform::LRESULT SendToParentFrame(platform::WPARAM, platform::LPARAM) override
    {
        // Logged under a name other than the method's; tests have to look for this text.
        Record("ChangeSeriesState");
        return 0;
    }

    AMouse mouse;
    // The answer LButtonUpDrawing gives; set it before the button is released.
    bool upChangesMark = false;
    int cursorCalls = 0;
    // Shared by SeriesMove, StudyMove and NotifyParentFrame, so it holds the target of the latest
    // of them.
    CImageFrameHost* moveTarget = nullptr;
    std::pair<AWindow*, AWindow*> swapped{nullptr, nullptr};

protected:
    // The handlers do not call the base class, so the event goes to the tool and nowhere else.
    void mousePressEvent(QMouseEvent* event) override { Feed(mouseinput::FromMouseEvent(*event)); }
    void mouseReleaseEvent(QMouseEvent* event) override { Feed(mouseinput::FromMouseEvent(*event)); }
    void mouseMoveEvent(QMouseEvent* event) override { Feed(mouseinput::FromMouseEvent(*event)); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { Feed(mouseinput::FromMouseEvent(*event)); }
    void wheelEvent(QWheelEvent* event) override { Feed(mouseinput::FromWheelEvent(*event)); }

private:
    void Feed(const mouseinput::MouseInput& input)
    {
        mouse.MouseMessage(input.message, input.flags, input.point, this, input.wheelDelta);
    }
};

// The tracker of the tests: runs no loop, reports the scripted drop.
class ScriptedTracker : public CVostImageTracker {
public:
    // Copies the scripted values into the result fields at each call, so results from an earlier
    // drag cannot remain. The script itself stays in place and applies to later drags until a test
    // changes it.
    bool Track(CImageFrameHost*, platform::WindowHandle, int kind, const QPoint* press) override
    {
        kinds.push_back(kind);
        hadPressPoint.push_back(press != nullptr);
        dropKind = scriptedKind;
        targetFrames = scriptedTargets;
        dropWindow = scriptedWindow;
        dropViewer = scriptedViewer;
        return true;
    }
    int scriptedKind = 0;
    std::vector<CImageFrameHost*> scriptedTargets;
    AWindow* scriptedWindow = nullptr;
    AViewer* scriptedViewer = nullptr;
    // Grows in step with hadPressPoint: entry i of both describes the same Track call.
    std::vector<int> kinds;
    std::vector<bool> hadPressPoint;
};

// A study format of the tests: a list of windows with a flag; records swaps and page shows.
class FakeStudyFormat : public MouseStudyFormat {
public:
    int AdvancedScroll() const override { return advancedScroll; }
    std::vector<AWindow*> Windows() const override { return windows; }
    // The swap is noted but not carried out, so Windows() keeps its order.
    void SwapWindows(AWindow* a, AWindow* b) override { swaps.push_back({a, b}); }
    void ShowCurrentPage() override { ++pagesShown; }
    int advancedScroll = 1;
    std::vector<AWindow*> windows;
    std::vector<std::pair<AWindow*, AWindow*>> swaps;
    int pagesShown = 0;
};

// The host, its tree and one patient with one study of one series of constructed images.
class MouseFixture {
public:
    explicit MouseFixture(int images = 10, int frameWidth = 800, int frameHeight = 600)
        : frame(frameWidth, frameHeight), patient(CObjID("srv", "site", "PID-7"), "", "", nullptr)
    {
        // The global points at a member of this fixture, so two fixtures must not be alive at
        // once. It is set before the tree and its windows are built.
        gDataFromINI = &settings;
        gDeviceScreenBits = 32;
        ResetDisplayConstants();
        AMouse::LoadRoleActions();
        // This list outlives the fixture, so it is emptied here and in the destructor to keep
        // entries of one test out of the next.
        ComparedWindows().clear();
        tree = std::make_unique<vqview::RecordingTree>(&frame, &scoutLines, nullptr);
        frame.tree = tree.get();
        tree->outerWidth = tree->innerWidth = frameWidth;
        tree->outerHeight = tree->innerHeight = frameHeight;
        tree->isActive = true;
        patient.PatientName = "DOE^JANE";
        study = patient.AddStudy(std::make_unique<AStudy>());
        series = study->AddSeries(std::make_unique<ASeries>());
        series->SeriesInstanceUID = "1.2.3.900";
        for (int i = 0; i < images; ++i)
            series->AddImage(vqview::MakeImage(i + 1));
        screen = tree->AddScreen(std::make_unique<AScreen>(0));
        screen->patient = &patient;
        screen->outerWidth = frameWidth;
        screen->outerHeight = frameHeight;
        viewer = screen->AddViewer(std::make_unique<AViewer>());
        viewer->study = study;
        window = vqview::ViewFixture::AddWindow(viewer, series);
        screen->SetLayout(14, 0, 0, 0, 3);
        window->SetLayout(5, 2, 2, 0, 1);
        tree->GetActiveTreeStruct();
        // The monitor frame owns the pixel-value records it receives.
        frame.monitor.OnMessage(RwmStatusAppendPixval(), [this](platform::WPARAM, platform::LPARAM lParam) {
            // Wrapping the address in a unique_ptr takes over ownership, so the record is freed
            // with the fixture and can be read until then.
            pixelValues.emplace_back(reinterpret_cast<PixelValueRecord*>(lParam));
            return platform::LRESULT{0};
        });
        auto scripted = std::make_unique<ScriptedTracker>();
        // The plain pointer has to be taken before the move, which leaves the unique_ptr empty.
        // The tool owns the tracker from then on.
        tracker = scripted.get();
        frame.mouse.SetTracker(std::move(scripted));
    }
    ~MouseFixture()
    {
        ComparedWindows().clear();
        // Destroyed by hand so that the tree goes while the settings pointer is still valid, and
        // before the frame and scout lines it was given.
        tree.reset();
        gDataFromINI = nullptr;
    }

    // The centre of a cell's image area, of a window's title, of the viewer's title.
    QPoint CellCentre(int index) const
    {
        const AImagearea* cell = window->cells[static_cast<std::size_t>(index)].get();
        return QPoint(cell->imageX + cell->imageWidth / 2, cell->imageY + cell->imageHeight / 2);
    }
    static QPoint WindowTitle(const AWindow* w) { return QPoint(w->x + w->width / 3, w->y + w->titleHeight / 2); }
    QPoint ViewerTitle() const
    {
        return QPoint(viewer->outerX + viewer->outerWidth / 3, viewer->outerY + viewer->titleHeight / 2);
    }

    // Events as Qt delivers them to the host.
    void Press(Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Qt counts the pressed button among the held ones in the press event itself, so it is
        // added before sending.
        held |= button;
        Send(QEvent::MouseButtonPress, button, at, modifiers);
    }
    void Release(Qt::MouseButton button, QPoint at)
    {
        // In a release event Qt no longer lists the released button, so it is removed first; other
        // held buttons stay. The event carries no modifiers, even at the end of a drag that had
        // some.
        held &= ~Qt::MouseButtons(button);
        Send(QEvent::MouseButtonRelease, button, at, Qt::NoModifier);
    }
    void Move(QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // A move has no button of its own; the held ones tell a drag from plain hovering.
        Send(QEvent::MouseMove, Qt::NoButton, to, modifiers);
    }
    void DoubleClick(QPoint at)
    {
        Press(Qt::LeftButton, at);
        Release(Qt::LeftButton, at);
        // Qt sends the double click in place of the second press, so the button is marked as held
        // here and not through Press.
        held |= Qt::LeftButton;
        Send(QEvent::MouseButtonDblClick, Qt::LeftButton, at, Qt::NoModifier);
        Release(Qt::LeftButton, at);
    }
    void Click(Qt::MouseButton button, QPoint at)
    {
        Press(button, at);
        Release(button, at);
    }
    // A drag in steps of at most 5 pixels.
    void Drag(Qt::MouseButton button, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Press(button, from, modifiers);
        const QPoint delta = to - from;
        // A delta of (20, 10) gives 20 / 5 = 4 moves. The minimum of 1 makes a drag shorter than 5
        // pixels send a move too. Since the delta is multiplied before it is divided, the last
        // move lands exactly on the end point.
        const int steps = std::max(1, std::max(std::abs(delta.x()), std::abs(delta.y())) / 5);
        for (int i = 1; i <= steps; ++i)
            Move(from + delta * i / steps, modifiers);
        Release(button, to);
    }
    // The delta is the vertical angle, where 120 is one notch of a common wheel. The pixel delta
    // stays empty.
    void Wheel(int delta, QPoint at)
    {
        QWheelEvent event{QPointF(at), QPointF(at),    QPoint(),          QPoint(0, delta),
                          held,        Qt::NoModifier, Qt::NoScrollPhase, false};
        QCoreApplication::sendEvent(&frame, &event);
    }

    // Picks the parameters of the WM_COMMAND messages in the order received, skipping all other
    // messages.
    std::vector<platform::WPARAM> Commands(const vqview::RecordingWindow& target) const
    {
        std::vector<platform::WPARAM> commands;
        for (const auto& m : target.messages)
            if (m.id == WM_COMMAND)
                commands.push_back(m.wParam);
        return commands;
    }

    // Declared first and so destroyed last, after the members that may read it through the global.
    CDataFromINI settings;
    MouseHost frame;
    vqview::RecordingScoutLines scoutLines;
    std::unique_ptr<vqview::RecordingTree> tree;
    APatient patient;
    AStudy* study = nullptr;
    ASeries* series = nullptr;
    AScreen* screen = nullptr;
    AViewer* viewer = nullptr;
    AWindow* window = nullptr;
    ScriptedTracker* tracker = nullptr;
    // Carried from event to event, because a synthetic event has to state which buttons are down.
    Qt::MouseButtons held = Qt::NoButton;
    std::vector<std::unique_ptr<PixelValueRecord>> pixelValues;

private:
    void Send(QEvent::Type type, Qt::MouseButton button, QPoint at, Qt::KeyboardModifiers modifiers)
    {
        QMouseEvent event(type, QPointF(at), QPointF(at), button, held, modifiers);
        // sendEvent runs the handler before it returns, which is why an event on the stack is
        // enough and no event loop is needed.
        QCoreApplication::sendEvent(&frame, &event);
    }
};

}  // namespace vqmouse
