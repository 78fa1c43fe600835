/*
 * Runs a template's dialog either modally (DoModal) or modeless (Create): both call Build, then
 * OnInitDialog, and EndDialog records result_ and clears open_. Button clicks, Enter, Esc and the
 * close box end up in OnOK, OnCancel or OnCommand, so a subclass changes behaviour by overriding
 * those. open_ is checked after OnInitDialog because that handler may already have ended the
 * dialog.
 */
#include "platform/ui/Dialog.h"

#include "platform/Notice.h"
#include "platform/PlatformLog.h"
#include "platform/Window.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/ModalScript.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVariant>

#include <exception>
#include <utility>

namespace platform::ui {

Dialog::Dialog(DialogTemplate dialogTemplate, QWidget* parent, DialogBuildOptions options)
    : QDialog(parent), template_(std::move(dialogTemplate)), options_(std::move(options))
{
    if (!template_.caption.empty())
        setWindowTitle(QString::fromStdString(template_.caption));
}

Dialog::~Dialog() = default;

bool Dialog::Build()
{
    // A second DoModal or Create reuses the controls; connecting again would run each handler
    // twice per click. After a failed build built_ stays false, so the next call tries again.
    if (built_)
        return true;
    // A dialog without controls of its own (a property sheet) lays out its own widgets.
    if (!template_.controls.empty() && !BuildDialogFromTemplate(*this, template_, options_))
        return false;
    built_ = true;
    for (const DialogControl& control : template_.controls) {
        if (control.id == IDC_STATIC)
            continue;
        auto* button = qobject_cast<QAbstractButton*>(Item(control.id));
        if (button == nullptr)
            continue;
        const int id = control.id;
        // Push buttons go through PressButton so that IDOK and IDCANCEL reach OnOK and OnCancel;
        // check boxes and radio buttons go straight to OnCommand. The clicked signal, unlike
        // toggled, is not emitted by setChecked, so filling the controls triggers no command.
        if (qobject_cast<QPushButton*>(button) != nullptr)
            connect(button, &QAbstractButton::clicked, this, [this, id] { PressButton(id); });
        else
            connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    }
    return true;
}

void Dialog::FocusFirstControl()
{
    for (const DialogControl& control : template_.controls) {
        QWidget* widget = Item(control.id);
        // isHidden() rather than !isVisible(): before the dialog is shown no child is visible, and
        // every control would be skipped.
        if (widget != nullptr && widget->isEnabled() && !widget->isHidden() && (widget->focusPolicy() & Qt::TabFocus)) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

int Dialog::DoModal()
{
    try {
        if (!Build()) {
            PlatformLog(LogLevel::Error, "Dialog " + std::to_string(template_.id) + " could not be built");
            return -1;
        }
        open_ = true;
        result_ = IDCANCEL;
        setResult(0);
        if (OnInitDialog())
            FocusFirstControl();
        if (open_ && AnswerModalByHook(*this)) {
            if (open_) {
                PlatformLog(LogLevel::Warning,
                            "Dialog " + std::to_string(template_.id) + " still open after its script: cancelled");
                // No event loop runs on this path, so nothing could end the dialog later.
                EndDialog(IDCANCEL);
            }
            return result_;
        }
        if (!open_)
            return result_;
        setWindowModality(Qt::ApplicationModal);
        exec();
        open_ = false;
        return result_;
    } catch (const std::exception& e) {
        PlatformLog(LogLevel::Error, std::string("Exception in Dialog::DoModal: ") + e.what());
    }
    open_ = false;
    hide();
    return IDCANCEL;
}

bool Dialog::Create(bool visible)
{
    try {
        if (!Build()) {
            PlatformLog(LogLevel::Error, "Dialog " + std::to_string(template_.id) + " could not be built");
            return false;
        }
        open_ = true;
        result_ = IDCANCEL;
        if (OnInitDialog())
            FocusFirstControl();
        if (open_ && visible)
            show();
        return true;
    } catch (const std::exception& e) {
        PlatformLog(LogLevel::Error, std::string("Exception in Dialog::Create: ") + e.what());
    }
    open_ = false;
    hide();
    return false;
}

bool Dialog::UpdateData(bool saveAndValidate)
{
    DataExchange exchange(*this, saveAndValidate);
    DoDataExchange(exchange);
    return !exchange.Failed();
}

void Dialog::EndDialog(int result)
{
    // Both fields are set before done(), whose finished signal can run handlers that read Result()
    // or IsOpen(). The base done() also ends the loop of exec() and does not go through accept()
    // or reject(), which would call back into OnOK or OnCancel.
    result_ = result;
    open_ = false;
    QDialog::done(result);
}

void Dialog::PressButton(int id)
{
    if (id == IDOK)
        OnOK();
    else if (id == IDCANCEL)
        OnCancel();
    else
        OnCommand(id);
}

bool Dialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void Dialog::DoDataExchange(DataExchange&)
{}

void Dialog::OnOK()
{
    if (UpdateData(true))
        EndDialog(IDOK);
}

void Dialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

void Dialog::OnCommand(int)
{}

void Dialog::accept()
{
    OnOK();
}

void Dialog::reject()
{
    OnCancel();
}

int RunModalOnGuiThread(const std::function<int()>& modal, int fallback)
{
    return static_cast<int>(CallOnGuiThread([&modal] { return static_cast<LRESULT>(modal()); }, fallback));
}

}  // namespace platform::ui
