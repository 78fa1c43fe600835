/*
 * Runs one image window: its Qt main window and view, two off-screen pictures, the patient list,
 * the tree of screens, the sliders and the mouse tools. Create must succeed before most of it is
 * of use; until then many methods find null members and return early. The screens draw into the
 * frame picture, and OnEraseBkgnd copies the part behind the view. A change of size goes through
 * ResizeAndRedrawImages, which renews the pictures and lays out the screens. Mouse messages pass
 * through OnMouseInput to mouse_, and the capture flags decide when a mark in progress is dropped.
 */
#include "imageframe/ImageFrame.h"

#include "config/DataFromINI.h"
#include "display/AImagearea.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/CompareMode.h"
#include "display/MouseInput.h"
#include "display/PlayCineCtrl.h"
#include "foundation/Log.h"
#include "imageframe/ImageFrameView.h"
#include "imageframe/LabelingSpineDlg.h"
#include "imageframe/MFCQuilToolbar.h"
#include "imaging/AImage.h"
#include "imaging/MemoryManager.h"
#include "platform/ui/CommandRouter.h"
#include "platform/ui/CommandTarget.h"
#include "platform/ui/Font.h"
#include "platform/ui/ResourceCursor.h"
#include "model/APatient.h"
#include "model/ASeries.h"
#include "model/AStudy.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QEvent>
#include <QInputEvent>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>

#include <exception>

int gScreensPerFrame = 1;

namespace {

constexpr platform::UINT kFirstPurgedCommand = 36000;
constexpr platform::UINT kLastPurgedCommand = 36049;

// MulDiv: value x numerator / denominator, rounded to the nearest integer.
int MulDiv(int value, int numerator, int denominator)
{
    // The product is 64-bit, so it cannot overflow. Half the denominator is added away from zero,
    // which needs a positive denominator: 140 x 96 / 720 is 18.67 and gives 19, and -140 gives
    // -19.
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

void LogException(const char* where, const std::exception* e = nullptr)
{
    if (e != nullptr)
        VQ_LOG(1, "Exception in %s: %s", where, e->what());
    else
        VQ_LOG(1, "Exception in %s", where);
}

// Moves are left out on purpose: a purge drops clicks and wheel turns only.
bool IsPurgedInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel: return true;
    default: return false;
    }
}

}  // namespace

QFont MakeFramePixelFont(int pixelHeight, int weight, bool antialiased)
{
    platform::ui::FontDescription description;
    description.face = "Arial";
    // The sign of the argument has no effect: 14 and -14 both give -14, and 0 gives -1, so the
    // height is never zero.
    description.height = -std::max(1, std::abs(pixelHeight));
    description.weight = weight;
    description.antialiased = antialiased;
    return platform::ui::MakeFont(description);
}

QCursor FrameCursor(int resource)
{
    QCursor cursor = platform::ui::ResourceCursor(resource);
    // An arrow is taken to mean that no picture was found for the resource.
    if (cursor.shape() != Qt::ArrowCursor)
        return cursor;
    // A drawn stand-in while the platform has no picture for the resource: a cross with a mark
    // of its own for each drag cursor.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::white);
    painter.drawLine(16, 4, 16, 28);
    painter.drawLine(4, 16, 28, 16);
    painter.setPen(Qt::black);
    // The mark is the last digit of the number; the drag cursors 331, 333, 337 and 336 show 1, 3,
    // 7 and 6.
    painter.drawText(QRect(18, 18, 14, 14), Qt::AlignCenter, QString::number(resource % 10));
    // The painter has to finish before the pixmap is handed to the cursor, whose hot spot is the
    // crossing of the lines.
    painter.end();
    return QCursor(pixmap, 16, 16);
}

// Counts in tenths of a point, 720 to the inch: 10 points are 100 x 96 / 720 = 13.3, so 13 pixels.
QFont MakeFramePointFont(int pointSize)
{
    // A point size at the frames' font scale (one logical pixel is one device pixel).
    return MakeFramePixelFont(MulDiv(pointSize * 10, 96, 720));
}

