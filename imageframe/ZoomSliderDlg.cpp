/*
 * Draws a small vertical slider over an image window and turns thumb moves into zoom changes, and
 * zoom changes back into thumb positions. Show picks the target window, creates the popup if
 * needed, builds the zoom table and places the slider. A drag runs from MoveThumbTo through the
 * moved callback to RenderWindow, which passes the chosen zoom to the frame's tree and then calls
 * RefreshSlider to read back the real zoom. Thumb positions are table indexes counted from the
 * other end, so range and table must change together. Hide drops the target, which the refresh and
 * render paths test before they act.
 */
#include "imageframe/ZoomSliderDlg.h"

#include "display/AImagearea.h"
#include "display/AScreen.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "foundation/SystemInfo.h"
#include "imageframe/ImageFrame.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

// The built-in zoom scale, ascending: 0.01-0.10 by 0.01, 0.12-0.40 by 0.02, 0.45-1.50 by
// 0.05, 1.6-4.0 by 0.1.
const std::vector<double>& ZoomScale()
{
    // Built once, on the first call. Dividing whole-number counters avoids the rounding error that
    // repeated adding would pile up, so the entries for 0.5, 1.0 and 2.0 are exact.
    static const std::vector<double> scale = [] {
        std::vector<double> values;
        for (int i = 1; i <= 10; ++i)
            values.push_back(i / 100.0);
        for (int i = 12; i <= 40; i += 2)
            values.push_back(i / 100.0);
        for (int i = 45; i <= 150; i += 5)
            values.push_back(i / 100.0);
        for (int i = 16; i <= 40; ++i)
            values.push_back(i / 10.0);
        return values;
    }();
    return scale;
}

// These zooms keep their own entry in MakeZoomTable: a fit or true-size zoom that differs from
// them goes in beside them instead of replacing them.
bool IsStandardZoom(double zoom)
{
    for (double standard : {0.5, 1.0, 2.0, 3.0, 4.0})
        if (std::fabs(zoom - standard) < 1e-9)
            return true;
    return false;
}

// Without an application object the caller counts as being on the GUI thread, so RefreshSlider
// works directly instead of posting a message.
bool OnGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

}  // namespace

// A TranslucentPopup handles translucency itself; another widget gets one opacity for the whole
// window, scaled from 0-255 to 0-1. A null window is ignored.
void SetSliderTranslucency(QWidget* window, bool translucent)
{
    if (auto* popup = dynamic_cast<platform::TranslucentPopup*>(window))
        popup->SetTranslucent(translucent);
    else if (window != nullptr)
        window->setWindowOpacity((translucent ? kSliderTranslucentAlpha : 255) / 255.0);
}

// ---- the slider popup ------------------------------------------------------------------------------

SliderPopup::SliderPopup(QWidget* parent, bool vertical, int width, int height)
    : platform::TranslucentPopup(parent, kSliderKeyColour, kSliderTranslucentAlpha, false), vertical_(vertical)
{
    SetOpaqueUnderCursor(true);
    setFixedSize(width, height);
    textFont = QFont(QStringLiteral("Arial"));
    textFont.setPixelSize(13);
}

// The maximum is raised to the minimum if it is lower, because std::clamp needs ordered bounds.
// The old position is then pulled into the new range without calling moved.
void SliderPopup::SetRange(int minimum, int maximum)
{
    minimum_ = minimum;
    maximum_ = std::max(minimum, maximum);
    position_ = std::clamp(position_, minimum_, maximum_);
    update();
}

// Does not call moved, so a refresh from the image can place the thumb without starting another
// render.
void SliderPopup::SetPosition(int position)
{
    position_ = std::clamp(position, minimum_, maximum_);
    update();
}

QRect SliderPopup::SliderRect() const
{
    return vertical_ ? QRect(0, 0, width(), height() - CZoomSliderDlg::kTextStrip) : rect();
}

