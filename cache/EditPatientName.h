#pragma once
// "Rename patient" (layout 256): the patient's name in its five parts and the option to keep
// the new name for later exports. The name comes in and goes out in DICOM form.

#include "platform/ui/Dialog.h"

#include <string>

class CEditPatientName : public platform::ui::Dialog {
public:
    static constexpr int IDD = 256;
    static constexpr int IDC_FAMILY = 1537;
    static constexpr int IDC_GIVEN = 1059;
    static constexpr int IDC_MIDDLE = 1058;
    static constexpr int IDC_PREFIX = 1538;
    static constexpr int IDC_SUFFIX = 1539;
    static constexpr int IDC_KEEP = 1522;

    explicit CEditPatientName(const std::string& name, QWidget* parent = nullptr);

    // The layout, for the dialogs built on it.
    static platform::DialogTemplate Layout();

    std::string m_strName;  // in: the current name; after OK: the new one
    int m_nKeep = 0;        // the keep option (1: checked)

protected:
    // For the dialogs built on this one: their own layout with these controls in it.
    CEditPatientName(platform::DialogTemplate layout, const std::string& name, QWidget* parent);

    bool OnInitDialog() override;
    void DoDataExchange(platform::ui::DataExchange& exchange) override;
    void OnOK() override;

private:
    std::string m_given;
    std::string m_middle;
    std::string m_family;
    std::string m_prefix;
    std::string m_suffix;
};