// Only the fonts are made here; the window, the patients and the screens come with Create.
CImageFrame::CImageFrame(AScoutLines* scoutLines, void* viewTreeArgument)
    : scoutLines_(scoutLines), viewTreeArgument_(viewTreeArgument), magGlassSlider_(this)
{
    smallOverlayFont = MakeFramePointFont(6);
    overlayFont = MakeFramePointFont(10);
    presentationTextFont = MakeFramePointFont(14);
    cadTextFont = MakeFramePointFont(18);
    largeTextFont = MakeFramePointFont(20);
    angleFont = MakeFramePointFont(8);
    lengthFont = MakeFramePointFont(8);
    labelTextFont = MakeFramePointFont(14);
    koNotesFont = MakeFramePointFont(14);
    magnifierFont = MakeFramePixelFont(-14, 600, false);
}

CImageFrame::~CImageFrame()
{
    // The sliders are children of the window: they go first.
    zoomSlider_.Destroy();
    magGlassSlider_.ShowForScreen(nullptr);
    // The mouse tools let go of the frame before the trees they work on are destroyed.
    mouse_.SetFrame(nullptr);
    // The screens go before the patients, because screens, viewers and windows point at patients,
    // studies and series.
    viewTree_.reset();
    patients_.reset();
    bufferPicture_.reset();
    framePicture_.reset();
    owner_ = nullptr;
    if (registered_)
        CMemoryManager::UnregisterFrame(this);
    // The view belongs to the main window and is deleted with it below. Clearing the pointer first
    // turns late calls such as InvalidateWindow and SetFocus into no-ops.
    view_ = nullptr;
    CloseMyToolbar();
    router_.reset();
    mainWindow_.reset();
}

// ---- creation -----------------------------------------------------------------------------------

bool CImageFrame::Create(CImageFrameOwner* owner)
{
    // Returns false on failure and leaves the parts made so far for the destructor, which copes
    // with a half-built frame.
    try {
        owner_ = owner;
        // The owner is optional: without one the monitor numbers keep their values and messages to
        // the parent are dropped. The scout lines are required.
        if (owner_ != nullptr)
            monitorIndex = screenNumber = owner_->GetMonitorIndex();
        if (scoutLines_ == nullptr)
            return false;
        mainWindow_ = std::make_unique<QMainWindow>(owner_ != nullptr ? owner_->GetOwnerWidget() : nullptr);
        mainWindow_->setWindowFlag(Qt::Widget, owner_ != nullptr && owner_->GetOwnerWidget() != nullptr);
        mainWindow_->setDockNestingEnabled(true);
        view_ = new CImageFrameView(this, mainWindow_.get());
        mainWindow_->setCentralWidget(view_);
        // 10 x 10 is the smallest size for which GetFrameDC makes a picture, as it refuses 9 or
        // less.
        mainWindow_->setGeometry(0, 0, 10, 10);
        // A refresh can be requested by message; the handler counts it and answers 0.
        window_.OnMessage(platform::RegisterMessage("RWM_REFRESH_IMAGE_LAYOUT_MSG"),
                          [this](platform::WPARAM, platform::LPARAM) {
                              ++layoutRefreshes;
                              OnRefreshImageLayout();
                              return platform::LRESULT{0};
                          });
        BindFrameCommands();
        CreateMyToolbar(monitorIndex + 1);  // without its pictures the frame works without buttons
        mouse_.SetFrame(this);
        // The patient list exists before the tree of screens, the reverse of the order in the
        // destructor.
        patients_ = std::make_unique<Allpatients>();
        viewTree_ = std::make_unique<Allscreens>(this, scoutLines_, viewTreeArgument_);
        // The flag keeps a second Create from registering the frame twice, and tells the
        // destructor whether to unregister.
        if (!registered_)
            registered_ = CMemoryManager::RegisterFrame(this);
        mainWindow_->hide();
        return true;
    } catch (const std::exception& e) {
        LogException("CImageFrame::OnCreate(LPCREATESTRUCT lpCreateStruct)", &e);
        return false;
    }
}

QWidget* CImageFrame::GetView() const
{
    return view_;
}

// ---- the pictures -------------------------------------------------------------------------------

QRect CImageFrame::GetClientRect() const
{
    // The frame's client area is its whole window; docked bars cover part of it, and the view
    // shows the rest of the pictures.
    return mainWindow_ != nullptr ? QRect(QPoint(0, 0), mainWindow_->size()) : QRect();
}

QImage* CImageFrame::GetFrameDC()
{
    // The picture is made on first use. Callers must expect null while the window is too small.
    if (framePicture_ == nullptr) {
        const QRect client = GetClientRect();
        if (client.width() <= 9 || client.height() <= 9)
            return nullptr;
        framePicture_ = std::make_unique<QImage>(client.size(), QImage::Format_RGB32);
        framePicture_->fill(QColor(92, 92, 92));
        // A new picture is plain grey, so the next OnEraseBkgnd has to let the screens draw into
        // it.
        screensToDraw_ = true;
    }
    return framePicture_.get();
}

