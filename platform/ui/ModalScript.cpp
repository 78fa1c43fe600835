/*
 * Lets a process-wide hook answer modal dialogs in place of a person. ScriptedDialogAnswerer
 * installs itself as that hook for its lifetime, and keeps a queue of scripts per template id,
 * used up in order of arrival. Neither lock is held while a hook or script runs, so those may open
 * further dialogs.
 */
#include "platform/ui/ModalScript.h"

#include "platform/ui/Dialog.h"

#include <memory>
#include <utility>

namespace platform::ui {
namespace {

std::mutex& HookMutex()
{
    static std::mutex m;
    return m;
}
// Shared so that a dialog being answered keeps its hook while another is installed.
std::shared_ptr<const ModalHook>& Hook()
{
    static std::shared_ptr<const ModalHook> hook;
    return hook;
}

}  // namespace

void SetModalHook(ModalHook hook)
{
    std::shared_ptr<const ModalHook> installed;
    if (hook)
        installed = std::make_shared<const ModalHook>(std::move(hook));
    std::lock_guard lock(HookMutex());
    // The old hook moves into the local, which is declared before the lock and so released after
    // it: its destructor runs outside the mutex.
    Hook().swap(installed);
}

bool AnswerModalByHook(Dialog& dialog)
{
    std::shared_ptr<const ModalHook> hook;
    {
        std::lock_guard lock(HookMutex());
        // The copied pointer keeps the hook object alive through the call, even if it is replaced
        // meanwhile.
        hook = Hook();
    }
    return hook != nullptr && (*hook)(dialog);
}

ScriptedDialogAnswerer::ScriptedDialogAnswerer()
{
    SetModalHook([this](Dialog& dialog) { return Run(dialog); });
}

ScriptedDialogAnswerer::~ScriptedDialogAnswerer()
{
    SetModalHook({});
}

void ScriptedDialogAnswerer::Answer(int templateId, ModalScript script)
{
    std::lock_guard lock(mutex_);
    scripts_[templateId].push_back(std::move(script));
}

void ScriptedDialogAnswerer::Press(int templateId, int buttonId)
{
    Answer(templateId, [buttonId](Dialog& dialog) { dialog.PressButton(buttonId); });
}

std::vector<int> ScriptedDialogAnswerer::Shown() const
{
    std::lock_guard lock(mutex_);
    return shown_;
}

bool ScriptedDialogAnswerer::Run(Dialog& dialog)
{
    ModalScript script;
    {
        std::lock_guard lock(mutex_);
        shown_.push_back(dialog.TemplateId());
        auto it = scripts_.find(dialog.TemplateId());
        if (it != scripts_.end() && !it->second.empty()) {
            // Each script serves one dialog: two queued for the same template answer its first and
            // second showing.
            script = std::move(it->second.front());
            it->second.pop_front();
        }
    }
    // The script runs unlocked: it may open a nested dialog.
    if (script)
        script(dialog);
    // A dialog with no script left also counts as answered, and is still recorded in shown_.
    return true;
}

}  // namespace platform::ui
