#pragma once
// CMonitorSelectionFormView: the small view of a monitor frame that says on which monitors a
// study opened from the frame's lists is shown: one button per monitor frame of the program,
// a narrow link button between neighbours and "All" below them. The states live in the
// settings' selection store (one flag per frame and monitor, [GUI] MonitorSelection of the
// profile), so they survive a new log-in; the icons show which frames are in DICOMDIR mode.
// GUI thread only.

#include "browser/IconTextButton.h"

#include <QFont>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class FrameLink;
class QPushButton;

// One monitor frame of the program as the view needs it.
struct MonitorFrameEntry {
    FrameLink* frame = nullptr;
    bool dicomDirMode = false;
    bool mediumAsSource = false;  // in DICOMDIR mode with a medium opened as its source
};
// The program's monitor frames in order (the application's list).
using MonitorFrameSource = std::function<std::vector<MonitorFrameEntry>()>;

class CMonitorSelectionFormView : public QWidget {
public:
    static constexpr int IDD = 236;
    static constexpr int IDC_ALL = 1031;
    static constexpr int kFirstButtonId = 101;

    explicit CMonitorSelectionFormView(QWidget* parent = nullptr);
    ~CMonitorSelectionFormView() override;

    // The frame that holds the view, its index in the program's list and the list itself.
    void SetFrames(FrameLink* ownFrame, int ownFrameIndex, MonitorFrameSource frames);

    // (Re)makes the buttons for the program's monitor frames; false on a failure.
    bool InitButtons();
    // Every button's state from the selection store, then repainted.
    void UpdateButtonStates();
    // The icon of every monitor button from its frame's DICOMDIR mode.
    void UpdateButtonIcons();
    // The monitor buttons' states into the selection store.
    void StoreSelection();
    void ButtonClicked(int index);
    void SelectAll();
    // A button's command (101 + index) or "All"; false for any other id.
    bool OnCommand(int id);
    void LayoutButtons();

    int ButtonCount() const { return static_cast<int>(m_Buttons.size()); }
    CIconTextButton* Button(int index) const;
    QPushButton* AllButton() const { return m_pAll; }
    const QFont& ViewFont() const { return m_Font; }

    // The icon of a monitor button for a frame in that state.
    static int IconFor(const MonitorFrameEntry& entry);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* m_pAll = nullptr;
    QFont m_Font;
    std::vector<std::unique_ptr<CIconTextButton>> m_Buttons;
    FrameLink* m_pOwnFrame = nullptr;
    int m_nFrameIndex = 0;
    MonitorFrameSource m_Frames;
};
