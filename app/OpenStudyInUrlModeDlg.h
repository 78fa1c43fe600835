#pragma once
// COpenStudyInUrlModeDlg: asks whether a study that a second start requested replaces the one
// being viewed in URL mode; IDOK ("Yes, open new study") opens the new study.

#include "platform/ui/Dialog.h"

#include <string>

class COpenStudyInUrlModeDlg : public platform::ui::Dialog {
public:
    static constexpr int IDD = 399;

    COpenStudyInUrlModeDlg(QWidget* parent, std::string currentPatientId, std::string currentAccession,
                           std::string newPatientId, std::string newAccession);

    std::string m_strCurrentPatientID;
    std::string m_strCurrentAccessionNum;
    std::string m_strNewPatientID;
    std::string m_strNewAccessionNum;

protected:
    void DoDataExchange(platform::ui::DataExchange& exchange) override;
};
