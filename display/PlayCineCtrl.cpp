// The cine player: stepping, timers, rates and the state of the played windows. The dialog's
// widgets live in PlayCineDialog.cpp.

#include "display/PlayCineCtrl.h"

#include "config/DataFromINI.h"
#include "display/AImagearea.h"
#include "display/AScreen.h"
#include "display/AViewer.h"
#include "display/AWindow.h"
#include "display/Allscreens.h"
#include "display/CompareMode.h"
#include "display/PlayCineDialog.h"
#include "display/ScoutLinks.h"
#include "foundation/Log.h"
#include "foundation/StringUtils.h"
#include "display/ImageFrameHost.h"
#include "imaging/AImage.h"
#include "model/AStudy.h"
#include "platform/Tick.h"
#include "platform/Window.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <exception>

namespace {

// Playing is driven by each window's cineState: 0 stopped, 1 playing, 2 paused. OnPlay prepares
// the window, sets the state and starts a CineWindowTimer; its ticks come back through
// TimerCallback to OnMMTimer, which advances with SetNextFrame and draws with RenderWindow. The
// stop commands mostly change the state alone, and the next tick then removes the timer and
// restores the window. played_ lists the windows that have a running timer, while current_ is the
// one the dialog controls. All of this shares state without locks and so must run on the GUI
// thread.
void LogCineException(const char* text)
{
    VQ_LOG(1, "%s", text);
}

// Runs the body and turns any exception into a log entry, so nothing escapes into a Qt slot or
// timer. Steps after the throw are skipped and state already changed stays changed; callers carry
// results out through captured variables.
template <class F>
void GuardedCine(const char* text, F&& body)
{
    try {
        body();
    } catch (...) {
        LogCineException(text);
    }
}

// Falls back to 25 frames per second while no configuration is loaded.
double DefaultRate()
{
    return gDataFromINI != nullptr ? gDataFromINI->CineDefaultFrameRate.load() : 25.0;
}

}  // namespace

// The timer of one playing window: precise, first tick after 300 ms, then every period. It
// belongs to the window (dies with it) and tells the player when it goes.
class CineWindowTimer : public QTimer {
public:
    CineWindowTimer(PlayCineCtrl* player, AWindow* window) : player_(player), window_(window)
    {
        setTimerType(Qt::PreciseTimer);
        QObject::connect(this, &QTimer::timeout, this, [this] { Tick(); });
    }
    // Reached with a player still set when the window dies with its timer. StopWindowTimer
    // detaches first, so an ordinary stop does not end in ForgetWindow.
    ~CineWindowTimer() override
    {
        if (player_ != nullptr)
            player_->ForgetWindow(window_);
    }
    CineWindowTimer(const CineWindowTimer&) = delete;
    CineWindowTimer& operator=(const CineWindowTimer&) = delete;

    // Also used for a timer that is already running, so a rate change while playing brings the 300
    // ms wait back before the new period applies. The period is kept at 1 ms or more.
    void Restart(int period)
    {
        period_ = std::max(period, 1);
        first_ = true;
        setInterval(300);
        start();
    }
    // Afterwards neither a tick nor the destructor touches the player.
    void Detach() { player_ = nullptr; }
    bool InTick() const { return inTick_; }
    int Period() const { return period_; }
    bool FirstPending() const { return first_; }

private:
    void Tick()
    {
        // The first tick switches to the real period and still performs a step itself.
        if (first_) {
            first_ = false;
            setInterval(period_);
        }
        if (player_ == nullptr)
            return;
        // Marks that the callback is on the stack. StopWindowTimer reads it and postpones the
        // deletion, which keeps this object alive for the assignment after the call.
        inTick_ = true;
        player_->TimerCallback(window_);
        inTick_ = false;
    }

    PlayCineCtrl* player_;
    AWindow* window_;
    int period_ = 1000;
    bool first_ = true;
    bool inTick_ = false;
};

// The id is registered on the first call and reused after that.
platform::UINT RwmDestroyCine()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_DESTROY_CINE_MSG");
    return id;
}

// A non-zero wParam stops playing and removes the dialog as well; zero just stops playing and
// leaves the dialog.
platform::LRESULT OnDestroyCineMessage(platform::WPARAM wParam, platform::LPARAM lParam)
{
    static_cast<void>(lParam);
    if (wParam != 0)
        PlayCineCtrl::Instance().DestroyDialog();
    else
        PlayCineCtrl::Instance().StopAllAndWait();
    return 0;
}

platform::UINT RwmCineNotEnoughMemory()
{
    static const platform::UINT id = platform::RegisterMessage("RWM_CINE_NOT_ENOUGH_MEMORY_MSG");
    return id;
}

// Carries no data: the warning goes to whichever window the dialog controls at that moment.
platform::LRESULT OnCineNotEnoughMemoryMessage(platform::WPARAM wParam, platform::LPARAM lParam)
{
    static_cast<void>(wParam);
    static_cast<void>(lParam);
    PlayCineCtrl::Instance().MarkSeriesTooLarge();
    return 0;
}

// ---- construction ---------------------------------------------------------------------------------

PlayCineCtrl::PlayCineCtrl() = default;

// The timers belong to the windows and can outlive the player, so they are told to stop calling
// it.
PlayCineCtrl::~PlayCineCtrl()
{
    for (AWindow* window : played_)
        if (auto* timer = dynamic_cast<CineWindowTimer*>(window->cineTimer.get()))
            timer->Detach();
}

