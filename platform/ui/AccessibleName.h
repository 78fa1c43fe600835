#pragma once
// Accessible names of the controls the platform layer builds, so that assistive tools (and the
// end-to-end tests over AT-SPI) find every control by a name: its caption, else the label
// placed before it, else "control <id>".

#include <string>

class QAction;
class QWidget;

namespace platform::ui {

// The caption as shown: "&&" becomes "&", a single '&' (the mnemonic mark) goes.
std::string StripMnemonic(const std::string& caption);

// The caption without its mnemonic, else the label's, else "control <id>"; blanks around them
// do not count.
std::string AccessibleNameFor(const std::string& caption, const std::string& labelBefore, int id);

void SetAccessibleName(QWidget& widget, const std::string& caption, const std::string& labelBefore, int id);

// An action without a text (an icon-only toolbar button) gets "control <id>" as its text, which
// its menu item and tool button report as their name; an action with a text keeps it.
void EnsureAccessibleName(QAction& action, int id);

}  // namespace platform::ui