bool CImageFrame::NewBufferBitmap()
{
    const QRect client = GetClientRect();
    // Asking for the frame picture here means that a buffer picture is not made without one.
    if (client.width() <= 9 || client.height() <= 9 || GetFrameDC() == nullptr)
        return false;
    bufferPicture_ = std::make_unique<QImage>(client.size(), QImage::Format_RGB32);
    return !bufferPicture_->isNull();
}

QImage* CImageFrame::GetBufferDC()
{
    if (bufferPicture_ == nullptr) {
        if (!NewBufferBitmap()) {
            bufferPicture_.reset();
            return nullptr;
        }
        // A new QImage holds undefined pixels, so it is filled before anyone draws on it.
        EraseBufferBitmap();
    }
    return bufferPicture_.get();
}

void CImageFrame::EraseBufferBitmap()
{
    if (bufferPicture_ != nullptr)
        bufferPicture_->fill(QColor(92, 92, 92));
}

QPoint CImageFrame::ClientToScreen(const QPoint& point) const
{
    return mainWindow_ != nullptr ? mainWindow_->mapToGlobal(point) : point;
}

void CImageFrame::InvalidateWindow(const QRect& rect, bool now)
{
    // While OnEraseBkgnd lets the screens draw, their requests are dropped; they would only ask
    // for the paint already under way.
    if (view_ == nullptr || painting_)
        return;
    // The rectangle comes in frame coordinates: with the view at x = 40, a rectangle at x = 100
    // lies at 60 in the view.
    const QRect shown = rect.translated(-view_->pos());
    // repaint draws before it returns, while update queues the area and lets Qt merge it with
    // others.
    if (now)
        view_->repaint(shown);
    else
        view_->update(shown);
}

bool CImageFrame::OnEraseBkgnd(QPainter& painter)
{
    try {
        // Called for its effect: it makes whichever picture is missing, and a new frame picture
        // sets screensToDraw_.
        GetBufferDC();
        if (screensToDraw_ && viewTree_ != nullptr) {
            // The pictures were made anew: the screens draw into them once; the picture is
            // painted below, so their requests to repaint are not needed.
            screensToDraw_ = false;
            painting_ = true;
            for (const auto& screen : viewTree_->screens)
                screen->Draw();
            painting_ = false;
        }
        // The view's rectangle is cut out of the frame picture and put at the view's own origin,
        // so the parts behind docked bars are left out.
        if (framePicture_ != nullptr && view_ != nullptr)
            painter.drawImage(QPoint(0, 0), *framePicture_, QRect(view_->pos(), view_->size()));
        return true;
    } catch (const std::exception& e) {
        // Left set, the flag would make InvalidateWindow ignore every later request.
        painting_ = false;
        LogException("CImageFrame::OnEraseBkgnd(CDC* pDC)", &e);
        return false;
    }
}

QRect CImageFrame::GetScreenRect() const
{
    const QRect client = GetClientRect();
    // A floating or hidden bar takes no room from the screens.
    if (toolbar_ == nullptr || mainWindow_ == nullptr || toolbar_->isFloating() || !toolbar_->isVisible())
        return client;
    QRect rect = client;
    // The central widget is the client area; the docked bar takes its side of it.
    switch (mainWindow_->dockWidgetArea(toolbar_)) {
    case Qt::TopDockWidgetArea: rect.setTop(rect.top() + toolbar_->height()); break;
    case Qt::BottomDockWidgetArea: rect.setBottom(rect.bottom() - toolbar_->height()); break;
    case Qt::LeftDockWidgetArea: rect.setLeft(rect.left() + toolbar_->width()); break;
    case Qt::RightDockWidgetArea: rect.setRight(rect.right() - toolbar_->width()); break;
    default: break;
    }
    // If the bar leaves no room, the whole client area is used. Normally, a bar 40 high docked at
    // the top of an 800 high client leaves 760 from y = 40.
    return rect.isEmpty() ? client : rect;
}

void CImageFrame::TellTreeClientSize(Allscreens& tree) const
{
    const QRect client = GetClientRect();
    tree.outerWidth = tree.innerWidth = client.width();
    tree.outerHeight = tree.innerHeight = client.height();
}