PlayCineCtrl& PlayCineCtrl::Instance()
{
    // Lives for the whole program; never destroyed after the widgets' application is gone.
    static PlayCineCtrl* player = new PlayCineCtrl();
    return *player;
}

void PlayCineCtrl::SetClock(Clock clock)
{
    clock_ = std::move(clock);
}

// Milliseconds. An empty clock_ means the system tick count; a clock set through SetClock replaces
// it for the step and draw times.
std::uint32_t PlayCineCtrl::Now() const
{
    return clock_ ? clock_() : platform::GetTickCount();
}

void PlayCineCtrl::AssertGuiThread() const
{
    // The player's and the windows' locks of the design: everything runs on the GUI thread.
    assert(QCoreApplication::instance() == nullptr ||
           QThread::currentThread() == QCoreApplication::instance()->thread());
}

// ---- showing and closing ------------------------------------------------------------------------------

bool PlayCineCtrl::IsCreated() const
{
    return dialog_ != nullptr;
}

QDialog* PlayCineCtrl::Dialog() const
{
    return dialog_ != nullptr ? dialog_->Widget() : nullptr;
}

QWidget* PlayCineCtrl::Control(int id) const
{
    return dialog_ != nullptr ? dialog_->Control(id) : nullptr;
}

// Opens the dialog, or reuses the existing one, for the given window. A null window leaves it open
// with nothing to control, which is how Close uses it. A non-zero mode centres the dialog on the
// cursor.
void PlayCineCtrl::Show(AWindow* window, int mode)
{
    GuardedCine("Exception in PlayCineCtrl::Show(AWindow* pAWindow, bool fPopup)", [&] {
        AssertGuiThread();
        // Must be read before current_ is cleared: Initialize uses both values to carry the user's
        // rate over to the next window.
        rememberedRecommended_ = current_ != nullptr ? current_->cineRecommendedRate : 0;
        rememberedRate_ = current_ != nullptr ? current_->cineRate : 0;
        current_ = nullptr;
        if (dialog_ == nullptr)
            dialog_ = std::make_unique<Dlg>(*this);
        if (mode != 0)
            dialog_->CentreOnCursor();
        dialog_->ClearPresets();
        Initialize(window);
        dialog_->ShowDialog();
    });
}

// Binds the dialog to a window. One that is null or not playable leaves current_ null, and the
// controls are updated to show that.
void PlayCineCtrl::Initialize(AWindow* window)
{
    GuardedCine("Exception in PlayCineCtrl::Initialize(AWindow* pAWindow)", [&] {
        current_ = nullptr;
        if (window != nullptr && IsValidWindowForCine(window)) {
            // A window already in played_ keeps its range and rate, so reopening the dialog does
            // not disturb running playback.
            if (std::find(played_.begin(), played_.end(), window) == played_.end()) {
                InitCineRange(window);
                // A chosen rate follows the user to similar series. If the last window had
                // recommended rate 30 and was set to 15, a new window that also recommends 30
                // starts at 15; one that recommends 25 keeps 25.
                if (window->cineRecommendedRate == rememberedRecommended_ && rememberedRate_ > 0)
                    window->cineRate = rememberedRate_;
            }
            // Set before the next two calls, since both the presets and the rate text read the
            // recommended rate from current_.
            current_ = window;
            FillRatePresets();
            SetFrameRate(window->cineRate);
        }
        UpdateControls();
    });
}

// Changes the state and leaves the timer to its next tick, which finds state 0 and cleans up.
void PlayCineCtrl::Close(AWindow* window)
{
    GuardedCine("Exception in PlayCineCtrl::Close(AWindow* pAWindow)", [&] {
        if (window == nullptr)
            return;
        window->cineState = 0;
        if (dialog_ != nullptr && current_ != nullptr && current_->cineTimer.get() == window->cineTimer.get())
            Show(nullptr, 0);
    });
}

// A paused window resumes, because state 1 alone leads to a stop.
void PlayCineCtrl::TogglePlay()
{
    if (current_ == nullptr)
        return;
    if (current_->cineState == 1)
        OnStop();
    else
        OnPlay();
}

// OnStopAll sets the states to 0, and the direct OnMMTimer calls then take the stopped branch,
// which removes each timer and puts saved cells back before this returns.
void PlayCineCtrl::StopAllAndWait()
{
    AssertGuiThread();
    OnStopAll();
    closing_ = true;
    // Every window takes its stopped step now, so nothing is left to wait for.
    const std::vector<AWindow*> windows = played_;
    for (AWindow* window : windows)
        OnMMTimer(window);
    closing_ = false;
}

// Playback ends first, while the dialog still exists, because stopping updates its controls.
void PlayCineCtrl::DestroyDialog()
{
    StopAllAndWait();
    current_ = nullptr;
    warningShown_ = false;
    dialog_.reset();
}

// Called from the timer's destructor, when the window may be partly destroyed. The pointer is
// therefore compared but never followed.
void PlayCineCtrl::ForgetWindow(AWindow* window)
{
    played_.erase(std::remove(played_.begin(), played_.end(), window), played_.end());
    if (current_ == window)
        current_ = nullptr;
}

// ---- counts and tests of a window -------------------------------------------------------------------------

int PlayCineCtrl::GetPlayedWindowsCount() const
{
    try {
        int count = 0;
        // Paused windows count as played.
        for (const AWindow* window : played_)
            count += window->cineState == 1 || window->cineState == 2 ? 1 : 0;
        return count;
    } catch (...) {
        LogCineException("Exception in PlayCineCtrl::GetPlayedWindowsCount()");
    }
    return 0;
}

