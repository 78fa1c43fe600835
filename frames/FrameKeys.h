#pragma once
// The frame's key table: which key runs which command of the frame. The keys with Ctrl or Alt
// and the F-keys act in every widget of the frame except where text is typed; the keys
// without modifier act only while the image frame has the focus, so that they type text (or
// move in a list) everywhere else. The menus show each key beside its command.

#include "platform/Types.h"
#include "platform/ui/AcceleratorTable.h"

#include <QKeyCombination>
#include <QPointer>
#include <QWidget>

#include <vector>

// The keys of the whole frame window.
const std::vector<platform::ui::Accelerator>& FrameKeyTable();
// The keys without modifier, for the image frame only.
const std::vector<platform::ui::Accelerator>& ImageFrameKeyTable();
// The key of a command in either table; an empty combination when it has none.
QKeyCombination FrameKeyFor(platform::UINT id);

// The plain keys' table: like the frame's, but only while the focus lies inside `area` (the
// image frame's window); elsewhere the key goes on to the focused widget.
class CImageFrameKeyTable : public platform::ui::AcceleratorTable {
public:
    CImageFrameKeyTable(QWidget* frame, QWidget* area, platform::ui::CommandRouter& router);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    platform::ui::CommandRouter& router_;
    QPointer<QWidget> area_;
};
