#pragma once
// What the option pages share: a number box beside its arrows (the box read-only, painted in
// the window colour, the number kept in the box as the arrows move it) and check boxes that mark
// their page modified when the user clicks them.

#include "platform/DialogTemplate.h"

#include <functional>
#include <initializer_list>

namespace platform::ui {
class PropertyPage;
}

namespace optionpages {

// Adds the read-only box `editId` and the arrows `spinId` to the layout at (x, y).
void AddNumberBox(platform::DialogTemplate& layout, int editId, int spinId, int x, int y, int width);
// Sets the range and the number; `onChange` runs when the user moves the arrows.
void SetUpNumberBox(platform::ui::PropertyPage& page, int editId, int spinId, int minimum, int maximum, int value,
                    std::function<void()> onChange);
int NumberBoxValue(const platform::ui::PropertyPage& page, int spinId, int fallback);
// Each check box of the list marks the page modified when clicked.
void MarkModifiedOnClick(platform::ui::PropertyPage& page, std::initializer_list<int> ids);
void SetChecked(const platform::ui::PropertyPage& page, int id, bool checked);
bool IsChecked(const platform::ui::PropertyPage& page, int id);

}  // namespace optionpages