void CImageFrame::ResizeAndRedrawImages(bool redraw)
{
    try {
        const QRect client = GetClientRect();
        if (bufferPicture_ != nullptr) {
            // At an unchanged size only the buffer is cleared; the frame picture keeps what was
            // drawn.
            if (bufferPicture_->size() == client.size()) {
                EraseBufferBitmap();
            } else {
                // Both pictures go together so that their sizes stay equal; GetBufferDC then makes
                // both again at the new size.
                bufferPicture_.reset();
                framePicture_.reset();
                GetBufferDC();
            }
        }
        // The tree learns the client size before its screens are laid out; the screens themselves
        // get the smaller area beside the toolbar.
        if (viewTree_ != nullptr)
            TellTreeClientSize(*viewTree_);
        const QRect rect = GetScreenRect();
        if (viewTree_ != nullptr && !rect.isEmpty()) {
            for (const auto& screen : viewTree_->screens) {
                screen->outerX = rect.x();
                screen->outerY = rect.y();
                screen->outerWidth = rect.width();
                screen->outerHeight = rect.height();
                screen->ResetLayout(3);
                // Without redraw the screens get their new places only; nothing is rendered.
                if (redraw) {
                    screen->ResetViewers();
                    screen->RenderToFrame(3, 0);
                }
            }
        }
        zoomSlider_.Show(this);
    } catch (const std::exception& e) {
        LogException("CImageFrame::ResizeAndRedrawImages()", &e);
    }
}

void CImageFrame::OnRefreshImageLayout()
{
    ResizeAndRedrawImages(true);
    if (view_ != nullptr)
        view_->update();
}

// ---- windows and messages -------------------------------------------------------------------------

platform::WindowHandle CImageFrame::GetParentFrameHandle() const
{
    return owner_ != nullptr ? owner_->GetOwnerHandle() : platform::WindowHandle::Null;
}

void CImageFrame::SetFocus()
{
    if (view_ != nullptr)
        view_->setFocus(Qt::MouseFocusReason);
}

platform::LRESULT CImageFrame::SendToParentFrame(platform::WPARAM wParam, platform::LPARAM lParam)
{
    const platform::WindowHandle parent = GetParentFrameHandle();
    // Without a parent the answer is 0, the same as a parent's answer of 0.
    if (parent == platform::WindowHandle::Null)
        return 0;
    return platform::SendMessage(parent, platform::RegisterMessage("RWM_CHANGE_SERIES_STATE"), wParam, lParam);
}

void CImageFrame::NotifyParentFrame(CImageFrameHost* target)
{
    const platform::WindowHandle parent = GetParentFrameHandle();
    if (parent != platform::WindowHandle::Null)
        platform::SendMessage(parent, platform::RegisterMessage("RWM_SWAP_PATIENTS_MSG"), 0,
                              reinterpret_cast<platform::LPARAM>(target));
}

void CImageFrame::SetCapture()
{
    // The flag makes repeated calls take the mouse once, so a single ReleaseCapture gives it back.
    if (view_ != nullptr && !captured_) {
        view_->grabMouse();
        captured_ = true;
    }
}

void CImageFrame::ReleaseCapture()
{
    if (view_ != nullptr && captured_) {
        // Cleared before the mouse is released: if that reports a lost grab, OnMouseGrabLost finds
        // nothing captured, and OnCaptureChanged runs once.
        captured_ = false;
        view_->releaseMouse();
        OnCaptureChanged();
    }
}

int CImageFrame::PurgePendingInput()
{
    // Qt keeps no window-system input in a queue the program can reach: the events already
    // posted to the view are delivered now and dropped by the filter, as is every click that
    // is not newer than the newest input the frame has had; moves stay queued.
    // The frame's own commands queued meanwhile (the mouse tools post them as WM_COMMAND), and
    // messages numbered in that range.
    int removed =
        static_cast<int>(platform::RemovePostedCommands(window_.Handle(), kFirstPurgedCommand, kLastPurgedCommand) +
                         platform::RemovePostedMessages(window_.Handle(), kFirstPurgedCommand, kLastPurgedCommand));
    if (view_ == nullptr)
        return removed;
    // The newest time seen becomes the cut-off for FilterInputEvent. With 5000 as the newest, a
    // click stamped 4990 is dropped whenever it arrives, and one stamped 5001 passes.
    purgeTime_ = newestInputTime_;
    purged_ = true;
    // The filter does the counting, so the difference is what this delivery dropped; clicks
    // dropped later are not in the result.
    const int before = droppedInputEvents;
    for (QEvent::Type type :
         {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick, QEvent::Wheel})
        QCoreApplication::sendPostedEvents(view_, type);
    removed += droppedInputEvents - before;
    return removed;
}