// The 10 pixels left free at each end exceed the thumb's half length of 6, so the thumb stays
// inside the slider at both ends of the range.
QRect SliderPopup::ChannelRect() const
{
    const QRect slider = SliderRect();
    if (vertical_)
        return QRect(slider.center().x() - 2, slider.top() + 10, 4, slider.height() - 20);
    return QRect(slider.left() + 10, slider.center().y() - 2, slider.width() - 20, 4);
}

// The span is at least 1, so the empty range 0..0 puts the thumb at the channel's start instead of
// dividing by zero. With range 0..10, position 5 and a channel 100 high, the thumb's centre is 50
// below the channel's top.
QRect SliderPopup::ThumbRect() const
{
    const QRect channel = ChannelRect();
    const int span = std::max(1, maximum_ - minimum_);
    const double t = static_cast<double>(position_ - minimum_) / span;
    if (vertical_) {
        const int y = channel.top() + static_cast<int>(std::lround(t * channel.height()));
        return QRect(channel.center().x() - 11, y - 6, 22, 12);
    }
    const int x = channel.left() + static_cast<int>(std::lround(t * channel.width()));
    return QRect(x - 6, channel.center().y() - 11, 12, 22);
}

void SliderPopup::PaintPopup(QPainter& painter)
{
    // The image starts in the key colour: what stays red is cut out.
    const QColor nearBlack(1, 1, 1);
    painter.setPen(nearBlack);
    painter.setBrush(Qt::white);
    const QRect channel = vertical_ ? ChannelRect().adjusted(-1, 0, 1, 0) : ChannelRect().adjusted(0, -1, 0, 1);
    painter.drawRect(channel);
    const QRect thumb = vertical_ ? ThumbRect().adjusted(2, 1, -2, -1) : ThumbRect().adjusted(1, 2, -1, -2);
    painter.setBrush(thumbColour);
    painter.drawRoundedRect(thumb, 4, 4);
    if (!text.isEmpty()) {
        painter.setFont(textFont);
        // Starts 2 pixels above the slider area's last row and reaches the bottom of the window.
        // Filling it with the key colour leaves only the text visible there.
        const QRect strip(0, SliderRect().bottom() - 2, width(), height() - SliderRect().bottom() + 2);
        painter.fillRect(strip, kSliderKeyColour);
        const QRect textRect = strip;
        painter.setPen(Qt::black);
        // Four black copies, each shifted by one pixel, form an outline that keeps the coloured
        // text readable on bright and dark images.
        for (const QPoint offset : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)})
            painter.drawText(textRect.translated(offset), Qt::AlignHCenter | Qt::AlignTop, text);
        painter.setPen(textColour);
        painter.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop, text);
    }
}

// The inverse of ThumbRect: the point's share of the channel, limited to 0..1, is rounded to the
// nearest position. With range 0..10 and a channel 100 high, a point 47 below the top gives 5. The
// position is stored before moved runs because the callback reads it, and an unchanged position
// triggers nothing.
void SliderPopup::MoveThumbTo(const QPoint& point)
{
    const QRect channel = ChannelRect();
    const double t = vertical_ ? static_cast<double>(point.y() - channel.top()) / std::max(1, channel.height())
                               : static_cast<double>(point.x() - channel.left()) / std::max(1, channel.width());
    const int position = minimum_ + static_cast<int>(std::lround(std::clamp(t, 0.0, 1.0) * (maximum_ - minimum_)));
    if (position == position_)
        return;
    SetPosition(position);
    if (moved)
        moved();
}

void SliderPopup::mousePressEvent(QMouseEvent* event)
{
    // Runs before the thumb jumps to the click, so the frame's tree is already active when the
    // move renders a zoom.
    if (activated)
        activated();
    dragging_ = true;
    MoveThumbTo(event->position().toPoint());
}

void SliderPopup::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_)
        MoveThumbTo(event->position().toPoint());
}

void SliderPopup::mouseReleaseEvent(QMouseEvent*)
{
    dragging_ = false;
    if (released)
        released();
}

void SliderPopup::closeEvent(QCloseEvent* event)
{
    // System commands such as close are ignored: the frame alone shows and hides the slider.
    event->ignore();
}

