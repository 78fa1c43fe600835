/*
 * Runs a progress window whose counters work with or without a window on screen. Start resets the
 * counters, makes or reuses the window and sets up to two timers: one for the delayed showing, one
 * for refreshing the description. OffsetPos and StepAndCheckDone advance the count, and the bar
 * follows while the window is open. The cancel button and OnCancel both lead to CancelPressed,
 * which sets the flag, ends the window and then tells the parent.
 */
#include "imageframe/BasicProgressDlg.h"

#include "foundation/Log.h"
#include "platform/Notice.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QWidget>

#include <exception>
#include <utility>

platform::DialogTemplate CBasicProgressDlg::Layout()
{
    platform::DialogTemplate layout;
    layout.id = IDD;
    layout.width = 231;
    layout.height = 61;
    layout.fontFace = "MS Sans Serif";
    layout.pointSize = 8;
    using platform::DialogControlKind;
    layout.Add(IDC_DESCRIPTION, DialogControlKind::Label, 7, 7, 217, 16, "Progress description",
               platform::ControlStyle::MultiLine);
    layout.Add(IDC_PROGRESS, DialogControlKind::ProgressBar, 7, 26, 217, 10);
    layout.Add(IDC_CANCEL_BUTTON, DialogControlKind::Button, 174, 41, 50, 14, "Cancel");
    return layout;
}

CBasicProgressDlg::CBasicProgressDlg() : CBasicProgressDlg(Layout(), IDC_DESCRIPTION, {IDC_PROGRESS, IDC_CANCEL_BUTTON})
{}

CBasicProgressDlg::CBasicProgressDlg(platform::DialogTemplate layout, int textId, std::vector<int> moveIds,
                                     QWidget* parent)
    : CResizableDlg(std::move(layout), textId, std::move(moveIds), parent), m_timers(this)
{
    m_timers.OnMessage(platform::WM_TIMER, [this](platform::WPARAM id, platform::LPARAM) {
        OnTimer(id);
        return platform::LRESULT{0};
    });
}

CBasicProgressDlg::~CBasicProgressDlg()
{
    // Ends the timer window first, as its handler calls back into this object.
    m_timers.DestroyHandle();
}

void CBasicProgressDlg::Start(platform::MessageWindow* parent, int range, bool delayed, bool resetOnly)
{
    try {
        m_nMax = range;
        m_nPos = 0;
        m_bCancelled = false;
        // A reset touches only the counters and the flag; the bar, the texts and the remembered
        // parent stay as they were.
        if (resetOnly)
            return;
        m_parent = parent != nullptr ? parent->Handle() : platform::WindowHandle::Null;
        if (!IsOpen()) {
            QWidget* owner = parent != nullptr ? parent->Widget() : nullptr;
            // Qt's setParent without flags would turn the dialog into an embedded child, so the
            // flags are passed again with Qt::Dialog.
            if (owner != nullptr && parentWidget() != owner)
                setParent(owner, windowFlags() | Qt::Dialog);
            // If no window can be made, the counters are already set, so stepping still works.
            if (!Create(false))
                return;
        }
        if (auto* bar = qobject_cast<QProgressBar*>(Item(IDC_PROGRESS))) {
            // A negative range becomes 0, and Qt draws a bar from 0 to 0 as a busy indicator.
            bar->setRange(0, std::max(0, range));
            bar->setValue(0);
        }
        setWindowTitle(QString::fromStdString(m_strCaption));
        if (auto* text = qobject_cast<QLabel*>(Item(IDC_DESCRIPTION)))
            text->setText(QString::fromStdString(m_strDescription));
        // The height must be final before centring, which uses it.
        AdjustHeight();
        CentreOverParent();
        if (delayed)
            m_timers.SetTimer(kShowTimer, 500);
        else
            show();
        if (!m_strDescription.empty())
            m_timers.SetTimer(kTextTimer, 1000);
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CBasicProgressDlg::Start: %s", e.what());
    }
}

void CBasicProgressDlg::OffsetPos(int step)
{
    m_nPos += step;
    if (!IsOpen())
        return;
    // Only the bar is clamped: at position 12 of 10 it shows 10 while GetPos returns 12.
    if (auto* bar = qobject_cast<QProgressBar*>(Item(IDC_PROGRESS)))
        bar->setValue(std::clamp(m_nPos, bar->minimum(), bar->maximum()));
}

void CBasicProgressDlg::StepAndCheckDone(bool& done)
{
    OffsetPos(1);
    // Written on each call, so an earlier true can be overwritten. With a maximum of 3, the third
    // step from 0 sets it.
    done = m_nPos >= m_nMax;
}

void CBasicProgressDlg::DestroyWindowIfAlive()
{
    // Stopped first so that a pending delayed showing cannot bring the window up after it has
    // ended.
    m_timers.KillTimer(kShowTimer);
    m_timers.KillTimer(kTextTimer);
    if (IsOpen())
        EndDialog(platform::IDCANCEL);
    hide();
}

void CBasicProgressDlg::OnTimer(platform::WPARAM id)
{
    try {
        if (id == kShowTimer) {
            // Timers repeat until killed; this one is needed once.
            m_timers.KillTimer(kShowTimer);
            if (IsOpen())
                show();
        } else if (id == kTextTimer && IsOpen()) {
            UpdateText();
            if (auto* text = qobject_cast<QLabel*>(Item(IDC_DESCRIPTION)))
                text->setText(QString::fromStdString(m_strDescription));
            AdjustHeight();
        }
    } catch (const std::exception& e) {
        VQ_LOG(LOG_ERROR, "Exception in CBasicProgressDlg::OnTimer: %s", e.what());
    }
}

void CBasicProgressDlg::OnCommand(int id)
{
    if (id == IDC_CANCEL_BUTTON)
        CancelPressed();
    else
        CResizableDlg::OnCommand(id);
}

void CBasicProgressDlg::OnCancel()
{
    // Esc and the close box cancel as the button does.
    CancelPressed();
}

void CBasicProgressDlg::CancelPressed()
{
    m_bCancelled = true;
    // The window goes first, so that the owner's handler finds it gone.
    DestroyWindowIfAlive();
    // SendMessage waits for the parent's handler, which already sees IsCancelled as true.
    if (m_nCancelMessage != 0 && m_parent != platform::WindowHandle::Null)
        platform::SendMessage(m_parent, m_nCancelMessage, 0, 0);
}

void CBasicProgressDlg::CentreOverParent()
{
    QRect area;
    // The parent may be an inner widget, so its top-level window is the one measured.
    if (const QWidget* owner = parentWidget())
        area = owner->window()->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isEmpty())
        return;
    // An owner at left 100 and 800 wide puts a 300 wide dialog at 100 + 250 = 350. A dialog larger
    // than the area overhangs equally on both sides.
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
}
