#pragma once
// A modal dialog built from a template, with the class library's life cycle: DoModal builds the
// controls, runs OnInitDialog (which fills them through DoDataExchange), and returns the result
// given to EndDialog: IDOK (1), IDCANCEL (2) or the id of another button. OnOK reads and checks
// the controls and may refuse, which keeps the dialog open.
//
// A real DoModal is application-modal: every other top-level window (each monitor's frame) takes
// no input until it ends. Tests install a ScriptedDialogAnswerer (ModalScript.h), and DoModal then
// runs the script for the template after OnInitDialog instead of waiting for a person, without
// an event loop of its own.

#include "platform/DialogTemplate.h"

#include <QDialog>

#include <functional>

namespace platform::ui {

class DataExchange;

class Dialog : public QDialog {
public:
    explicit Dialog(DialogTemplate dialogTemplate, QWidget* parent = nullptr, DialogBuildOptions options = {});
    ~Dialog() override;

    int TemplateId() const { return template_.id; }
    const DialogTemplate& Template() const { return template_; }

    // GUI thread. See the top of the file; -1 when the dialog could not be built.
    int DoModal();
    // GUI thread. Modeless: builds the controls, runs OnInitDialog and shows the dialog without
    // waiting; EndDialog hides it again. False when the dialog could not be built. With `visible`
    // false the dialog is made and filled but left hidden until the caller shows it.
    bool Create(bool visible = true);
    // Between OnInitDialog and EndDialog.
    bool IsOpen() const { return open_; }
    int Result() const { return result_; }

    // Fills the controls (false) or reads and checks them (true); false when a check failed.
    bool UpdateData(bool saveAndValidate = true);
    void EndDialog(int result);

    // What a click on the button of `id` does: IDOK runs OnOK, IDCANCEL OnCancel, any other
    // OnCommand. Scripts press buttons this way.
    void PressButton(int id);

    QWidget* Item(int id) const { return GetDlgItem(*this, id); }

    // Enter's default path and Esc (or the close box) of the dialog: OnOK and OnCancel.
    void accept() override;
    void reject() override;

protected:
    // Fills the controls; true leaves the focus where the dialog manager puts it (the first
    // control that takes it), false when the dialog has set the focus itself.
    virtual bool OnInitDialog();
    virtual void DoDataExchange(DataExchange& exchange);
    // UpdateData(true), then EndDialog(IDOK) when every check passed.
    virtual void OnOK();
    virtual void OnCancel();
    // A click on a button other than OK and Cancel, or on a check box or radio button.
    virtual void OnCommand(int id);

private:
    bool Build();
    void FocusFirstControl();

    DialogTemplate template_;
    DialogBuildOptions options_;
    bool built_ = false;
    bool open_ = false;
    int result_ = 0;
};

// From any thread: runs `modal` on the GUI thread (where it makes its dialog and calls DoModal)
// and returns its result; a worker waits the way a sent message waits. `fallback` when the call
// could not run.
int RunModalOnGuiThread(const std::function<int()>& modal, int fallback = 2);

}  // namespace platform::ui
