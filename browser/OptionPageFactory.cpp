/*
 * Makes option pages from their class names through one constant table. The look-up and the list
 * of names both walk that table, so a new page needs one row there and its include.
 */
#include "browser/OptionPageFactory.h"

#include "browser/EditGeneralOptions.h"
#include "browser/EditShowOptionsDlg.h"
#include "browser/EditWindowsPreset.h"

#include <memory>

namespace {

struct OptionPageEntry {
    const char* className;
    std::unique_ptr<platform::ui::PropertyPage> (*create)();
};

// Gives the makers of different page types one signature, so that they fit the table as plain
// function pointers.
template <class Page>
std::unique_ptr<platform::ui::PropertyPage> MakeOptionPage()
{
    return std::make_unique<Page>();
}

constexpr OptionPageEntry kOptionPages[] = {
    {"EditGeneralOptions", &MakeOptionPage<EditGeneralOptions>},
    {"EditShowOptionsDlg", &MakeOptionPage<EditShowOptionsDlg>},
    {"CEditWindowsPreset", &MakeOptionPage<CEditWindowsPreset>},
};

}  // namespace

std::unique_ptr<platform::ui::PropertyPage> CreateOptionPage(const std::string& className)
{
    // The name has to match exactly, including case.
    for (const OptionPageEntry& entry : kOptionPages)
        if (className == entry.className)
            return entry.create();
    return nullptr;
}

std::vector<std::string> OptionPageClassNames()
{
    std::vector<std::string> names;
    for (const OptionPageEntry& entry : kOptionPages)
        names.emplace_back(entry.className);
    return names;
}