// A window stays in played_ until its timer is removed, so the stopped count covers windows
// waiting for their last tick.
void PlayCineCtrl::GetPlaybackStates(int& played, int& paused, int& stopped) const
{
    played = paused = stopped = 0;
    try {
        for (const AWindow* window : played_) {
            if (window->cineState == 1)
                ++played;
            else if (window->cineState == 2)
                ++paused;
            else
                ++stopped;
        }
    } catch (...) {
        LogCineException("Exception in PlayCineCtrl::GetPlaybackStates(int& iPlayed, int& iPaused, int& iStoped)");
    }
}

void PlayCineCtrl::MarkSeriesTooLarge()
{
    // Copies the not-cached flag instead of setting true, so a series that is fully cached by now
    // gets no warning.
    if (current_ != nullptr)
        current_->cineTooLarge = current_->cineNotCached;
}

// True when another window linked to this one is playing or paused. OnPlay and OnPause then do
// nothing, and UpdateControls leaves this window's buttons disabled. A missing screen, tree or
// link service gives false.
bool PlayCineCtrl::IsLinkedPlaySeries(AWindow* window) const
{
    try {
        if (window == nullptr)
            return false;
        const AScreen* screen = window->GetScreen();
        Allscreens* tree = screen != nullptr ? screen->tree : nullptr;
        AScoutLines* links = tree != nullptr ? tree->GetScoutLines() : nullptr;
        if (links == nullptr)
            return false;
        for (const AWindow* other : links->GetLinkedWindows(window))
            if (other != nullptr && other != window && (other->cineState == 1 || other->cineState == 2))
                return true;
    } catch (...) {
        LogCineException("Exception in PlayCineCtrl::IsLinkedPlaySeries(AWindow* pAWindow)");
    }
    return false;
}

bool PlayCineCtrl::IsValidWindowForCine(AWindow* window) const
{
    try {
        // The images to play: a split multi-frame series plays the cells gathered from its windows.
        const std::vector<AImagearea*> cells = GatherCells(window);
        // One image cannot be played. From two on, each cell needs an image whose file is found
        // locally, and a single failing cell rejects the whole window.
        if (cells.size() < 2)
            return false;
        for (const AImagearea* cell : cells) {
            const AImage* image = cell->GetImage();
            if (image == nullptr || !image->IsLocalFileFound())
                return false;
        }
        return true;
    } catch (...) {
        LogCineException("Exception in PlayCineCtrl::IsValidWindowForCine(AWindow* pAWindow)");
    }
    return true;
}

// Asked on each playing tick. The window must still show one cell per page, be visible in its
// viewer and keep its size; once that fails, OnMMTimer ends the playback.
bool PlayCineCtrl::IsValidWindowForRender(AWindow* window) const
{
    try {
        if (window == nullptr || window->geometryValid == 0 || window->cellsPerPage != 1)
            return false;
        const AViewer* viewer = window->viewer;
        if (viewer == nullptr)
            return false;
        if (viewer->layoutType == 2 && viewer->GetSelectedWindow() != window)
            return false;
        // The saved size comes from PrepareWindowForPlaying, so resizing the window during
        // playback stops it.
        if (window->innerWidth != window->cineSavedInnerWidth || window->innerHeight != window->cineSavedInnerHeight)
            return false;
        const AScreen* screen = window->GetScreen();
        if (screen != nullptr && screen->tree != nullptr && screen->tree->IsWindowOutsideCompare(window))
            return false;
        if (Allscreens::IsWindowHiddenByStudyFormat(window))
            return false;
        return true;
    } catch (...) {
        LogCineException("Exception in PlayCineCtrl::IsValidWindowForRender(AWindow* pAWindow)");
    }
    return false;
}

// Moves between playing and paused and leaves a stopped window stopped. Resuming restarts the
// timer without preparing again, so the position is kept.
void PlayCineCtrl::SyncPauseState(bool paused)
{
    if (current_ == nullptr)
        return;
    if (paused && current_->cineState == 1) {
        current_->cineState = 2;
    } else if (!paused && current_->cineState == 2) {
        current_->cineState = 1;
        StartWindowTimer(current_);
    }
    UpdateControls();
}

// ---- the cells to play ----------------------------------------------------------------------------------

bool PlayCineCtrl::IsSplitMultiFrameWindow(AWindow* window) const
{
    if (window == nullptr || !window->multiFrameWindow || window->viewer == nullptr)
        return false;
    const AViewer* viewer = window->viewer;
    // One window fills the viewer: either layout type 2, or layout type 5 with a grid of 1 x 1.
    const bool oneShown = viewer->layoutType == 2 || (viewer->layoutType == 5 && viewer->columns * viewer->rows == 1);
    return oneShown && !window->IsActiveImageMultiFrame();
}

