#pragma once
// The option pages made by their class names, as the options sheet lists them.

#include <memory>
#include <string>
#include <vector>

namespace platform::ui {
class PropertyPage;
}

// A new page of that class ("EditGeneralOptions", "EditShowOptionsDlg", "CEditWindowsPreset"),
// or null for a name the table does not know.
std::unique_ptr<platform::ui::PropertyPage> CreateOptionPage(const std::string& className);
// The class names of the table, in its order.
std::vector<std::string> OptionPageClassNames();
