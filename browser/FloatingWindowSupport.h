#pragma once
// What the two floating windows share: their HTML pane made by the dialog build, and the
// program's folders whose documents their "Open" links may hand to the desktop.

#include "platform/DialogTemplate.h"

#include <string>

namespace floatingwindow {

// A build whose Custom control "HtmlPane" is a platform::HtmlPane named `accessibleName` and
// whose "TabBar" is a QTabBar.
platform::DialogBuildOptions BuildOptions(const std::string& accessibleName);
// The cache's image folder (reports and attachments live there) and the folder the attachments
// are extracted to.
void RegisterDocumentFolders();

}  // namespace floatingwindow
