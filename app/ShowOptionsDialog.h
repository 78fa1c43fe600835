#pragma once
// CShowOptionsDialog: "Show", the image area's display options. "All" and "None" check or clear
// every box and lock them; "User Define" shows and unlocks the dialog's own flags again. OK
// reads the boxes into the flags.

#include "platform/ui/Dialog.h"

class CShowOptionsDialog : public platform::ui::Dialog {
public:
    static constexpr int IDD = 310;
    static constexpr int kAll = 1185;
    static constexpr int kNone = 1186;
    static constexpr int kUserDefine = 1187;
    static constexpr int kGroup = 1188;
    static constexpr int kPresentationState = 1193;
    static constexpr int kOverlays = 1521;
    static constexpr int kKeyNotes = 1300;
    static constexpr int kImageLabels = 1189;
    static constexpr int kStatusIcons = 1190;
    static constexpr int kScoutLines = 1192;
    static constexpr int kSmoothZoomSlider = 1249;

    explicit CShowOptionsDialog(QWidget* parent = nullptr);

    bool m_bStatusIcons = false;
    bool m_bScoutLines = false;
    bool m_bPresentationState = false;
    bool m_bKeyNotes = false;
    bool m_bImageLabels = false;
    bool m_bSmoothZoomSlider = false;
    bool m_bOverlays = false;
    bool m_bCarried = false;  // carried through the dialog unchanged
    bool m_bAll = false;
    bool m_bNone = false;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::ui::DataExchange& exchange) override;
    void OnCommand(int id) override;

private:
    void UpdateCheckBoxes();
    void EnableBoxes(bool enable);
};
