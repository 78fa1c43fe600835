#pragma once
// PlayCineCtrl: the cine player. One object for the whole program; its modeless "Play Cine"
// dialog is created on first use and controls the current series window, while any number of
// windows play at once. Each playing window has its own precise timer on the GUI thread (first
// tick 300 ms after the start, then every trunc(1000 / rate) ms); a tick steps the window by as
// many images as the last frame took periods and redraws its cell through the view tree. The
// clock is injected (steady milliseconds) so that the pacing can be driven by tests.
//
// GUI thread only: the view tree and Qt's widgets allow nothing else, so the player's and the
// windows' locks of the design are assertions that the caller is on the GUI thread.

#include "platform/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AImagearea;
class AStudy;
class AWindow;
class CineSettingsDlg;
class QDialog;
class QWidget;

// Control ids of the "Play Cine" dialog.
namespace cinedlg {
inline constexpr int kDialogId = 260;
inline constexpr int IDC_PLAY = 1086;
inline constexpr int IDC_PAUSE = 1087;
inline constexpr int IDC_STOP = 1081;
inline constexpr int IDC_PAUSE_ALL = 1088;
inline constexpr int IDC_STOP_ALL = 1078;
inline constexpr int IDC_SETTINGS = 1084;
inline constexpr int IDC_RATE_SLIDER = 1082;
inline constexpr int IDC_RATE_COMBO = 1083;
inline constexpr int IDC_BUFFERING = 1551;
inline constexpr int IDC_PROGRESS = 1550;
inline constexpr int IDC_START_FRAME = 1094;
inline constexpr int IDC_END_FRAME = 1095;
inline constexpr int IDC_MODE = 1096;
inline constexpr int IDC_RATE_TEXT = 1097;
inline constexpr int kRefreshTimerId = 133;
inline constexpr int kRefreshPeriodMs = 500;
}  // namespace cinedlg

class PlayCineCtrl {
public:
    using Clock = std::function<std::uint32_t()>;

    PlayCineCtrl();
    virtual ~PlayCineCtrl();
    PlayCineCtrl(const PlayCineCtrl&) = delete;
    PlayCineCtrl& operator=(const PlayCineCtrl&) = delete;

    // The program's player.
    static PlayCineCtrl& Instance();

    // The clock the player steps by (steady milliseconds; platform::GetTickCount by default).
    void SetClock(Clock clock);
    std::uint32_t Now() const;

    // ---- operations the frames call ----------------------------------------------------------
    // Creates the dialog when needed and makes the window current; a non-zero mode centres the
    // dialog on the mouse cursor (pop-up).
    void Show(AWindow* window, int mode);
    void Initialize(AWindow* window);
    void Close(AWindow* window);
    void CloseForSeries(AWindow* window) { Close(window); }
    void TogglePlay();
    // Stops every window at once; each gets its stopped step now. Returns without waiting.
    void StopAllAndWait();
    bool IsCreated() const;
    // Destroys the dialog (RWM_DESTROY_CINE_MSG with a non-zero wParam).
    void DestroyDialog();
    int GetPlayedWindowsCount() const;
    void GetPlaybackStates(int& played, int& paused, int& stopped) const;
    void MarkSeriesTooLarge();
    bool IsLinkedPlaySeries(AWindow* window) const;
    bool IsValidWindowForCine(AWindow* window) const;
    bool IsValidWindowForRender(AWindow* window) const;
    // Copies the requested pause state into the current window's cine state.
    void SyncPauseState(bool paused);

    // ---- dialog commands ----------------------------------------------------------------------
    void OnPlay();
    void OnPause();
    void OnStop();
    void OnPauseAll();
    void OnStopAll();
    void OnSettings();
    void OnHScroll();
    void OnSelchangeFrameRatePreset();
    void OnKillfocusFrameRatePreset();

    // ---- frame rate -----------------------------------------------------------------------------
    void SetFrameRate(double rate);
    // "%.1f" without a trailing ".0"; above 10 the nearest integer first (halves upwards).
    static std::string FormatFrameRate(double rate);
    // " (real speed)", " (half speed)", " (quarter speed)" or empty (exact comparisons).
    static std::string GetSpeedText(double rate, double recommended);
    // The preset texts for a recommended rate (0: none).
    static std::vector<std::string> RatePresetTexts(double recommended);
    // The number at the start of a text (0 when none).
    static double LeadingNumber(const std::string& text);

    // ---- stepping (the window's timer calls these) ------------------------------------------
    void TimerCallback(AWindow* window);
    void OnMMTimer(AWindow* window);
    void SetNextFrame(AWindow* window);
    void RenderWindow(AWindow* window);
    bool PrepareWindowForPlaying(AWindow* window);
    void StartWindowTimer(AWindow* window);
    void StopWindowTimer(AWindow* window);
    void InitCineRange(AWindow* window);
    // A window showing one multi-frame series split over the windows of its study.
    bool IsSplitMultiFrameWindow(AWindow* window) const;
    // The cells a window plays: the gathered ones of a split series, else its own.
    std::vector<AImagearea*> GatherCells(AWindow* window) const;
    // The dropped share (percent) from the window's rings.
    static double DroppedShare(const AWindow* window);
    // The period of the window's timer in ms (0 without one) and whether it waits for its first tick.
    static int TimerPeriod(const AWindow* window, bool* firstPending = nullptr);

    // ---- controls -----------------------------------------------------------------------------
    void UpdateControls();
    void UpdateStatus();
    void FillRatePresets();
    AWindow* GetCurrentWindow() const { return current_; }
    const std::vector<AWindow*>& GetPlayedWindows() const { return played_; }
    // The dialog's widget (none before Show).
    QDialog* Dialog() const;
    QWidget* Control(int id) const;
    bool WarningShown() const { return warningShown_; }
    // The window's timer is gone (the window is going away): it leaves the played list.
    void ForgetWindow(AWindow* window);

    // The windows of a study's study format (by default the view tree's study format of the
    // study; without one the window's own viewer is used).
    std::function<std::vector<AWindow*>(AStudy*)> studyFormatWindows;
    // Runs the "Cine Settings" dialog, true on OK (modal by default; tests answer it).
    std::function<bool(CineSettingsDlg&)> settingsRunner;

public:
    class Dlg;

private:
    void AssertGuiThread() const;
    void RedrawWindow(AWindow* window);
    void RefreshScreen(AWindow* window);

    std::vector<AWindow*> played_;  // not owned
    AWindow* current_ = nullptr;    // not owned
    bool linked_ = false;
    bool closing_ = false;
    double rememberedRecommended_ = 0;
    double rememberedRate_ = 0;
    bool warningShown_ = false;
    Clock clock_;
    std::unique_ptr<Dlg> dialog_;
};

// The registered message that stops the player (wParam 0) or destroys its dialog (wParam 1),
// and its handler for the monitor frame.
platform::UINT RwmDestroyCine();
platform::LRESULT OnDestroyCineMessage(platform::WPARAM wParam, platform::LPARAM lParam);
// RWM_CINE_NOT_ENOUGH_MEMORY_MSG and its handler.
platform::UINT RwmCineNotEnoughMemory();
platform::LRESULT OnCineNotEnoughMemoryMessage(platform::WPARAM wParam, platform::LPARAM lParam);