// The returned pointers are borrowed from the windows' cells and become invalid when those cells
// are destroyed or replaced. A null window gives an empty list.
std::vector<AImagearea*> PlayCineCtrl::GatherCells(AWindow* window) const
{
    std::vector<AImagearea*> gathered;
    if (window == nullptr)
        return gathered;
    // Once StartWindowTimer has put the copies into the window, its own cells are already the full
    // list; gathering again from the study would not match what is being played.
    if (window->cineCellsSaved || !IsSplitMultiFrameWindow(window)) {
        for (const auto& cell : window->cells)
            gathered.push_back(cell.get());
        return gathered;
    }
    std::vector<AWindow*> windows;
    // The windows come from studyFormatWindows when it is set, otherwise from the study's sync
    // viewer set. If that yields none, the viewer's own windows are used.
    if (window->viewer->study != nullptr) {
        if (studyFormatWindows) {
            windows = studyFormatWindows(window->viewer->study);
        } else if (const SyncViewerSet* set =
                       Allscreens::FindSyncViewerSetByKey(window->viewer->study->id.GetKey(), nullptr)) {
            set->GetAllWindows(windows);
        }
    }
    if (windows.empty())
        for (const auto& w : window->viewer->windows)
            windows.push_back(w.get());
    for (const AWindow* w : windows) {
        if (w == nullptr || w->cells.empty())
            continue;
        const AImage* first = w->cells.front()->GetImage();
        int from = 0;
        int to = w->GetCellCount() - 1;
        // Trims count from 1 and apply when both are positive. With startTrim 3, stopTrim 8 and 6
        // cells, from is 2 and to is min(7, 5) = 5, which gathers four cells.
        if (first != nullptr && first->startTrim > 0 && first->stopTrim > 0) {
            from = first->startTrim - 1;
            to = std::min(first->stopTrim - 1, to);
        }
        for (int i = std::max(from, 0); i <= to; ++i)
            gathered.push_back(w->cells[static_cast<std::size_t>(i)].get());
    }
    return gathered;
}

// Sets cineFirst and cineLast, zero-based and both included, and takes over the recommended rate
// if the image has one. Without a recommendation the window's rates stay as they are.
void PlayCineCtrl::InitCineRange(AWindow* window)
{
    if (window == nullptr)
        return;
    if (IsSplitMultiFrameWindow(window)) {
        const std::vector<AImagearea*> cells = GatherCells(window);
        for (const AImagearea* cell : cells) {
            const AImage* image = cell->GetImage();
            // Assigned on each match, so the last image with a positive rate decides for the whole
            // run.
            if (image != nullptr && image->recommendedDisplayFrameRate > 0)
                window->cineRecommendedRate = window->cineRate = image->recommendedDisplayFrameRate;
        }
        // These indexes refer to the gathered list, which matches the window once StartWindowTimer
        // has replaced its cells.
        window->cineFirst = 0;
        window->cineLast = static_cast<int>(cells.size()) - 1;
        return;
    }
    const int count = window->GetCellCount();
    const AImage* image = count > 0 ? window->cells.front()->GetImage() : nullptr;
    if (image != nullptr && image->recommendedDisplayFrameRate > 0)
        window->cineRecommendedRate = window->cineRate = image->recommendedDisplayFrameRate;
    if (image != nullptr && image->startTrim > 0 && image->stopTrim > 0) {
        // With startTrim 5, stopTrim 20 and 12 cells the range is 4 to min(19, 11) = 11. A window
        // without cells takes the other branch and gets 0 to -1, an empty range.
        window->cineFirst = std::min(image->startTrim - 1, count - 1);
        window->cineLast = std::min(image->stopTrim - 1, count - 1);
    } else {
        window->cineFirst = 0;
        window->cineLast = count - 1;
    }
}

// ---- playing ---------------------------------------------------------------------------------------------------

void PlayCineCtrl::OnPlay()
{
    GuardedCine("Exception in PlayCineCtrl::OnPlay()", [&] {
        AssertGuiThread();
        linked_ = IsLinkedPlaySeries(current_);
        if (current_ != nullptr && !linked_ && current_->cineState != 1) {
            AWindow* window = current_;
            // Comes before the state change, because preparation looks for state 2 to tell a
            // resume from a fresh start.
            PrepareWindowForPlaying(window);
            window->cineState = 1;
            StartWindowTimer(window);
        }
        UpdateControls();
    });
}

// Gets the window ready for the first tick: saves its size, lays out its cells, chooses the start
// position and checks the cache. The result is false for a null window or after an exception.
bool PlayCineCtrl::PrepareWindowForPlaying(AWindow* window)
{
    bool result = false;
    CImageFrameHost* frame = window != nullptr ? window->GetFrame() : nullptr;
    if (frame != nullptr)
        frame->BeginWaitCursor();
    GuardedCine("Exception in PlayCineCtrl::PrepareWindowForPlaying(AWindow* pAWindow)", [&] {
        if (window == nullptr)
            return;
        window->cineSavedInnerWidth = window->innerWidth;
        window->cineSavedInnerHeight = window->innerHeight;
        window->RenderTitle();
        if (window->layoutType != 2 && frame != nullptr && frame->GetTree() != nullptr) {
            FormatParams params;
            frame->GetTree()->ImageTool(36013, &params);
            // The stack format changes the inner size only through the layout it sets.
            window->cineSavedInnerWidth = window->innerWidth;
            window->cineSavedInnerHeight = window->innerHeight;
        }
        const int before = window->firstVisible;
        // Each cell becomes the first visible one in turn and is laid out. This leaves
        // firstVisible at the last cell, so the position has to be set again below.
        for (int i = 0; i < window->GetCellCount(); ++i) {
            window->firstVisible = i;
            window->ResetLayout(1);
        }
        int active = before;
        // A resumed window keeps its position and its cinePlayedFrom. A fresh start begins at the
        // last image in the backward modes 1 and 3, otherwise at the first, and records that as
        // the origin for the progress display.
        if (window->cineState != 2) {
            active = window->cineMode == 1 || window->cineMode == 3 ? window->cineLast : window->cineFirst;
            window->cinePlayedFrom = active;
        }
        window->firstVisible = active;
        window->currentIndex = active;
        window->ResetLayout(1);
        // True unless the whole range is cached. While it is true, SetNextFrame moves one image at
        // a time and the dialog shows buffering.
        window->cineNotCached = !window->AreImagesCached(window->cineFirst, window->cineLast);
        if (!window->cineNotCached)
            window->cineTooLarge = false;
        result = true;
    });
    // Outside the guarded body, so the wait cursor also ends after an exception.
    if (frame != nullptr)
        frame->EndWaitCursor();
    return result;
}

