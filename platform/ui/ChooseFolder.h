#pragma once
// The folder chooser (the shell's "browse for folder"): a dialog in which a person picks a
// folder. Tests, and runs without a person, install a chooser that answers instead.

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace platform {

// The chosen folder with "/" separators and no trailing "/" (except the root), or none when
// the person cancelled. `startFolder` is where the dialog opens ("" for the home folder).
std::optional<std::string> ChooseFolder(QWidget* parent, const std::string& title, const std::string& startFolder);

// Answers ChooseFolder instead of the dialog (it gets the title and the start folder); an
// empty function restores the dialog.
using FolderChooser =
    std::function<std::optional<std::string>(const std::string& title, const std::string& startFolder)>;
void SetFolderChooser(FolderChooser chooser);

}  // namespace platform
