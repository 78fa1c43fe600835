#pragma once
// The process-wide hook that answers Dialog::DoModal in tests: after OnInitDialog the dialog is
// handed to a script (types into fields, presses buttons) instead of waiting for a person. A
// dialog that a worker opens through RunModalOnGuiThread is answered the same way, on the GUI
// thread.

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace platform::ui {

class Dialog;

// Runs with the dialog open after OnInitDialog; the dialog ends when the script makes it end
// (PressButton, EndDialog). A dialog still open after its script ends with IDCANCEL.
using ModalScript = std::function<void(Dialog&)>;

// The hook DoModal asks; true when it answered the dialog. An empty function removes it.
using ModalHook = std::function<bool(Dialog&)>;
void SetModalHook(ModalHook hook);
// Runs the installed hook; false when none is installed (the dialog then runs for real).
bool AnswerModalByHook(Dialog& dialog);

// For tests: installs itself as the hook for its lifetime. Each DoModal of a template id takes
// the next script queued for that id; a dialog without a script left is cancelled (IDCANCEL).
// Records every template id shown, in order.
class ScriptedDialogAnswerer {
public:
    ScriptedDialogAnswerer();
    ~ScriptedDialogAnswerer();
    ScriptedDialogAnswerer(const ScriptedDialogAnswerer&) = delete;
    ScriptedDialogAnswerer& operator=(const ScriptedDialogAnswerer&) = delete;

    void Answer(int templateId, ModalScript script);
    // A script that only presses the button `buttonId`.
    void Press(int templateId, int buttonId);

    std::vector<int> Shown() const;

private:
    bool Run(Dialog& dialog);

    mutable std::mutex mutex_;  // guards scripts_ and shown_
    std::map<int, std::deque<ModalScript>> scripts_;
    std::vector<int> shown_;
};

}  // namespace platform::ui