// Starts or restarts the ticks of a window. The first start also swaps in the gathered cells of a
// split multi-frame series and adds the window to played_; StopWindowTimer reverses both.
void PlayCineCtrl::StartWindowTimer(AWindow* window)
{
    if (window == nullptr)
        return;
    window->cinePlayer = this;
    const double rate = window->cineRate > 0 ? window->cineRate : 1.0;
    // Milliseconds, with the fraction cut off: rate 25 gives 40 and 7.5 gives 133. A rate of zero
    // or below counts as 1, which gives 1000.
    const int period = static_cast<int>(1000.0 / rate);
    // An existing timer means the cells and played_ were set up by an earlier start, so a new
    // period is enough.
    if (auto* timer = dynamic_cast<CineWindowTimer*>(window->cineTimer.get())) {
        timer->Restart(period);
        return;
    }
    auto timer = std::make_unique<CineWindowTimer>(this, window);
    timer->Restart(period);
    window->cineTimer = std::move(timer);
    if (IsSplitMultiFrameWindow(window) && !window->cineCellsSaved) {
        std::vector<std::unique_ptr<AImagearea>> copies;
        // The copies are made before the window's cells are moved away, since this window may
        // itself be among the sources. The other windows keep their own cells.
        for (const AImagearea* cell : GatherCells(window)) {
            std::unique_ptr<AImagearea> copy(cell->Clone());
            if (copy != nullptr)
                copies.push_back(std::move(copy));
        }
        // The originals wait here, still owned by the window, until StopWindowTimer moves them
        // back.
        window->cineSavedCells = std::move(window->cells);
        window->cells.clear();
        for (auto& copy : copies)
            window->AddImagearea(std::move(copy));
        window->cineCellsSaved = true;
        window->ResetImages(true, true);
    }
    if (std::find(played_.begin(), played_.end(), window) == played_.end())
        played_.push_back(window);
}

// Removes the timer, restores the cells and takes the window out of played_. It can run inside the
// timer's own tick and does nothing harmful when there is no timer.
void PlayCineCtrl::StopWindowTimer(AWindow* window)
{
    if (window == nullptr)
        return;
    if (window->cineTimer != nullptr) {
        QObject* owned = window->cineTimer.release();
        auto* timer = dynamic_cast<CineWindowTimer*>(owned);
        if (timer != nullptr) {
            timer->stop();
            // Without this the timer's destructor would call ForgetWindow, which clears current_,
            // and the dialog would lose its window on a normal stop.
            timer->Detach();
        }
        // A timer cannot be deleted inside its own tick; it goes when the tick has returned.
        if (timer != nullptr && timer->InTick())
            owned->deleteLater();
        else
            delete owned;
    }
    if (window->cineCellsSaved) {
        // The move destroys the copies and returns the original cells. Positions in the gathered
        // list may not exist in them, so the window goes back to its first cell.
        window->cells = std::move(window->cineSavedCells);
        window->cineSavedCells.clear();
        window->cineCellsSaved = false;
        window->firstVisible = 0;
        window->currentIndex = 0;
        window->ResetLayout(1);
        RedrawWindow(window);
        RefreshScreen(window);
    }
    played_.erase(std::remove(played_.begin(), played_.end(), window), played_.end());
}

void PlayCineCtrl::TimerCallback(AWindow* window)
{
    if (window != nullptr && window->cinePlayer != nullptr)
        OnMMTimer(window);
}

void PlayCineCtrl::OnMMTimer(AWindow* window)
{
    GuardedCine("Exception in OnMMTimer (PlayCineCtrl)", [&] {
        if (window == nullptr)
            return;
        // State 1 advances and draws. State 2 leaves the timer running without work, so a later
        // stop is still noticed by a tick. Any other state removes the timer.
        switch (window->cineState) {
        case 1:
            if (IsValidWindowForRender(window)) {
                // At the end of a one-way mode this sets the state to 0. The final image is still
                // drawn below, and the next tick cleans up.
                SetNextFrame(window);
                RenderWindow(window);
            } else {
                window->cineState = 0;
                if (window->viewer != nullptr)
                    window->viewer->Render();
                RefreshScreen(window);
                StopWindowTimer(window);
                if (window == current_)
                    UpdateControls();
            }
            break;
        case 2: break;
        default: StopWindowTimer(window); break;
        }
    });
}

