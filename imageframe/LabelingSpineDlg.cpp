/*
 * Shows a window of vertebra and group buttons and turns clicks into changes of the image frame's
 * vertebra selection. ShowForFrame comes first, as it sets the frame the other methods work on. A
 * click goes through OnCommand to the frame, then UpdateButtons makes the labeling tool current
 * and ShowTable reads the states back into the buttons. The dialog keeps no selection of its own,
 * and closing it only hides it.
 */
#include "imageframe/LabelingSpineDlg.h"

#include "display/AImagearea.h"
#include "imageframe/ImageFrame.h"
#include "imageframe/VertebraTable.h"
#include "platform/Notice.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QGuiApplication>

using platform::DialogControl;
using platform::DialogControlKind;

platform::DialogTemplate CLabelingSpineDlg::Layout()
{
    platform::DialogTemplate layout;
    layout.id = IDD;
    layout.width = 150;
    layout.height = 196;
    layout.caption = "Spine Labeling";
    layout.fontFace = "MS Sans Serif";
    // One column per group: the group button on top, its vertebrae below.
    struct Column {
        int first;
        int count;
        const char* title;
    };
    // First entry and number of entries; each column starts where the one before ends, 29 in all,
    // in the order of kVertebraIds. T3 is entry 7 + 2 = 9 and lands at x = 7 + 35 = 42, y = 25 +
    // 24 = 49.
    constexpr Column columns[] = {{0, 7, "C1-C7"}, {7, 12, "T1-T12"}, {19, 5, "L1-L5"}, {24, 5, "S1-S5"}};
    const CVertebraTable names;
    for (int c = 0; c < 4; ++c) {
        const int x = 7 + c * 35;
        layout.Add(kGroupIds[static_cast<std::size_t>(c)], DialogControlKind::Button, x, 7, 32, 14, columns[c].title);
        for (int i = 0; i < columns[c].count; ++i) {
            const int entry = columns[c].first + i;
            layout.Add(kVertebraIds[static_cast<std::size_t>(entry)], DialogControlKind::Button, x, 25 + i * 12, 32, 11,
                       names[entry].name);
        }
    }
    // The longest column, T1-T12, ends at 25 + 11 * 12 + 11 = 168, just above this button.
    layout.Add(IDC_CLOSE, DialogControlKind::Button, 93, 175, 50, 14, "Close");
    return layout;
}

CLabelingSpineDlg::CLabelingSpineDlg(QWidget* parent) : platform::ui::Dialog(Layout(), parent)
{
    setWindowFlag(Qt::Tool);
}

int CLabelingSpineDlg::GetVertebraSelectMode()
{
    // Shift is tested first, so it wins when Ctrl is held too.
    const Qt::KeyboardModifiers keys = QGuiApplication::keyboardModifiers();
    if (keys & Qt::ShiftModifier)
        return CVertebraTable::kRange;
    if (keys & Qt::ControlModifier)
        return CVertebraTable::kAdd;
    return CVertebraTable::kReplace;
}

bool CLabelingSpineDlg::ShowForFrame(CImageFrame* frame)
{
    m_pFrame = frame;
    if (frame == nullptr || !frame->IsActiveTreeStruct())
        return false;
    AImagearea* cell = frame->GetActiveImagearea();
    if (cell == nullptr)
        return false;
    if (!IsOpen() && !Create())
        return false;
    // The window is placed beside the image only the first time; later it opens where the user
    // left it.
    if (!m_bPlaced) {
        move(frame->ClientToScreen(QPoint(cell->x, cell->y)) + QPoint(5, 5));
        m_bPlaced = true;
    }
    // A Qt button takes a check mark only if it is checkable, and ShowTable depends on that.
    for (const int id : kVertebraIds)
        if (auto* button = qobject_cast<QAbstractButton*>(Item(id)))
            button->setCheckable(true);
    for (const int id : kGroupIds)
        if (auto* button = qobject_cast<QAbstractButton*>(Item(id)))
            button->setCheckable(true);
    show();
    return true;
}

void CLabelingSpineDlg::UpdateButtons()
{
    if (m_pFrame == nullptr)
        return;
    // Selecting the tool only when it is not current avoids starting it again at each click.
    if (m_pFrame->currentDrawingTool != CImageFrame::kToolLabelSpine)
        m_pFrame->SelectLabelSpineTool();
    ShowTable();
}

void CLabelingSpineDlg::ShowTable()
{
    if (m_pFrame == nullptr)
        return;
    for (std::size_t i = 0; i < kVertebraIds.size(); ++i) {
        if (auto* button = qobject_cast<QAbstractButton*>(Item(kVertebraIds[i])))
            button->setChecked(m_pFrame->GetVertebraButtonState(m_pFrame->Vertebrae()[static_cast<int>(i)].group,
                                                                static_cast<int>(i)));
    }
    constexpr int groups[] = {CVertebraTable::kCervical, CVertebraTable::kThoracic, CVertebraTable::kLumbar,
                              CVertebraTable::kSacral};
    for (std::size_t g = 0; g < kGroupIds.size(); ++g) {
        if (auto* button = qobject_cast<QAbstractButton*>(Item(kGroupIds[g])))
            button->setChecked(m_pFrame->GetVertebraButtonState(groups[g], -1));
    }
}

void CLabelingSpineDlg::HideDialog()
{
    hide();
}

void CLabelingSpineDlg::OnCommand(int id)
{
    if (m_pFrame == nullptr)
        return;
    if (id == IDC_CLOSE) {
        OnClose();
        return;
    }
    constexpr int groups[] = {CVertebraTable::kCervical, CVertebraTable::kThoracic, CVertebraTable::kLumbar,
                              CVertebraTable::kSacral};
    for (std::size_t i = 0; i < kVertebraIds.size(); ++i) {
        if (kVertebraIds[i] == id) {
            const int entry = static_cast<int>(i);
            m_pFrame->SetVertebraeSelected(m_pFrame->Vertebrae()[entry].group, GetVertebraSelectMode(), entry);
            // A click on a checkable button flips its own mark, so the marks are read back from
            // the frame, which also shows what a range or replace did to other buttons.
            UpdateButtons();
            return;
        }
    }
    for (std::size_t g = 0; g < kGroupIds.size(); ++g) {
        if (kGroupIds[g] == id) {
            // Entry -1 stands for the whole group, here and in GetVertebraButtonState.
            m_pFrame->SetVertebraeSelected(groups[g], GetVertebraSelectMode(), -1);
            UpdateButtons();
            return;
        }
    }
}

void CLabelingSpineDlg::OnClose()
{
    HideDialog();
    if (m_pFrame != nullptr) {
        // The tool is left only if it is still current, so a drawing tool chosen meanwhile stays
        // selected.
        if (m_pFrame->currentDrawingTool == CImageFrame::kToolLabelSpine)
            m_pFrame->LeaveLabelSpineTool();
        m_pFrame->ShowAnnotationsToolbar();
    }
}

void CLabelingSpineDlg::OnCancel()
{
    OnClose();
}

void CLabelingSpineDlg::closeEvent(QCloseEvent* event)
{
    // The close box hides the window; it is made once and kept.
    event->ignore();
    OnClose();
}