// ---- the zoom slider -------------------------------------------------------------------------------

CZoomSliderDlg::~CZoomSliderDlg()
{
    // The message handler bound in Show captures this, so the handle is destroyed while the
    // members still exist.
    messages_.DestroyHandle();
}

// Returns -1 for an empty list. On a tie the lower index wins, and the 1e-12 margin keeps rounding
// noise from changing that: 1.65 between 1.6 and 1.7 gives 1.6.
int CZoomSliderDlg::NearestIndex(const std::vector<double>& zooms, double zoom)
{
    int best = -1;
    double bestDistance = 0;
    for (int i = 0; i < static_cast<int>(zooms.size()); ++i) {
        const double distance = std::fabs(zooms[static_cast<std::size_t>(i)] - zoom);
        if (best < 0 || distance < bestDistance - 1e-12) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

// Starts the scale at the lowest special zoom, but at 0.5 at the latest, then works in fit, true
// size and calibrated size while keeping the order ascending. Sizes of 0 or less are left out.
// Example: fit 0.37 alone keeps the scale from 0.38 up, and 0.38 is then replaced by 0.37, so the
// table begins 0.37, 0.40, 0.45 with fit at index 0.
CZoomSliderDlg::ZoomTable CZoomSliderDlg::MakeZoomTable(double fit, double trueSize, double calibrated)
{
    ZoomTable table;
    double lowest = fit;
    if (trueSize > 0)
        lowest = std::min(lowest, trueSize);
    if (calibrated > 0)
        lowest = std::min(lowest, calibrated);
    const double start = std::min(lowest, 0.5);
    for (double value : ZoomScale())
        if (value >= start - 1e-9)
            table.zooms.push_back(value);
    std::vector<double>& zooms = table.zooms;

    // The nearest entry takes the zoom, unless it is a standard zoom further away than the
    // tolerance: then the zoom goes in beside it. Returns the zoom's index.
    const auto insert = [&zooms](double zoom, int beside) {
        const int nearest = NearestIndex(zooms, zoom);
        const double value = zooms[static_cast<std::size_t>(nearest)];
        const bool apart = std::fabs(value - zoom) > kTolerance;
        int at = nearest;
        // An entry equal to beside is the fit entry, which must not be overwritten. A zoom that
        // lands on it gets its own entry, after it when equal: fit and true size both 0.37 give
        // 0.37, 0.37, 0.40 with fit 0 and true size 1.
        if ((IsStandardZoom(value) && apart) || (beside >= 0 && nearest == beside)) {
            const double besideValue = zooms[static_cast<std::size_t>(nearest)];
            at =
                zoom > besideValue || (beside >= 0 && nearest == beside && zoom >= besideValue) ? nearest + 1 : nearest;
            zooms.insert(zooms.begin() + at, zoom);
            return std::make_pair(at, true);
        }
        zooms[static_cast<std::size_t>(at)] = zoom;
        return std::make_pair(at, false);
    };
    table.fit = insert(fit, -1).first;
    if (trueSize > 0) {
        const auto [at, inserted] = insert(trueSize, table.fit);
        // An entry inserted at or before the fit entry pushes it up by one, so its index has to
        // follow.
        if (inserted && at <= table.fit)
            ++table.fit;
        table.trueSize = at;
    }
    if (calibrated > 0) {
        const auto [at, inserted] = insert(calibrated, table.fit);
        if (inserted) {
            if (table.fit >= at)
                ++table.fit;
            // The true-size index needs the same shift. Without an insertion no entry moves, and
            // the calibrated size may then share the true-size entry.
            if (table.trueSize >= at)
                ++table.trueSize;
        }
        table.calibrated = at;
    }
    return table;
}

// True means the slider may be shown; otherwise it is already hidden on return. The view mode
// counts only when the frame has an owner, and hideAllTexts overrides both options that ask for
// the slider.
bool CZoomSliderDlg::HideIfNotApplicable(CImageFrame* frame)
{
    bool applies = frame != nullptr && frame->IsActiveTreeStruct() && frame->GetTree() != nullptr;
    if (applies && frame->GetOwner() != nullptr)
        applies = CUtilities::IsLightBoxMode(frame->GetOwner()->GetViewMode());
    if (applies) {
        const DisplayOptions& options = frame->GetTree()->options;
        applies = (options.zoomSlider || options.showAllTexts) && !options.hideAllTexts;
    }
    if (!applies)
        Hide();
    return applies;
}

void CZoomSliderDlg::Hide()
{
    if (popup_ != nullptr)
        popup_->hide();
    // The frame's link is cleared only while it still names this slider's target, so a link since
    // set to another window survives. The popup itself is kept for the next Show.
    if (target_ != nullptr && frame_ != nullptr && frame_->zoomSliderWindow == target_)
        frame_->zoomSliderWindow = nullptr;
    target_ = nullptr;
}

// Hiding comes first, so the frame's link is cleared too. A later Show creates a new popup.
void CZoomSliderDlg::Destroy()
{
    Hide();
    popup_.reset();
    table_ = ZoomTable{};
}

bool CZoomSliderDlg::Show(CImageFrame* frame)
{
    try {
        if (frame == nullptr || frame->GetView() == nullptr || !HideIfNotApplicable(frame))
            return false;
        frame_ = frame;
        AWindow* window = frame->GetSelectedWindow();
        AScreen* screen = frame->GetSelectedScreen();
        if (window == nullptr || screen == nullptr) {
            Hide();
            return false;
        }
        if (window->geometryValid == 0 && window->width <= 0)
            return false;
        target_ = window;
        frame->zoomSliderWindow = window;
        // Bound once per object, not per popup: the binding outlasts Destroy, which drops only the
        // popup.
        if (!messagesBound_) {
            messagesBound_ = true;
            messages_.OnMessage(WM_ZOOM_SLIDER_REFRESH, [this](platform::WPARAM, platform::LPARAM) {
                RefreshSlider();
                return 0;
            });
        }
        if (popup_ == nullptr) {
            popup_ = std::make_unique<SliderPopup>(frame->GetView(), true, kWidth, kHeight);
            popup_->setWindowTitle(QStringLiteral("Smooth Zoom Slider Dialog"));
            popup_->setWindowOpacity(kZoomSliderInitialAlpha / 255.0);
            // The callbacks read frame_ and the table when they run, so one popup serves whichever
            // frame Show was last given.
            popup_->moved = [this] {
                if (popup_->Maximum() > popup_->Minimum())
                    RenderWindow(GetZoomIndex());
            };
            popup_->activated = [this] {
                if (frame_ != nullptr && frame_->GetTree() != nullptr) {
                    frame_->GetTree()->SetActive();
                    frame_->SendToParentFrame(0, 0);
                }
            };
            popup_->released = [this] {
                if (frame_ != nullptr)
                    frame_->SetFocus();
            };
        }
        // Without a usable fit zoom there is no scale to place the thumb on, yet the popup is
        // still shown, with the range 0..0.
        if (BuildZoomScale())
            RefreshSlider();
        popup_->move(frame->ClientToScreen(QPoint(window->x + window->width - 48, window->y + 20)));
        popup_->show();
        return true;
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CZoomSliderDlg::Show(CImageFrame* pImageFrame): %s", e.what());
        return false;
    }
}

// A fit zoom of 0 covers a missing target, cell or image as well; the table and range are then
// emptied together so that no old index stays selectable.
bool CZoomSliderDlg::BuildZoomScale()
{
    AImagearea* cell = target_ != nullptr ? target_->GetActiveImagearea() : nullptr;
    const double fit = cell != nullptr && cell->GetImage() != nullptr ? cell->GetFitToAreaZoom() : 0;
    if (fit == 0) {
        table_ = ZoomTable{};
        if (popup_ != nullptr)
            popup_->SetRange(0, 0);
        return false;
    }
    table_ = MakeZoomTable(fit, cell->GetTrueSizeZoom(), cell->GetCalibratedTrueSizeZoom());
    if (popup_ != nullptr)
        popup_->SetRange(0, static_cast<int>(table_.zooms.size()) - 1);
    return true;
}

// Position 0 is the top of the slider and stands for the largest zoom, so the index is counted
// from the maximum: with 49 entries, position 0 gives index 48 and position 48 gives index 0.
int CZoomSliderDlg::GetZoomIndex() const
{
    return popup_ != nullptr ? popup_->Maximum() - popup_->Position() : 0;
}

// Null while the slider is hidden, because Hide clears the target but leaves frame_ set.
CImageFrame* CZoomSliderDlg::GetImageFrame() const
{
    return target_ != nullptr ? frame_ : nullptr;
}

// Snaps the thumb to the nearest entry; the text still shows the zoom that was passed to
// RefreshZoomValue.
void CZoomSliderDlg::SetPositionForZoom(float zoom)
{
    if (popup_ == nullptr || table_.zooms.empty())
        return;
    const int index = NearestIndex(table_.zooms, zoom);
    popup_->SetPosition(popup_->Maximum() - index);
}

// Goes by the thumb's entry, not by the exact zoom, so the position must be set first. Fit is
// tested before the two true sizes.
QColor CZoomSliderDlg::StateColour() const
{
    const int index = GetZoomIndex();
    if (table_.fit >= 0 && index == table_.fit)
        return kFitZoomColour;
    if ((table_.trueSize >= 0 && index == table_.trueSize) || (table_.calibrated >= 0 && index == table_.calibrated))
        return kTrueSizeZoomColour;
    return Qt::white;
}

void CZoomSliderDlg::RefreshSlider()
{
    try {
        // Off the GUI thread no widget is touched: the posted message makes the handler from Show
        // call this method again.
        if (!OnGuiThread()) {
            platform::PostMessage(messages_.Handle(), WM_ZOOM_SLIDER_REFRESH, 0, 0);
            return;
        }
        AImagearea* cell = target_ != nullptr ? target_->GetActiveImagearea() : nullptr;
        if (cell == nullptr)
            return;
        const float zoom = cell->GetZoom();
        SetPositionForZoom(zoom);
        RefreshZoomValue(zoom);
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CZoomSliderDlg::RefreshSlider(): %s", e.what());
    }
}

// The popup's text, font and colours are plain fields that repaint nothing, so setting the same
// position again at the end requests the repaint. A zoom of 0.5 reads "0.50X".
void CZoomSliderDlg::RefreshZoomValue(float zoom)
{
    if (popup_ == nullptr || frame_ == nullptr)
        return;
    popup_->textFont = frame_->overlayFont;
    popup_->text = QString::fromStdString(StrFormat("%.2fX", static_cast<double>(zoom)));
    popup_->thumbColour = StateColour();
    popup_->textColour = popup_->thumbColour;
    popup_->SetPosition(popup_->Position());
}

void CZoomSliderDlg::RenderWindow(int index)
{
    try {
        if (target_ == nullptr || frame_ == nullptr || frame_->GetTree() == nullptr || index < 0 ||
            index >= static_cast<int>(table_.zooms.size()))
            return;
        // The fit entry is passed on as 0 instead of its number, and the comparison with the
        // window's zoom below uses that same form. A difference within the tolerance skips the
        // tool call.
        const float zoom =
            index == table_.fit ? 0.0f : static_cast<float>(table_.zooms[static_cast<std::size_t>(index)]);
        if (std::fabs(zoom - target_->zoom) > kTolerance) {
            FormatParams params;
            params.zoom = zoom;
            frame_->GetTree()->ImageTool(103, &params);
        }
        // Runs even when no tool was called, so the thumb, text and colours match the zoom the
        // cell really has.
        RefreshSlider();
    } catch (const std::exception& e) {
        VQ_LOG(1, "Exception in CZoomSliderDlg::RenderWindow(int iZoomValueIndex): %s", e.what());
    }
}
