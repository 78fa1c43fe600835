#pragma once
// A frame's keyboard shortcuts: a table of keys and command ids. The table watches the key
// presses meant for its frame window (for any widget inside it) before the focused widget
// sees them, as the message loop's translation did, and runs the command through the
// frame's router as a command from the keyboard. A key is left to the widget while the focus
// is in a place that types: a line edit, a text edit, an editable combo box or a spin box.
//
// Not QShortcut: a shortcut would also fire while the user types into those places, and
// the command would not pass the router's check. GUI thread only.

#include "platform/Types.h"

#include <QKeyCombination>
#include <QObject>

#include <vector>

class QWidget;

namespace platform::ui {

class CommandRouter;

struct Accelerator {
    QKeyCombination key;
    UINT id = 0;
};

class AcceleratorTable : public QObject {
public:
    // Watches the keys of `frame`'s window; lives as long as the frame (its child).
    AcceleratorTable(QWidget* frame, CommandRouter& router, std::vector<Accelerator> table = {});
    ~AcceleratorTable() override;

    void SetTable(std::vector<Accelerator> table) { table_ = std::move(table); }
    const std::vector<Accelerator>& Table() const { return table_; }

    // The command of `key`, or 0.
    UINT CommandFor(QKeyCombination key) const;

    // True for the widgets where a key types rather than commands.
    static bool TakesTyping(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* frame_;
    CommandRouter& router_;
    std::vector<Accelerator> table_;
};

}  // namespace platform::ui
