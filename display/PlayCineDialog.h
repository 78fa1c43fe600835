#pragma once
// The cine player's two dialogs: "Play Cine" (260, modeless, on top of the other windows) and
// "Cine Settings" (264, modal). Both are Qt widgets built from templates; their controls are
// found by id. The player keeps the logic; the dialog shows what the player tells it and calls
// the player's commands when the user acts.

#include "display/PlayCineCtrl.h"

#include <QDialog>
#include <QIcon>
#include <QPixmap>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QTimer;

// What the controls of dialog 260 show (UpdateControls).
struct CineDialogState {
    bool windowEnabled = false;  // Play, Pause, Stop, slider and rate combo
    bool play = false;
    bool pause = false;
    bool settingsEnabled = false;
    bool allEnabled = false;  // Pause All, Stop All
    bool pauseAllTicked = false;
};

// The status texts (UpdateStatus).
struct CineStatusTexts {
    std::string start;
    std::string end;
    std::string mode;
    std::string rate;
    bool bufferingShown = false;
    bool progressShown = false;
    bool warningShown = false;
    bool tooLarge = false;
    int progressMaximum = 0;
    int progressValue = 0;
};

// The pictures of the dialog: icons 281 (stop), 282 (play), 283 (pause) and the 25 x 23 "too
// large" warning (bitmap 398, red as the transparent colour).
namespace cinepictures {
QIcon Icon(int id);
QPixmap WarningBitmap();
}  // namespace cinepictures

class PlayCineCtrl::Dlg {
public:
    explicit Dlg(PlayCineCtrl& player);
    ~Dlg();
    Dlg(const Dlg&) = delete;
    Dlg& operator=(const Dlg&) = delete;

    QDialog* Widget() const { return dialog_.get(); }
    QWidget* Control(int id) const;
    void CentreOnCursor();
    void ShowDialog();
    void ClearPresets();
    void SetPresets(const std::vector<std::string>& texts);
    std::string SelectedPresetText() const;
    void SetRateText(const std::string& text);
    std::string RateText() const;
    void SetSliderPosition(int position);
    int SliderPosition() const;
    bool PauseAllTicked() const;
    void ApplyState(const CineDialogState& state);
    void ApplyStatus(const CineStatusTexts& status);
    QLabel* WarningPicture() const { return warning_; }

private:
    class Widget_;
    PlayCineCtrl& player_;
    std::unique_ptr<QDialog> dialog_;
    QLabel* warning_ = nullptr;  // owned by the dialog
    QTimer* refresh_ = nullptr;  // owned by the dialog
};

// "Cine Settings" for one window: start and end frame (1-based) and the play mode.
class CineSettingsDlg : public QDialog {
public:
    static constexpr int kDialogId = 264;
    static constexpr int IDC_START = 1087;
    static constexpr int IDC_END = 1088;
    static constexpr int IDC_MODE = 1089;
    static constexpr int IDC_START_SPIN = 1090;
    static constexpr int IDC_END_SPIN = 1091;
    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;

    CineSettingsDlg(AWindow* window, QWidget* parent);

    int Start() const { return start_; }
    int End() const { return end_; }
    int Mode() const;
    void SetMode(int mode);
    // A step of a spin control: applied (true) only when the new value is acceptable.
    bool SpinStart(int delta);
    bool SpinEnd(int delta);
    // A field losing the focus: an unacceptable value is replaced.
    void KillFocusStart();
    void KillFocusEnd();
    // The window takes the range and the mode.
    void Apply();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ReadFields();
    void ShowFields();

    AWindow* window_;  // not owned
    int cells_ = 0;
    int start_ = 1;
    int end_ = 1;
    int startSpin_ = 0;
    int endSpin_ = 0;
};