// Chooses the next image from the rate and the time the previous step took. When drawing is slower
// than the period, images are skipped to keep the speed, provided the range is cached.
void PlayCineCtrl::SetNextFrame(AWindow* window)
{
    GuardedCine("Exception in PlayCineCtrl::SetNextFrame(AWindow* pAWindow)", [&] {
        AssertGuiThread();
        const std::uint32_t now = Now();
        // Buffer 0 holds the start times of the steps, buffer 1 the images advanced per step and
        // buffer 2 the images skipped per step.
        CUtilities::CircularBuffer& times = window->frameTimes[0];
        double step = 1;
        if (window->cineRate != 0) {
            const double period = 1000.0 / window->cineRate;
            int newest = 0;
            if (times.GetLast(newest)) {
                // From the start of the previous step to the end of its drawing. At rate 25 the
                // period is 40 ms; a step begun at 1000 and drawn by 1090 took 90 ms, and 90 / 40
                // = 2.25 rounds up to 3, so two images are skipped.
                const std::uint32_t elapsed =
                    platform::TicksBetween(static_cast<std::uint32_t>(newest), window->cineLastDrawTime);
                int oldest = 0;
                times.GetFirst(oldest);
                // Guards the division against a span of zero. The current step is not stored yet,
                // so the count equals the number of intervals: 10 stored times with the oldest 400
                // ms ago give 25 per second.
                if (static_cast<std::uint32_t>(oldest) != now)
                    window->cineMeasuredRate =
                        times.GetCount() * 1000.0 / platform::TicksBetween(static_cast<std::uint32_t>(oldest), now);
                step = std::ceil(elapsed / period);
            }
        }
        int advance = 1;
        // While images are missing the step stays at one and no drops are recorded, so each image
        // in the range gets its turn.
        if (!window->cineNotCached) {
            advance = static_cast<int>(step);
            // A draw within the same millisecond gives a step of 0, which would leave the picture
            // standing still.
            if (advance <= 0)
                advance = 1;
            window->frameTimes[1].Push(advance);
            window->frameTimes[2].Push(advance - 1);
        }
        // Stored after the measurements above, which need the previous step as the newest entry.
        times.Push(static_cast<int>(now));

        int a = window->firstVisible;
        // Modes 0 and 1 run forward and backward and stop at the end of the range. Mode 3 loops
        // backward and the rest loop forward. A loop restarts exactly at the other end: at 8 with
        // a last index of 9, an advance of 3 goes to cineFirst, not two images past it.
        switch (window->cineMode) {
        case 0:
            a += advance;
            if (a > window->cineLast) {
                a = window->cineLast;
                window->cineState = 0;
            }
            break;
        case 1:
            a -= advance;
            if (a < window->cineFirst) {
                a = window->cineFirst;
                window->cineState = 0;
            }
            break;
        case 3:
            a -= advance;
            if (a < window->cineFirst)
                a = window->cineLast;
            break;
        default:
            a += advance;
            if (a > window->cineLast)
                a = window->cineFirst;
            break;
        }
        window->firstVisible = a;
        window->currentIndex = a;
        // Checked on each step, because the cached images can change during playback and both the
        // skipping and the dialog depend on it.
        window->cineNotCached = !window->AreImagesCached(window->cineFirst, window->cineLast);
        if (!window->cineNotCached)
            window->cineTooLarge = false;
    });
}

// Lays out the window at its new position and has the frame's tree draw it. Without a frame or
// tree the layout and the time stamp still happen.
void PlayCineCtrl::RenderWindow(AWindow* window)
{
    GuardedCine("Exception   in PlayCineCtrl::RenderWindow(AWindow* pAWindow)", [&] {
        window->ResetLayout(1);
        CImageFrameHost* frame = window->GetFrame();
        Allscreens* tree = frame != nullptr ? frame->GetTree() : nullptr;
        if (tree != nullptr) {
            FormatParams params;
            params.flags = kFlagDefault | kFlagScoutLines | kFlagMagnifier;
            params.target = window->GetActiveImagearea();
            tree->ImageTool(111, &params);
        }
        // Taken after the drawing, so the next SetNextFrame sees the full cost of this step.
        window->cineLastDrawTime = Now();
    });
}

void PlayCineCtrl::RedrawWindow(AWindow* window)
{
    if (window != nullptr && window->viewer != nullptr)
        window->Render(2, false, true, false);
}

// Marks the window's whole screen area for repainting. Null is accepted, which the commands for
// all windows use when nothing changed.
void PlayCineCtrl::RefreshScreen(AWindow* window)
{
    AScreen* screen = window != nullptr ? window->GetScreen() : nullptr;
    CImageFrameHost* frame = window != nullptr ? window->GetFrame() : nullptr;
    if (screen != nullptr && frame != nullptr)
        frame->InvalidateWindow(QRect(screen->outerX, screen->outerY, screen->outerWidth, screen->outerHeight), false);
}

// ---- commands ------------------------------------------------------------------------------------------------------

void PlayCineCtrl::OnPause()
{
    GuardedCine("Exception in PlayCineCtrl::OnPause()", [&] {
        linked_ = IsLinkedPlaySeries(current_);
        if (current_ != nullptr && !linked_ && current_->cineState == 1) {
            // The timer is left running; its ticks do nothing in state 2.
            current_->cineState = 2;
            RedrawWindow(current_);
            RefreshScreen(current_);
        }
        UpdateControls();
    });
}

void PlayCineCtrl::OnStop()
{
    GuardedCine("Exception in PlayCineCtrl::OnStop()", [&] {
        if (current_ != nullptr && current_->cineState != 0) {
            // Timer and saved cells remain until the next tick finds this state.
            current_->cineState = 0;
            RedrawWindow(current_);
            RefreshScreen(current_);
        }
        UpdateControls();
    });
}

