#pragma once
// "Spine Labeling" (layout 300): the small modeless window of spine labelling, one push-like
// button per vertebra and per group. Its frame keeps the table of picked vertebrae; the
// buttons show that table.

#include "platform/ui/Dialog.h"

#include <array>

class CImageFrame;

class CLabelingSpineDlg : public platform::ui::Dialog {
public:
    static constexpr int IDD = 300;
    static constexpr int IDC_CLOSE = 8;
    // The vertebra buttons in spinal order, C1 to S5.
    static constexpr std::array<int, 29> kVertebraIds = {1132, 1072, 1073, 1074, 1075, 1076, 1091, 1079, 1081, 1092,
                                                         1093, 1094, 1095, 1096, 1097, 1098, 1099, 1100, 1101, 1133,
                                                         1080, 1082, 1083, 1084, 1134, 1085, 1086, 1087, 1088};
    // The group buttons "C1-C7", "T1-T12", "L1-L5", "S1-S5".
    static constexpr std::array<int, 4> kGroupIds = {1077, 1078, 1089, 1090};

    explicit CLabelingSpineDlg(QWidget* parent = nullptr);

    static platform::DialogTemplate Layout();

    // Binds the dialog to the frame and shows it beside the frame's active cell; false when the
    // frame has no complete active chain or no active cell.
    bool ShowForFrame(CImageFrame* frame);
    // The frame's tool becomes spine labelling, and the buttons show the frame's table.
    void UpdateButtons();
    // The buttons show the frame's table; the tool stays as it is.
    void ShowTable();
    void HideDialog();
    CImageFrame* Frame() const { return m_pFrame; }

    // 1 with Shift held, else 2 with Ctrl, else 0.
    static int GetVertebraSelectMode();

protected:
    void OnCommand(int id) override;
    void OnCancel() override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnClose();

    CImageFrame* m_pFrame = nullptr;  // not owned
    bool m_bPlaced = false;
};
