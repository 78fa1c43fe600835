#pragma once
// CIconTextButton: one button of the monitor selection view: a monitor (its number beside a
// monitor or disc icon, a check mark on the frame's own monitor) or the narrow link between two
// monitors. It toggles on a click of the view and draws its toggle state as a pressed, grey
// button on the style's bevel.

#include "platform/ui/IconTextButton.h"

#include <QFont>

#include <string>

class FrameLink;

class CIconTextButton : public platform::IconTextButton {
public:
    explicit CIconTextButton(QWidget* parent = nullptr);

    // Sets the icon id, the text, the place and the control id, and shows the button.
    void Create(const std::string& text, int iconId, const QRect& rect, int id);
    // Inverts the toggle state and repaints.
    void Toggle();

    int GetIconId() const { return m_nIconId; }
    void SetIconId(int id);
    int GetId() const { return m_nId; }

    bool m_bSelected = false;
    bool m_bOwnMonitor = false;
    FrameLink* m_pMonitorFrame = nullptr;  // none for a link button
    const QFont* m_pFont = nullptr;        // the view's font; none: the parent's

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nIconId = 0;
    int m_nId = 0;
};
