#pragma once
// CFeedbackDlg: "Feedback/Problem Report", the dialog behind "Send Feedback...". It mails the
// user's comment or problem report, with the log file and a system-information file attached,
// to the configured address through the configured mail server (CMailSender). The sender's
// name and address are remembered in the user's profile. GUI thread; one modal run.

#include "platform/ui/Dialog.h"

#include <string>

class CDataFromINI;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
namespace platform {
class LinkLabel;
}

class CFeedbackDlg : public platform::ui::Dialog {
public:
    static constexpr int IDD = 388;
    static constexpr int kCategory = 1531;
    static constexpr int kName = 1533;
    static constexpr int kEmail = 1104;
    static constexpr int kDescription = 1105;
    static constexpr int kComments = 1532;
    static constexpr int kAttachLog = 1534;
    static constexpr int kViewLog = 1535;
    static constexpr int kLogLevel = 1536;
    static constexpr int kLogo = 1553;
    static constexpr int kNoSettings = 3;  // the dialog's result without a settings object

    explicit CFeedbackDlg(QWidget* parent = nullptr);
    ~CFeedbackDlg() override;

    std::string m_strName;
    std::string m_strEmail;
    std::string m_strDescription;

protected:
    // Fills the fields from the settings and the profile; without settings the dialog ends
    // with kNoSettings after a box.
    bool OnInitDialog() override;
    void DoDataExchange(platform::ui::DataExchange& exchange) override;
    // "Send": checks the fields, stores a changed sender, sends. The dialog stays open after a
    // refused field or a failed connect, and closes after a send (also a failed one).
    void OnOK() override;

private:
    void OnCategoryChanged(int index);

    CDataFromINI* m_pINIData = nullptr;
    bool m_bNoLog = false;
    QComboBox* category_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* description_ = nullptr;
    QPlainTextEdit* comments_ = nullptr;
    QCheckBox* attachLog_ = nullptr;
    platform::LinkLabel* viewLog_ = nullptr;
    QLabel* logLevel_ = nullptr;
};
