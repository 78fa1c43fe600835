/*
 * Asks for a folder, through an installed chooser if there is one and through Qt's dialog
 * otherwise, and brings both answers into the same form.
 */
#include "platform/ui/ChooseFolder.h"

#include <QDir>
#include <QFileDialog>

namespace platform {
namespace {

FolderChooser& InstalledFolderChooser()
{
    static FolderChooser chooser;
    return chooser;
}

}  // namespace

std::optional<std::string> ChooseFolder(QWidget* parent, const std::string& title, const std::string& startFolder)
{
    std::optional<std::string> chosen;
    if (InstalledFolderChooser()) {
        chosen = InstalledFolderChooser()(title, startFolder);
    } else {
        const QString folder = QFileDialog::getExistingDirectory(
            parent, QString::fromStdString(title),
            startFolder.empty() ? QDir::homePath() : QString::fromStdString(startFolder), QFileDialog::ShowDirsOnly);
        if (!folder.isEmpty())
            chosen = folder.toStdString();
    }
    // An empty answer counts as a cancel, whichever chooser gave it.
    if (!chosen || chosen->empty())
        return std::nullopt;
    std::string folder = QDir::fromNativeSeparators(QString::fromStdString(*chosen)).toStdString();
    // "/data/a//" becomes "/data/a"; the size test keeps "/" from becoming empty.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

void SetFolderChooser(FolderChooser chooser)
{
    InstalledFolderChooser() = std::move(chooser);
}

}  // namespace platform