// True tells the caller to drop the event. Events that are not input pass without touching the
// times.
bool CImageFrame::FilterInputEvent(const QEvent* event)
{
    const QEvent::Type type = event->type();
    if (!event->isInputEvent())
        return false;
    const std::uint64_t time = static_cast<const QInputEvent*>(event)->timestamp();
    // Until the first purge purged_ lets everything through, whatever its timestamp.
    if (IsPurgedInput(type) && purged_ && time <= purgeTime_) {
        ++droppedInputEvents;
        return true;
    }
    // The larger time is kept, so an event arriving out of order cannot move the cut-off back.
    newestInputTime_ = std::max(newestInputTime_, time);
    return false;
}

// ---- accessors ----------------------------------------------------------------------------------------

bool CImageFrame::IsActiveTreeStruct()
{
    try {
        return viewTree_ != nullptr && viewTree_->GetActiveTreeStruct() != 0;
    } catch (const std::exception& e) {
        LogException("CImageFrame::IsActiveTreeStruct()", &e);
        return false;
    }
}

// Looks at the selected screen, viewer and window, not the active ones. The result of
// GetActiveTreeStruct is ignored, but the call comes before the pointers are read.
bool CImageFrame::AreAllScreenElementsActive()
{
    if (viewTree_ == nullptr)
        return false;
    viewTree_->GetActiveTreeStruct();
    return viewTree_->selectedScreen != nullptr && viewTree_->selectedViewer != nullptr &&
           viewTree_->selectedWindow != nullptr;
}

// Expands to several statements with returns, so it must be the whole body of a function that
// returns a pointer. The lock lasts until that return and covers the look-up only, not the
// caller's use of the object.
#define VQ_LOCKED_READ(expr)  \
    ScreenLockGuard lock;     \
    if (viewTree_ == nullptr) \
        return nullptr;       \
    return (expr)

APatient* CImageFrame::GetActiveScreenPatient()
{
    VQ_LOCKED_READ(viewTree_->activeScreen != nullptr ? viewTree_->activeScreen->patient : nullptr);
}
AStudy* CImageFrame::GetActiveStudy()
{
    VQ_LOCKED_READ(viewTree_->activeViewer != nullptr ? viewTree_->activeViewer->study : nullptr);
}
AViewer* CImageFrame::GetActiveViewer()
{
    VQ_LOCKED_READ(viewTree_->activeViewer);
}
AWindow* CImageFrame::GetActiveWindow()
{
    VQ_LOCKED_READ(viewTree_->activeWindow);
}
AImagearea* CImageFrame::GetActiveImagearea()
{
    VQ_LOCKED_READ(viewTree_->activeImagearea);
}
AScreen* CImageFrame::GetSelectedScreen()
{
    VQ_LOCKED_READ(viewTree_->selectedScreen);
}
AViewer* CImageFrame::GetSelectedViewer()
{
    VQ_LOCKED_READ(viewTree_->selectedViewer);
}
AWindow* CImageFrame::GetSelectedWindow()
{
    VQ_LOCKED_READ(viewTree_->selectedWindow);
}
AImagearea* CImageFrame::GetSelectedImagearea()
{
    VQ_LOCKED_READ(viewTree_->selectedImagearea);
}
ASeries* CImageFrame::GetSelectedSeries()
{
    VQ_LOCKED_READ(viewTree_->selectedWindow != nullptr ? viewTree_->selectedWindow->series : nullptr);
}

#undef VQ_LOCKED_READ

// Goes by activeScreenIndex, unlike GetActiveScreenPatient, which reads the activeScreen pointer.
// An index outside the list, such as -1, gives null. No lock is taken here.
AScreen* CImageFrame::GetActiveScreen() const
{
    if (viewTree_ == nullptr || viewTree_->activeScreenIndex < 0 ||
        viewTree_->activeScreenIndex >= viewTree_->GetScreenCount())
        return nullptr;
    return viewTree_->GetScreen(viewTree_->activeScreenIndex);
}

AScreen* CImageFrame::GetFirstScreen() const
{
    return viewTree_ != nullptr && viewTree_->GetScreenCount() > 0 ? viewTree_->GetScreen(0) : nullptr;
}