// The dialog's tick box gives the direction: ticked pauses the playing windows, unticked resumes
// the paused ones. Windows in other states are left alone.
void PlayCineCtrl::OnPauseAll()
{
    GuardedCine("Exception in PlayCineCtrl::OnPauseAll()", [&] {
        const bool ticked = dialog_ != nullptr && dialog_->PauseAllTicked();
        AWindow* last = nullptr;
        const std::vector<AWindow*> windows = played_;
        for (AWindow* window : windows) {
            if (ticked && window->cineState == 1) {
                window->cineState = 2;
            } else if (!ticked && window->cineState == 2) {
                window->cineState = 1;
                // Resumes without PrepareWindowForPlaying, so each window goes on from the image
                // it was paused at.
                StartWindowTimer(window);
            } else {
                continue;
            }
            RedrawWindow(window);
            last = window;
        }
        // Each changed window was redrawn in the loop; the screen refresh runs once, for the
        // screen of the last one.
        RefreshScreen(last);
        UpdateControls();
    });
}

// Sets playing and paused windows to stopped. Their timers go with their next tick, or at once
// when StopAllAndWait is the caller.
void PlayCineCtrl::OnStopAll()
{
    GuardedCine("Exception in PlayCineCtrl::OnStopAll()", [&] {
        AWindow* last = nullptr;
        const std::vector<AWindow*> windows = played_;
        for (AWindow* window : windows) {
            if (window->cineState == 1 || window->cineState == 2) {
                window->cineState = 0;
                RedrawWindow(window);
                last = window;
            }
        }
        RefreshScreen(last);
        UpdateControls();
    });
}

void PlayCineCtrl::OnSettings()
{
    GuardedCine("Exception in PlayCineCtrl::OnSettings()", [&] {
        if (current_ == nullptr)
            return;
        CineSettingsDlg settings(current_, Dialog());
        // A settingsRunner, when set, replaces the modal dialog and its result decides whether the
        // settings are applied.
        const bool ok = settingsRunner ? settingsRunner(settings) : settings.exec() == QDialog::Accepted;
        if (ok)
            settings.Apply();
        UpdateControls();
    });
}

// ---- rates ------------------------------------------------------------------------------------------------------------

void PlayCineCtrl::SetFrameRate(double rate)
{
    // Covers unreadable input too: LeadingNumber returns 0 for text without a number, which ends
    // up as the default rate.
    if (rate < 1 || rate > 100)
        rate = DefaultRate();
    // The slider works in tenths, so 7.5 is position 75; OnHScroll divides by 10 on the way back.
    if (dialog_ != nullptr)
        dialog_->SetSliderPosition(static_cast<int>(rate * 10));
    if (current_ == nullptr)
        return;
    if (dialog_ != nullptr)
        dialog_->SetRateText(FormatFrameRate(rate) + GetSpeedText(rate, current_->cineRecommendedRate));
    current_->cineRate = rate;
    // A window with a running or paused timer needs the new period now. A stopped one picks up
    // cineRate at its next start.
    if (current_->cineState != 0 && current_->cineTimer != nullptr) {
        StartWindowTimer(current_);
        current_->RenderTitle();
    }
}

// Rates above 10 are rounded to whole numbers and a trailing ".0" is removed: 29.97 becomes "30",
// 7.5 stays "7.5" and 10 gives "10".
std::string PlayCineCtrl::FormatFrameRate(double rate)
{
    if (rate > 10)
        rate = std::floor(rate + 0.5);
    std::string text = StrFormat("%.1f", rate);
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".0") == 0)
        text.erase(text.size() - 2);
    return text;
}

// Exact comparison works for the presets because they use the same factors, and halves and
// quarters are exact in binary. With 30 recommended, 15 gives " (half speed)" and 20 gives an
// empty text.
std::string PlayCineCtrl::GetSpeedText(double rate, double recommended)
{
    if (!(recommended > 0))
        return {};
    if (rate == recommended)
        return " (real speed)";
    if (rate == recommended * 0.5)
        return " (half speed)";
    if (rate == recommended * 0.25)
        return " (quarter speed)";
    return {};
}

// A recommended rate of 30 puts "30 (real speed)", "15 (half speed)" and "7.5 (quarter speed)"
// ahead of the fixed rates. Without a recommendation the fixed rates stand alone.
std::vector<std::string> PlayCineCtrl::RatePresetTexts(double recommended)
{
    std::vector<std::string> texts;
    if (recommended > 0) {
        for (const double factor : {1.0, 0.5, 0.25}) {
            const double rate = recommended * factor;
            texts.push_back(FormatFrameRate(rate) + GetSpeedText(rate, recommended));
        }
    }
    for (const char* fixed : {"60", "30", "25", "15", "7.5"})
        texts.emplace_back(fixed);
    return texts;
}

// Reads a rate from preset or typed text and ignores what follows the number, so "7.5 (quarter
// speed)" gives 7.5. A second decimal point ends the number, and text without a leading number
// gives 0.
double PlayCineCtrl::LeadingNumber(const std::string& text)
{
    // The C locale's reading of the digits and one decimal point at the start.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    std::size_t end = i;
    bool point = false;
    while (end < text.size() &&
           (std::isdigit(static_cast<unsigned char>(text[end])) != 0 || (text[end] == '.' && !point))) {
        point = point || text[end] == '.';
        ++end;
    }
    if (end == i)
        return 0;
    double value = 0;
    double scale = 0;
    for (std::size_t k = i; k < end; ++k) {
        if (text[k] == '.') {
            scale = 1;
            continue;
        }
        const int digit = text[k] - '0';
        // Scale is 0 until the point is met, then shrinks tenfold per digit. For "7.5" the value
        // is 7, scale goes from 1 to 0.1, and 5 x 0.1 is added.
        if (scale == 0) {
            value = value * 10 + digit;
        } else {
            scale /= 10;
            value += digit * scale;
        }
    }
    return value;
}

