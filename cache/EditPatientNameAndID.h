#pragma once
// "Rename patient" with the patient ID: the name in its five parts as in CEditPatientName and an
// edit for the ID below them. Both come in and go out as texts.

#include "cache/EditPatientName.h"

#include <string>

class CEditPatientNameAndID : public CEditPatientName {
public:
    // A layout of its own (the rename layout with the ID added), so that it has its own id.
    static constexpr int IDD = 2561;
    static constexpr int IDC_ID = 1057;

    CEditPatientNameAndID(const std::string& name, const std::string& id, QWidget* parent = nullptr);

    static platform::DialogTemplate Layout();

    std::string m_strID;  // in: the current ID; after OK: the new one

protected:
    void DoDataExchange(platform::ui::DataExchange& exchange) override;
};