// The first patient in the list counts as the active one, whichever screen is selected.
APatient* CImageFrame::GetActivePatient() const
{
    if (patients_ == nullptr || viewTree_ == nullptr || patients_->patients.empty())
        return nullptr;
    return patients_->patients.front().get();
}

APatient* CImageFrame::GetFullActivePatient() const
{
    return fullPatients_.patients.empty() ? nullptr : fullPatients_.patients.front().get();
}

bool CImageFrame::IsSeriesOpened(const ASeries* series) const
{
    if (series == nullptr || patients_ == nullptr)
        return false;
    // Compares the UIDs, not the pointers, so another object for the same series counts as opened
    // too.
    for (const auto& patient : patients_->patients)
        for (const auto& study : patient->studies)
            for (const auto& shown : study->series)
                if (shown->SeriesInstanceUID == series->SeriesInstanceUID)
                    return true;
    return false;
}

// ---- annotation edit mode -----------------------------------------------------------------------------

void CImageFrame::SwitchEditModeLayout(bool on)
{
    try {
        if (!AreAllScreenElementsActive())
            return;
        AViewer* viewer = viewTree_->selectedViewer;
        // Tool 116 is sent both ways, and editModeLayout_ remembers that edit mode sent it. A
        // viewer showing 4 gets it on entry and again on leaving; one that showed 1 from the start
        // gets neither.
        if (on) {
            if (viewer->shownCount > 1) {
                viewTree_->ImageTool(116, nullptr);
                editModeLayout_ = true;
            }
            return;
        }
        // If the viewer no longer shows a single one, its layout was changed meanwhile and is left
        // alone; the flag is cleared in either case.
        if (editModeLayout_ && viewer->shownCount == 1)
            viewTree_->ImageTool(116, nullptr);
        editModeLayout_ = false;
    } catch (const std::exception& e) {
        LogException("CImageFrame::SwitchEditModeLayout(bool bOn)", &e);
    }
}

void CImageFrame::SyncStudyAnnotationsEditMode()
{
    AStudy* study = GetActiveStudy();
    if (study == nullptr)
        return;
    // A study without a viewer set is passed over in silence.
    if (SyncViewerSet* format = Allscreens::FindSyncViewerSetByKey(study->id.GetKey(), nullptr))
        format->SyncAnnotationsEditMode(annotationEditMode, this);
}

void CImageFrame::SyncStudyDrawingTool()
{
    AStudy* study = GetActiveStudy();
    if (study == nullptr)
        return;
    if (SyncViewerSet* format = Allscreens::FindSyncViewerSetByKey(study->id.GetKey(), nullptr))
        format->SyncDrawingTool(this);
}

bool CImageFrame::HasFrameInDicomDirMode(const std::vector<CImageFrame*>& frames)
{
    for (const CImageFrame* frame : frames)
        if (frame != nullptr && frame->owner_ != nullptr && frame->owner_->IsDicomDirMode())
            return true;
    return false;
}

// ---- fonts ----------------------------------------------------------------------------------------------

QFont& CImageFrame::Font(FrameFont number)
{
    // There is no default branch: kMagnifier and a number outside the list both end at the
    // magnifier font.
    switch (number) {
    case FrameFont::kSmallOverlay: return smallOverlayFont;
    case FrameFont::kOverlay: return overlayFont;
    case FrameFont::kPresentationText: return presentationTextFont;
    case FrameFont::kCadText: return cadTextFont;
    case FrameFont::kLargeText: return largeTextFont;
    case FrameFont::kAngle: return angleFont;
    case FrameFont::kLength: return lengthFont;
    case FrameFont::kLabelText: return labelTextFont;
    case FrameFont::kKONotes: return koNotesFont;
    case FrameFont::kMagnifier: break;
    }
    return magnifierFont;
}

void CImageFrame::SetAnnotationFontSize(int scale)
{
    // The scale last applied is remembered, so a repeated call leaves the fonts alone.
    if (scale == fontScale)
        return;
    const auto remake = [this](FrameFont number, int height) {
        // Qt refuses a pixel size of 0, which a small scale could round to.
        Font(number).setPixelSize(std::max(1, height));
        ++fontRemakes;
    };
    // The first four fonts by number stand for 6, 10, 14 and 18 points, in tenths. Scale 96 gives
    // 8, 13, 19 and 24 pixels, the same rounding as MakeFramePointFont.
    for (int n = 0; n < 4; ++n)
        remake(static_cast<FrameFont>(n), MulDiv(scale, 60 + 40 * n, 720));
    remake(FrameFont::kLargeText, MulDiv(scale, 200, 720));
    // LoadAnnotationFontSize sets this font as well, from its own setting; whichever runs last
    // decides.
    remake(FrameFont::kKONotes, MulDiv(scale, 140, 720));
    fontScale = scale;
}