void PlayCineCtrl::FillRatePresets()
{
    if (dialog_ == nullptr)
        return;
    dialog_->SetPresets(RatePresetTexts(current_ != nullptr ? current_->cineRecommendedRate : 0));
}

void PlayCineCtrl::OnHScroll()
{
    GuardedCine("Exception in PlayCineCtrl::OnHScroll(UINT nSBCode, UINT nPos, CScrollBar* pScrollBar)", [&] {
        if (dialog_ != nullptr)
            SetFrameRate(dialog_->SliderPosition() / 10.0);
    });
}

void PlayCineCtrl::OnSelchangeFrameRatePreset()
{
    GuardedCine("Exception in PlayCineCtrl::OnSelchangeFrameRatePreset()", [&] {
        if (dialog_ != nullptr)
            SetFrameRate(LeadingNumber(dialog_->SelectedPresetText()));
    });
}

void PlayCineCtrl::OnKillfocusFrameRatePreset()
{
    GuardedCine("Exception in PlayCineCtrl::OnKillfocusFrameRatePreset()", [&] {
        if (dialog_ != nullptr)
            SetFrameRate(LeadingNumber(dialog_->RateText()));
    });
}

// Returns the period in milliseconds, or 0 for a window without a cine timer. The optional flag
// tells whether the 300 ms first tick is still to come.
int PlayCineCtrl::TimerPeriod(const AWindow* window, bool* firstPending)
{
    const auto* timer = window != nullptr ? dynamic_cast<const CineWindowTimer*>(window->cineTimer.get()) : nullptr;
    if (firstPending != nullptr)
        *firstPending = timer != nullptr && timer->FirstPending();
    return timer != nullptr ? timer->Period() : 0;
}

// Skipped images as a percentage of all images advanced over the buffered steps. Advances of 1, 1
// and 3 sum to 5 with 2 skipped, which gives 40. The window must not be null.
double PlayCineCtrl::DroppedShare(const AWindow* window)
{
    const int steps = window->frameTimes[1].Sum();
    if (steps == 0)
        return 0;
    return window->frameTimes[2].Sum() * 100.0 / steps;
}

// ---- controls ---------------------------------------------------------------------------------------------------------

void PlayCineCtrl::UpdateControls()
{
    if (dialog_ == nullptr)
        return;
    linked_ = IsLinkedPlaySeries(current_);
    CineDialogState state;
    // With no window, or with a linked one already playing, the state keeps its defaults for the
    // window's own buttons.
    if (current_ != nullptr && !linked_) {
        state.windowEnabled = true;
        state.play = current_->cineState == 1;
        state.pause = current_->cineState == 2;
        // Settings can be opened only while stopped, so range and mode do not change under a
        // running timer.
        state.settingsEnabled = current_->cineState == 0;
    }
    int played = 0, paused = 0, stopped = 0;
    GetPlaybackStates(played, paused, stopped);
    state.allEnabled = played > 0 || paused > 0;
    // The tick is dropped once no window is paused; otherwise it stays as the user left it.
    state.pauseAllTicked = paused > 0 && dialog_->PauseAllTicked();
    dialog_->ApplyState(state);
    UpdateStatus();
}

void PlayCineCtrl::UpdateStatus()
{
    if (dialog_ == nullptr)
        return;
    CineStatusTexts status;
    AWindow* w = current_;
    if (w != nullptr) {
        // Buffering is shown while images are missing and the window is playing or paused. It
        // appears either with the progress bar or, once the series is marked too large, with the
        // warning, never both.
        const bool buffering = w->cineNotCached && w->cineState != 0;
        status.bufferingShown = buffering;
        status.progressShown = buffering && !w->cineTooLarge;
        status.warningShown = buffering && w->cineTooLarge;
        status.tooLarge = w->cineTooLarge;
        // Shown counting from 1, while the stored range counts from 0.
        status.start = StrFormat("%d", w->cineFirst + 1);
        status.end = StrFormat("%d", w->cineLast + 1);
        status.mode = CineModeName(w->cineMode);
        if (w->cineNotCached) {
            status.rate = StrFormat("FPS: %.1f", w->cineMeasuredRate);
            // Progress is the distance travelled from cinePlayedFrom in the direction of play. In
            // a range of 10 played backward from 9, image 6 gives 3. Adding n keeps the value
            // positive when the position lies on the other side of the start.
            const int n = w->cineLast - w->cineFirst + 1;
            const int a = w->firstVisible;
            int advanced = 0;
            if (w->cineMode == 0 || w->cineMode == 2)
                advanced = a - w->cinePlayedFrom + (a < w->cinePlayedFrom ? n : 0);
            else
                advanced = w->cinePlayedFrom - a + (a > w->cinePlayedFrom ? n : 0);
            status.progressMaximum = n;
            status.progressValue = advanced;
        } else {
            // With all images cached, speed is kept by skipping, so the share of skipped images is
            // shown in place of the measured rate.
            status.rate = StrFormat("dropped frames: %.1f%%", DroppedShare(w));
        }
    }
    warningShown_ = status.warningShown;
    dialog_->ApplyStatus(status);
}
