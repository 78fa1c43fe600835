/*
 * Supplies the dialog build with a factory for custom controls and registers document folders,
 * passing over those the settings leave empty.
 */
#include "browser/FloatingWindowSupport.h"

#include "config/DataFromINI.h"
#include "platform/Shell.h"
#include "platform/ui/HtmlPane.h"

#include <QTabBar>

namespace floatingwindow {

platform::DialogBuildOptions BuildOptions(const std::string& accessibleName)
{
    platform::DialogBuildOptions options;
    // The name is captured by value because the factory may run after this function has returned.
    // The new widgets belong to the dialog as their parent; null means this factory makes no
    // control of that class.
    options.factory = [accessibleName](QWidget& dialog, const platform::DialogControl& control) -> QWidget* {
        if (control.className == "HtmlPane")
            return new platform::HtmlPane(accessibleName, &dialog);
        if (control.className == "TabBar") {
            auto* tabs = new QTabBar(&dialog);
            tabs->setExpanding(false);
            tabs->setDrawBase(true);
            return tabs;
        }
        return nullptr;
    };
    return options;
}

void RegisterDocumentFolders()
{
    if (gDataFromINI == nullptr)
        return;
    for (const std::string& folder : {gDataFromINI->GetImageDirectoryFullPath(), gDataFromINI->GetTempFullPath()})
        if (!folder.empty())
            platform::RegisterAllowedFolder(folder);
}

}  // namespace floatingwindow