void CImageFrame::LoadAnnotationFontSize()
{
    try {
        if (gDataFromINI == nullptr)
            return;
        const CDataFromINI& ini = *gDataFromINI;
        const std::pair<int, FrameFont> sizes[] = {{ini.AngleFont.load(), FrameFont::kAngle},
                                                   {ini.TextFont.load(), FrameFont::kLabelText},
                                                   {ini.KONotesFont.load(), FrameFont::kKONotes},
                                                   {ini.LengthFont.load(), FrameFont::kLength}};
        // Zero means no size was set, and the font stays as it is. The sign is ignored, so -14
        // gives 14 pixels.
        for (const auto& [size, font] : sizes)
            if (size != 0)
                Font(font).setPixelSize(std::abs(size));
    } catch (const std::exception& e) {
        LogException("CImageFrame::LoadAnnotationFontSize()", &e);
    }
}

// ---- input ------------------------------------------------------------------------------------------------

void CImageFrame::OnMouseInput(platform::UINT message, platform::UINT flags, QPoint point, short wheelDelta)
{
    try {
        using namespace mouseinput;
        // Every mouse event over the images makes the sliders translucent; the mouse tools ask
        // for the cursor only when their state changed.
        MakeSlidersTranslucent();
        // Buttons and the wheel bring the keyboard focus to the view; plain moves do not.
        switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP: SetFocus(); break;
        case WM_MOUSEWHEEL:
            SetFocus();
            // A wheel turn ends a mark drag before the mouse tools see the message.
            if (dragItemActive)
                CancelMarkDrag();
            break;
        default: break;
        }
        mouse_.MouseMessage(message, flags, point, this, message == WM_MOUSEWHEEL ? wheelDelta : 0);
    } catch (const std::exception& e) {
        LogException("void CImageFrame::OnMouseMove(UINT nFlags, CPoint point)", &e);
    }
}

bool CImageFrame::OnKeyUp(int key)
{
    if (key == 27 && dragItemActive)
        CancelMarkDrag();
    return false;
}

// The mark is dropped and the drag flag cleared before the target is rendered, so the picture is
// drawn without them. The capture goes last, and OnCaptureChanged then finds the drag already
// over.
void CImageFrame::CancelMarkDrag()
{
    DropMarkInProgress();
    dragItemActive = false;
    if (drawingTarget != nullptr)
        drawingTarget->Render(false, true, 0, true, false);
    // Keeps the low byte and clears the bits above it: 0x0312 becomes 0x0012.
    drawingState &= 0x00FF;
    ReleaseCapture();
}

void CImageFrame::OnMouseGrabLost()
{
    // A release by ReleaseCapture has cleared the flag already, so only a grab taken away from
    // outside goes on. The mouse is not released again, as it is gone.
    if (!captured_)
        return;
    captured_ = false;
    OnCaptureChanged();
}

void CImageFrame::OnCaptureChanged()
{
    // The mark in progress held the mouse: losing it abandons the mark.
    if (capturing_) {
        // capturing_ belongs to the mark, captured_ to the mouse grab. It is cleared first, so a
        // nested call does not drop the mark twice.
        capturing_ = false;
        DropMarkInProgress();
    }
    if (drawingTarget != nullptr && currentDrawingTool == 22) {
        dragItemActive = false;
        drawingTarget->Render(false, true, 0, true, false);
    }
}

void CImageFrame::SetCursorShape(Qt::CursorShape shape)
{
    // Shape and resource are recorded even without a view. Resource 0 goes with a plain shape, and
    // SetCursorResource records BitmapCursor with its number.
    cursorShape = shape;
    cursorResource = 0;
    if (view_ != nullptr)
        view_->setCursor(shape);
}

void CImageFrame::SetNoCursor()
{
    SetCursorShape(Qt::BlankCursor);
}

void CImageFrame::SetCursorResource(int resource)
{
    cursorShape = Qt::BitmapCursor;
    cursorResource = resource;
    if (view_ != nullptr)
        view_->setCursor(FrameCursor(resource));
}

void CImageFrame::MakeSlidersTranslucent()
{
    if (zoomSlider_.Popup() != nullptr)
        SetSliderTranslucency(zoomSlider_.Popup(), true);
    if (magGlassSlider_.Popup() != nullptr)
        SetSliderTranslucency(magGlassSlider_.Popup(), true);
}

// The first match wins: a border under the point, then the scroll bar, then the cursor of a
// running drag, and the arrow if nothing applies.
void CImageFrame::SetCursorOnMouseMove(const QPoint& point)
{
    try {
        MakeSlidersTranslucent();
        AScreen* screen = GetActiveScreen();
        if (!AreAllScreenElementsActive() || screen == nullptr || viewTree_->selectedWindow == nullptr) {
            SetCursorShape(Qt::ArrowCursor);
            return;
        }
        const auto byCode = [this](int code) {
            if (code == 1) {
                SetCursorShape(Qt::SizeAllCursor);
                return true;
            }
            // Bit 2 marks a hit. 6 and 18 take one diagonal and 10 and 14 the other; another code
            // with that bit, such as 2 itself, counts as handled and leaves the cursor as it is.
            // Code 4 is no hit.
            if ((code & 2) == 0)
                return false;
            if (code == 6 || code == 18)
                SetCursorShape(Qt::SizeFDiagCursor);
            else if (code == 10 || code == 14)
                SetCursorShape(Qt::SizeBDiagCursor);
            return true;
        };
        // The scroll bar is tested only when the border gave no hit.
        if (byCode(screen->HighlightBorderAtPoint(point)) || byCode(viewTree_->selectedWindow->HitTestScrollBar(point)))
            return;
        const AMouse::DragState& drags = mouse_.Drags();
        if (mouse_.DragStarted() && drags.Any() && !drags.AnyZone()) {
            const AMouse::RoleActions& roles = AMouse::Roles();
            // With several flags set, both comes before left, left before right, and the middle
            // button is what remains.
            const int action = drags.both    ? roles.bothDrag
                               : drags.left  ? roles.leftDrag
                               : drags.right ? roles.rightDrag
                                             : roles.middleDrag;
            static const int kCursors[] = {331, 333, 337, 336};
            // The action is the index into the table, so action 2 shows 337; an action outside 0
            // to 3 falls through to the arrow.
            if (action >= 0 && action <= 3) {
                SetCursorResource(kCursors[action]);
                return;
            }
        }
        SetCursorShape(Qt::ArrowCursor);
    } catch (const std::exception& e) {
        LogException("void CImageFrame::SetCursorOnMouseMove(CPoint point)", &e);
    }
}

// ---- memory -------------------------------------------------------------------------------------------------

void CImageFrame::CleanupMemory()
{
    // Locked by hand around the try block, so the unlock below runs after a caught exception as
    // well.
    LockScreens();
    try {
        if (viewTree_ != nullptr) {
            for (const auto& screen : viewTree_->screens) {
                for (const auto& viewer : screen->viewers)
                    for (const auto& window : viewer->windows)
                        for (const auto& cell : window->cells)
                            if (AImage* image = cell->GetImage())
                                image->FreePixelBuffers();
                // The viewers are reset after the pixel buffers of the whole screen have been
                // freed.
                screen->ResetViewers();
            }
        }
        for (SyncViewerSet* format : StudyFormats())
            format->ResetWindows();
    } catch (const std::exception& e) {
        LogException("CImageFrame::CleanupMemory()", &e);
    }
    UnlockScreens();
    // The parent is told after the unlock, and by a posted message, so its handler does not run
    // under this lock.
    const platform::WindowHandle parent = GetParentFrameHandle();
    if (parent != platform::WindowHandle::Null)
        platform::PostMessage(parent, RwmCineNotEnoughMemory(), 0, 0);
}

// ---- the sliders ----------------------------------------------------------------------------------------------

void CImageFrame::ShowZoomSlider(AWindow* window)
{
    // The window is not used; the slider is shown for the frame as a whole.
    static_cast<void>(window);
    zoomSlider_.Show(this);
}

void CImageFrame::RefreshZoomSlider()
{
    zoomSlider_.RefreshSlider();
}

void CImageFrame::ShowMagGlassSlider(AScreen* screen, bool show)
{
    // A null screen hides the slider, the same call the destructor makes.
    magGlassSlider_.ShowForScreen(show ? screen : nullptr);
}
